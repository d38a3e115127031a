#include "common/file_descriptor.h"

#include <cerrno>
#include <unistd.h>

void CFileDescriptor::Reset(int descriptor) noexcept {
    const int old = std::exchange(descriptor_, descriptor);
    if (old >= 0) {
        // A close interrupted by a signal has still released the descriptor on Linux: never retry it.
        ::close(old);
    }
}

bool InterruptedSystemCall() noexcept {
    return errno == EINTR;
}
