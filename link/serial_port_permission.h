#pragma once

#include <optional>
#include <string>

// Why this user may not open a serial port for reading and writing, as far as the port's owner, group and
// mode tell: what a user needs to know to get in, or to ask for.
struct SSerialPortDenial {
    std::string path;
    // The user who may not open it, as the advice names it.
    std::string user;
    std::string owner;
    std::string group;
    unsigned mode = 0; // the permission bits, such as 0660
    // Joining the group would let the user in: it may read and write the port, and it is not root's.
    bool groupGrantsAccess = false;
    // The user is a member of that group already, but this login began before the user joined it.
    bool joinedAfterLogin = false;
};

// The denial of the serial port NAME (a bare name or a path, as CSerialPort::Open takes it) when this user
// may not open it for reading and writing; nothing when the user may, or when that cannot be told (a port
// that does not exist: opening it says so). Windows grants a port to whoever opens it first: nothing there.
std::optional<SSerialPortDenial> SerialPortDenial(const std::string& name);

// What to tell the user about the denial: its cause on the first line ("No permission to open
// /dev/ttyUSB0: ..."), then what would let the user in: joining the port's group when that group may use
// it, a new login when the user joined it after this one began, otherwise an administrator (a udev rule
// that gives the port to a group). Never a group that lacks read and write on the port, nor root's.
std::string SerialPortPermissionAdvice(const SSerialPortDenial& denial);

// The mark of such a port in a list of ports: "no permission: group dialout" when joining that group lets
// the user in, otherwise "no permission: ask an administrator".
std::string SerialPortPermissionMark(const SSerialPortDenial& denial);
