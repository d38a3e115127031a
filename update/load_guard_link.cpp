/*
 * Wraps a link's read and write callbacks: both static functions get the object back from their
 * context pointer, forward the call unchanged, then check for a held signal. Write spots the erase
 * command and sets erased_, which is never reset. Until then no notice is given and the destructor
 * releases nothing.
 */
#include "update/load_guard_link.h"

#include "loader/load_sequence.h"
#include "update/load_signals.h"

#include <algorithm>
#include <utility>

CLoadGuardLink::CLoadGuardLink(CommsReadFunc read, void* readContext, CommsWriteFunc write,
                               void* writeContext, Notice notice, EAfterLoad afterLoad)
    : read_(read), readContext_(readContext), write_(write), writeContext_(writeContext),
      notice_(std::move(notice)), afterLoad_(afterLoad) {}

CLoadGuardLink::~CLoadGuardLink() {
    if (erased_ && afterLoad_ == EAfterLoad::Release) {
        LoadSignals::EndLoad();
    }
}

std::int32_t CLoadGuardLink::Read(void* context, std::uint8_t* buffer, std::int32_t count,
                                  std::int32_t timeoutMs) {
    auto& self = *static_cast<CLoadGuardLink*>(context);
    const std::int32_t received = self.read_(self.readContext_, buffer, count, timeoutMs);
    self.TellHeldSignal();
    return received;
}

void CLoadGuardLink::Write(void* context, const std::uint8_t* bytes, std::int32_t count) {
    auto& self = *static_cast<CLoadGuardLink*>(context);
    // The erase command must fill one write exactly; testing the size first keeps std::equal
    // within bytes.
    if (!self.erased_ && static_cast<std::size_t>(count) == kEraseMainCommand.size() &&
        std::equal(kEraseMainCommand.begin(), kEraseMainCommand.end(), bytes)) {
        // Before the bytes leave: a signal that comes while they travel must already be held.
        LoadSignals::BeginLoad();
        self.erased_ = true;
    }
    self.write_(self.writeContext_, bytes, count);
    self.TellHeldSignal();
}

int CLoadGuardLink::HeldSignal() const {
    // LoadSignals keeps the last load's signal until the next BeginLoad, so before this object's
    // erase it could be stale.
    return erased_ ? LoadSignals::HeldSignal() : 0;
}

void CLoadGuardLink::TellHeldSignal() {
    if (told_ || !erased_) {
        return;
    }
    const int held = LoadSignals::HeldSignal();
    if (held != 0) {
        told_ = true;
        if (notice_) {
            notice_(LoadSignals::SignalName(held));
        }
    }
}
