#pragma once

// How a wait for the bytes written to a link to leave this machine ended.
enum class EDelivery {
    Delivered, // every byte left, and where the link tells, the peer took it
    LinkLost,  // the line hung up, or the peer reset or closed the connection
    TimedOut,  // bytes were still waiting when the time was up
};
