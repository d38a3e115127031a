#include "app/address_validators.h"

#include <QRegularExpression>

namespace {

// ASCII digits only: other scripts' digits are no part of an address.
bool OnlyDigits(const QString& text, bool dotsToo) {
    for (const QChar character : text) {
        const bool digit = character >= QLatin1Char('0') && character <= QLatin1Char('9');
        if (!digit && !(dotsToo && character == QLatin1Char('.'))) {
            return false;
        }
    }
    return true;
}

} // namespace

bool IsIPv4AddressText(const QString& text) {
    // Leading zeros are refused: some readers take 010 for octal, others refuse it.
    static const QRegularExpression address(
        QStringLiteral("^(?:(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}"
                       "(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])$"));
    return address.match(text).hasMatch();
}

bool IsPortText(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^[1-9][0-9]{0,4}$"));
    return number.match(text).hasMatch() && text.toInt() <= 65535;
}

QValidator::State CIPv4AddressValidator::validate(QString& text, int& /*position*/) const {
    if (!OnlyDigits(text, true)) {
        return Invalid;
    }
    return IsIPv4AddressText(text) ? Acceptable : Intermediate;
}

QValidator::State CPortValidator::validate(QString& text, int& /*position*/) const {
    if (!OnlyDigits(text, false)) {
        return Invalid;
    }
    return IsPortText(text) ? Acceptable : Intermediate;
}
