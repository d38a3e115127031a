#include "cli/fleet_board.h"

CFleetBoard::CFleetBoard(const std::vector<CDeviceTarget>& targets)
    : size_(targets.size()), started_(targets.size()) {
    for (const CDeviceTarget& target : targets) {
        CFleetDevice& device = devices_.emplace_back();
        device.target = target;
        device.name = target.Describe();
    }
}

CDeviceTarget CFleetBoard::Target(std::size_t device) const {
    const std::lock_guard lock(mutex_);
    return devices_[device].target;
}

void CFleetBoard::SetStage(std::size_t device, EFleetStage stage) {
    const std::lock_guard lock(mutex_);
    // The clock starts when the device leaves Waiting; later stages keep that start.
    if (devices_[device].stage == EFleetStage::Waiting) {
        started_[device] = std::chrono::steady_clock::now();
    }
    devices_[device].stage = stage;
    Push({device, CFleetEvent::Stage, {}, 0, stage});
}

void CFleetBoard::SetVersion(std::size_t device, std::string version) {
    const std::lock_guard lock(mutex_);
    devices_[device].versionBefore = std::move(version);
    Push({device, CFleetEvent::Version, {}, 0, EFleetStage::Waiting});
}

void CFleetBoard::SetVersionAfter(std::size_t device, std::string version) {
    const std::lock_guard lock(mutex_);
    devices_[device].versionAfter = std::move(version);
}

void CFleetBoard::SetProgress(std::size_t device, int percent) {
    const std::lock_guard lock(mutex_);
    // A repeated percentage queues nothing, so the event list grows only when the value changes.
    if (devices_[device].percent == percent) {
        return;
    }
    devices_[device].percent = percent;
    // Waking the reporter for every step of every device would cost more than it shows; it looks at least
    // every tenth of a second anyway.
    events_.push_back({device, CFleetEvent::Progress, {}, percent, EFleetStage::Loading});
}

// Queues no event: the flag is seen only in the records that Devices returns.
void CFleetBoard::SetErased(std::size_t device) {
    const std::lock_guard lock(mutex_);
    devices_[device].erased = true;
}

void CFleetBoard::AddNote(std::size_t device, std::string text) {
    const std::lock_guard lock(mutex_);
    Push({device, CFleetEvent::Note, std::move(text), 0, EFleetStage::Waiting});
}

void CFleetBoard::Finish(std::size_t device, EFleetResult result, std::string kind, std::string message) {
    {
        const std::lock_guard lock(mutex_);
        CFleetDevice& state = devices_[device];
        if (state.stage != EFleetStage::Waiting) {
            state.time = std::chrono::steady_clock::now() - started_[device];
        }
        state.stage = EFleetStage::Finished;
        state.result = result;
        state.kind = std::move(kind);
        // A message of several lines (the hint after a port that did not open, the command that recovers
        // an erased device) goes on one line here: each line break and the indent after it become one blank.
        std::string line;
        for (std::size_t index = 0; index < message.size(); ++index) {
            if (message[index] != '\n') {
                line += message[index];
                continue;
            }
            line += ' ';
            while (index + 1 < message.size() && message[index + 1] == ' ') {
                ++index;
            }
        }
        state.message = std::move(line);
        ++finished_;
        if (result == EFleetResult::Confirmed) {
            Push({device, CFleetEvent::Confirmed, {}, 0, EFleetStage::Finished});
        }
        Push({device, CFleetEvent::Finished, {}, 0, EFleetStage::Finished});
    }
    changed_.notify_all();
}

void CFleetBoard::ProgressCallback(void* context, std::int32_t percent) {
    // The context must be a CProgressContext that stays alive as long as the load may report.
    const auto& where = *static_cast<CProgressContext*>(context);
    where.board->SetProgress(where.device, percent);
}

std::vector<CFleetEvent> CFleetBoard::Take(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // Returns early for a pushed event or once all devices have finished; queued progress alone
    // waits for the time-out. After the last Finish it no longer waits at all, so a caller's loop
    // has to end on AllFinished.
    changed_.wait_for(lock, wait, [this] { return wake_ || finished_ == size_; });
    wake_ = false;
    std::vector<CFleetEvent> taken(std::make_move_iterator(events_.begin()),
                                   std::make_move_iterator(events_.end()));
    // The moved-from events are still in the queue and would be handed out again without this.
    events_.clear();
    return taken;
}

std::vector<CFleetDevice> CFleetBoard::Devices() const {
    const std::lock_guard lock(mutex_);
    return devices_;
}

bool CFleetBoard::AllFinished() const {
    const std::lock_guard lock(mutex_);
    return finished_ == size_;
}

// The caller must hold mutex_, as this method does not lock it. The wake_ flag keeps an event
// pushed while nobody waits from being missed by the next Take.
void CFleetBoard::Push(CFleetEvent event) {
    events_.push_back(std::move(event));
    wake_ = true;
    changed_.notify_all();
}

std::string_view FleetResultName(EFleetResult result) {
    switch (result) {
    case EFleetResult::Confirmed:
        return "loaded and confirmed";
    case EFleetResult::Delivered:
        return "delivered";
    case EFleetResult::NotConfirmed:
        return "loaded, not confirmed";
    case EFleetResult::OtherFirmware:
        return "other firmware runs";
    case EFleetResult::RefusedDowngrade:
        return "refused downgrade";
    case EFleetResult::Failed:
        return "failed";
    case EFleetResult::Stopped:
        return "stopped";
    case EFleetResult::NotStarted:
        return "not started";
    case EFleetResult::None:
        break;
    }
    return "unfinished";
}

bool FleetResultSucceeded(EFleetResult result) {
    return result == EFleetResult::Confirmed || result == EFleetResult::Delivered;
}
