#pragma once

#include <chrono>

// Waits up to a short time (finer than a millisecond) for the descriptor to hang up or fail, as a pause
// between looks at a queue that gives no event of its own. True when it hung up or failed.
bool PauseUnlessHungUp(int descriptor, std::chrono::nanoseconds wait);
