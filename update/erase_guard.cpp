/*
 * Wraps a link's read and write so that each exchange passes a stop check, the link and a look for
 * held signals, in that order. The write that equals the erase command sets erased_, which ends
 * the stop checks and starts the signal hold. End, called at the latest by the destructor, closes
 * that hold once.
 */
#include "update/erase_guard.h"

#include "loader/load_sequence.h"

#include <algorithm>
#include <utility>

CEraseGuard::CEraseGuard(const CLinkCallbacks& link, CHooks hooks) : link_(link), hooks_(std::move(hooks)) {}

CEraseGuard::~CEraseGuard() {
    End();
}

CLinkCallbacks CEraseGuard::Callbacks() {
    // Both contexts are a bare pointer to this guard, which must outlive their use.
    return {Read, this, Write, this};
}

void CEraseGuard::End() {
    if (erased_ && !ended_) {
        ended_ = true;
        LoadSignals::EndLoad(hooks_.afterLoad);
    }
}

std::int32_t CEraseGuard::Read(void* context, std::uint8_t* buffer, std::int32_t count,
                               std::int32_t timeoutMs) {
    auto& self = *static_cast<CEraseGuard*>(context);
    self.StopIfAsked();
    const std::int32_t received = self.link_.read(self.link_.readContext, buffer, count, timeoutMs);
    self.TellHeldSignal();
    return received;
}

void CEraseGuard::Write(void* context, const std::uint8_t* bytes, std::int32_t count) {
    auto& self = *static_cast<CEraseGuard*>(context);
    self.StopIfAsked();
    // The size is compared first, so std::equal reads nothing past the write; the command is
    // recognised only whole, in one call.
    if (!self.erased_ && static_cast<std::size_t>(count) == kEraseMainCommand.size() &&
        std::equal(kEraseMainCommand.begin(), kEraseMainCommand.end(), bytes)) {
        // Before the bytes leave: a signal that comes while they travel must already be held.
        LoadSignals::BeginLoad();
        // Set before the link's write, so that a write that throws still counts as an erase.
        self.erased_ = true;
        if (self.hooks_.erased) {
            self.hooks_.erased();
        }
    }
    self.link_.write(self.link_.writeContext, bytes, count);
    self.TellHeldSignal();
}

void CEraseGuard::StopIfAsked() {
    if (erased_ || !hooks_.stopBeforeErase) {
        return;
    }
    if (std::optional<std::string> reason = hooks_.stopBeforeErase()) {
        // Set before the throw, so Stopped() is true wherever the exception is caught.
        stopped_ = true;
        throw CStoppedBeforeErase(*reason);
    }
}

void CEraseGuard::TellHeldSignal() {
    if (told_ || !erased_ || ended_) {
        return;
    }
    const int held = LoadSignals::HeldSignal();
    if (held != 0) {
        told_ = true;
        if (hooks_.heldSignal) {
            hooks_.heldSignal(LoadSignals::SignalName(held));
        }
    }
}
