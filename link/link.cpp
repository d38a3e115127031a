#include "link/link.h"

std::string NotDeliveredMessage(std::string_view cause) {
    // A load's end command is the last thing written in a run, so this is what may be missing on the device.
    std::string message = "The end of the update may not have reached the device: ";
    message += cause;
    message += " The new firmware may not be active; run the same update again to complete it.";
    return message;
}

std::string TimeoutText(std::chrono::milliseconds time) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time).count()) + " seconds";
}
