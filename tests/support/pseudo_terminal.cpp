#include "support/pseudo_terminal.h"

#include <cerrno>
#include <pty.h>
#include <system_error>
#include <unistd.h>

namespace {

// The master side; the slave is handed over through slave.
CFileDescriptor OpenMaster(CFileDescriptor& slave) {
    int master = -1;
    int slaveEnd = -1;
    if (::openpty(&master, &slaveEnd, nullptr, nullptr, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "openpty");
    }
    slave.Reset(slaveEnd);
    return CFileDescriptor(master);
}

} // namespace

CPseudoTerminal::CPseudoTerminal() : device_(OpenMaster(slave_)), path_(::ttyname(slave_.Get())) {}
