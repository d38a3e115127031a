#pragma once

#include "common/callbacks.h"

#include <cstdint>
#include <functional>
#include <string_view>

// Sits between the loader and its link and hands the process's signals over to the load at the one moment
// that matters: right before the erase command leaves, LoadSignals starts holding them, so that from then on
// nothing but power loss stops the load. After each exchange it passes on, once, the news that a signal was
// held, so that the program can say why it goes on. The loader itself knows nothing of signals.
class CLoadGuardLink {
public:
    // Told the name of the first signal held ("SIGINT"), at the first exchange after it came.
    using Notice = std::function<void(std::string_view signalName)>;

    // What becomes of the held signals when this object goes: a program that ends after its load keeps
    // holding them until it exits (its last words are the load's result); a window that stays open lets
    // them end it again.
    enum class EAfterLoad { KeepHolding, Release };

    CLoadGuardLink(CommsReadFunc read, void* readContext, CommsWriteFunc write, void* writeContext,
                   Notice notice, EAfterLoad afterLoad);
    ~CLoadGuardLink();
    CLoadGuardLink(const CLoadGuardLink&) = delete;
    CLoadGuardLink& operator=(const CLoadGuardLink&) = delete;

    static std::int32_t Read(void* context, std::uint8_t* buffer, std::int32_t count, std::int32_t timeoutMs);
    static void Write(void* context, const std::uint8_t* bytes, std::int32_t count);

    // True once the erase command has been handed to the link.
    bool Erased() const { return erased_; }
    // The first signal held during this load (0: none).
    int HeldSignal() const;

private:
    void TellHeldSignal();

    CommsReadFunc read_;
    void* readContext_;
    CommsWriteFunc write_;
    void* writeContext_;
    Notice notice_;
    EAfterLoad afterLoad_;
    bool erased_ = false;
    bool told_ = false;
};
