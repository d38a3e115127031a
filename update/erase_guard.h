#pragma once

#include "common/callbacks.h"
#include "common/exception.h"
#include "update/load_signals.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The loader's read and write callbacks with the contexts they travel with.
struct CLinkCallbacks {
    CommsReadFunc read = nullptr;
    void* readContext = nullptr;
    CommsWriteFunc write = nullptr;
    void* writeContext = nullptr;
};

// Thrown by a CEraseGuard that was asked to stop before the erase: the device's firmware is unchanged.
class CStoppedBeforeErase : public CException {
public:
    using CException::CException;
};

// Sits between the loader and its link and watches for the one moment that matters: right before the erase
// command leaves, LoadSignals starts holding the process's signals, so that from then on nothing but power
// loss stops the load. Until that moment the owner may stop the load between two exchanges; after it,
// nothing stops it. After each exchange it passes on, once, the news that a signal was held, so that the
// program can say why it goes on. The loader itself knows nothing of signals or stops.
class CEraseGuard {
public:
    struct CHooks {
        // Asked before every exchange until the erase: a reason ends the load there (CStoppedBeforeErase
        // with that text). Empty: never.
        std::function<std::optional<std::string>()> stopBeforeErase;
        // Told once, right before the erase command is handed to the link.
        std::function<void()> erased;
        // Told the name of the first signal held ("SIGINT"), at the first exchange after it came.
        std::function<void(std::string_view signalName)> heldSignal;
        // What the held signals do once the load has ended (End).
        LoadSignals::EAfterLoad afterLoad = LoadSignals::EAfterLoad::KeepHolding;
    };

    CEraseGuard(const CLinkCallbacks& link, CHooks hooks);
    // Ends the hold as End does.
    ~CEraseGuard();
    CEraseGuard(const CEraseGuard&) = delete;
    CEraseGuard& operator=(const CEraseGuard&) = delete;

    // The guarded callbacks, with this guard as their context.
    CLinkCallbacks Callbacks();

    // The load has ended, whichever way: the signals are handed back as the hooks say. Once only.
    void End();

    // True once the erase command has been handed to the link.
    bool Erased() const { return erased_; }
    // True when the stop before the erase ended the load.
    bool Stopped() const { return stopped_; }

private:
    static std::int32_t Read(void* context, std::uint8_t* buffer, std::int32_t count, std::int32_t timeoutMs);
    static void Write(void* context, const std::uint8_t* bytes, std::int32_t count);
    void StopIfAsked();
    void TellHeldSignal();

    CLinkCallbacks link_;
    CHooks hooks_;
    bool erased_ = false;
    bool ended_ = false;
    bool stopped_ = false;
    bool told_ = false;
};
