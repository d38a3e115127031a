#include "link/serial_port_permission.h"

#include <cstdio>

namespace {

std::string ModeText(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777U);
    return text;
}

} // namespace

std::string SerialPortPermissionAdvice(const SSerialPortDenial& denial) {
    const std::string lead = "No permission to open " + denial.path + ": ";
    if (denial.groupGrantsAccess && denial.joinedAfterLogin) {
        // The groups of a process are fixed at login; usermod changes only the next one.
        return lead + "it belongs to the group " + denial.group +
               ", which you joined after this login began.\n" +
               "Log out and in again: a new group counts from the next login on.";
    }
    if (denial.groupGrantsAccess) {
        return lead + "it belongs to the group " + denial.group + ", which you are not in.\n" +
               "Add yourself to that group with \"sudo usermod -aG " + denial.group + " " + denial.user +
               "\", then log out and in again.";
    }
    // Joining root's group, or a group that may not read and write the port, would not help or would
    // give away far more than the port.
    return lead + "it belongs to " + denial.owner + " (group " + denial.group + ", mode " +
           ModeText(denial.mode) + "), and no group that you could join may open it.\n" +
           "Ask an administrator of this computer for access to it, for example a udev rule that gives the "
           "port to the group dialout with mode 0660 (man udev), and then join that group.";
}

std::string SerialPortPermissionMark(const SSerialPortDenial& denial) {
    return denial.groupGrantsAccess ? "no permission: group " + denial.group
                                    : "no permission: ask an administrator";
}
