#pragma once

#include "link/ipv4_address.h"

#include <QString>
#include <QValidator>

// The IP address and port fields take what a user may be in the middle of typing and report whether it
// is complete. A keystroke is refused only when it could never belong to an address or a port (a letter);
// a number out of range stays as typed and is shown as an error, so that 192.168.1.300 is never silently
// kept as 192.168.1.30.

// Digits and dots; acceptable exactly when IsIPv4AddressText and a device may have the address (not
// 0.0.0.0, the broadcast address or a multicast one).
class CIPv4AddressValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& text, int& position) const override;
};

// Digits; acceptable exactly when IsTcpPortText.
class CPortValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& text, int& position) const override;
};
