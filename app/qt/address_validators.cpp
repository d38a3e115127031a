#include "app/qt/address_validators.h"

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

QValidator::State CIPv4AddressValidator::validate(QString& text, int& /*position*/) const {
    if (!OnlyDigits(text, true)) {
        return Invalid;
    }
    const std::string address = text.toStdString();
    return IsIPv4AddressText(address) && !NoDeviceAddressReason(address) ? Acceptable : Intermediate;
}

QValidator::State CPortValidator::validate(QString& text, int& /*position*/) const {
    if (!OnlyDigits(text, false)) {
        return Invalid;
    }
    return IsTcpPortText(text.toStdString()) ? Acceptable : Intermediate;
}
