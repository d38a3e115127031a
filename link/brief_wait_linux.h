#pragma once

// Linux only: included by the link's _linux files.

#include "link/delivery.h"

#include <chrono>

// Waits up to a short time (finer than a millisecond) for the descriptor to hang up or fail, as a pause
// between looks at a queue that gives no event of its own. True when it hung up or failed.
bool PauseUnlessHungUp(int descriptor, std::chrono::nanoseconds wait);

// Waits for at most limit until the output queue that the ioctl request reports (TIOCOUTQ for a serial
// port, SIOCOUTQ for the bytes a TCP peer has not acknowledged) is empty, looking again after a pause that
// starts at firstPause and doubles up to longestPause. LinkLost when the descriptor hangs up or fails, or
// its queue cannot be asked.
EDelivery WaitUntilQueueEmpty(int descriptor, unsigned long request, std::chrono::milliseconds limit,
                              std::chrono::nanoseconds firstPause, std::chrono::nanoseconds longestPause);
