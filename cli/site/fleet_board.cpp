#include "cli/site/fleet_board.h"

CFleetBoard::CFleetBoard(const std::vector<CSiteTarget>& targets)
    : size_(targets.size()), started_(targets.size()) {
    for (const auto& [target, label] : targets) {
        CFleetDevice& device = devices_.emplace_back();
        device.target = target;
        device.name = target.Describe();
        device.label = label;
    }
}

CDeviceTarget CFleetBoard::Target(std::size_t device) const {
    const std::lock_guard lock(mutex_);
    return devices_[device].target;
}

std::string CFleetBoard::LogFile(std::size_t device) const {
    const std::lock_guard lock(mutex_);
    return devices_[device].logFile;
}

EFleetResult CFleetBoard::Result(std::size_t device) const {
    const std::lock_guard lock(mutex_);
    return devices_[device].result;
}

void CFleetBoard::SetStage(std::size_t device, EFleetStage stage) {
    const std::lock_guard lock(mutex_);
    if (devices_[device].stage == EFleetStage::Waiting) {
        started_[device] = std::chrono::steady_clock::now();
        devices_[device].startedAt = std::chrono::system_clock::now();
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
    if (devices_[device].percent == percent) {
        return;
    }
    devices_[device].percent = percent;
    // Waking the reporter for every step of every device would cost more than it shows; it looks at least
    // every tenth of a second anyway.
    events_.push_back({device, CFleetEvent::Progress, {}, percent, EFleetStage::Loading});
}

void CFleetBoard::SetErased(std::size_t device) {
    const std::lock_guard lock(mutex_);
    devices_[device].erased = true;
}

void CFleetBoard::SetLogFile(std::size_t device, std::string file) {
    const std::lock_guard lock(mutex_);
    devices_[device].logFile = std::move(file);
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
            state.endedAt = std::chrono::system_clock::now();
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
    const auto& where = *static_cast<CProgressContext*>(context);
    where.board->SetProgress(where.device, percent);
}

std::vector<CFleetEvent> CFleetBoard::Take(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [this] { return wake_ || finished_ == size_; });
    wake_ = false;
    std::vector<CFleetEvent> taken(std::make_move_iterator(events_.begin()),
                                   std::make_move_iterator(events_.end()));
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

void CFleetBoard::Push(CFleetEvent event) {
    events_.push_back(std::move(event));
    wake_ = true;
    changed_.notify_all();
}

namespace {

struct SResultName {
    EFleetResult result;
    std::string_view name;
};

// The words are what the summary, the report and scripts read: never change one.
constexpr SResultName kResultNames[] = {
    {EFleetResult::Confirmed, "loaded and confirmed"},
    {EFleetResult::Delivered, "delivered"},
    {EFleetResult::NotConfirmed, "loaded, not confirmed"},
    {EFleetResult::OtherFirmware, "other firmware runs"},
    {EFleetResult::RefusedDowngrade, "refused downgrade"},
    {EFleetResult::Failed, "failed"},
    {EFleetResult::Stopped, "stopped"},
    {EFleetResult::NotStarted, "not started"},
    {EFleetResult::AlreadyCurrent, "already current"},
    {EFleetResult::WouldLoad, "would load"},
    {EFleetResult::WouldRefuseDowngrade, "would refuse downgrade"},
};

} // namespace

std::string_view FleetResultName(EFleetResult result) {
    for (const SResultName& entry : kResultNames) {
        if (entry.result == result) {
            return entry.name;
        }
    }
    return "unfinished";
}

std::optional<EFleetResult> FleetResultNamed(std::string_view name) {
    for (const SResultName& entry : kResultNames) {
        if (entry.name == name) {
            return entry.result;
        }
    }
    return std::nullopt;
}

bool FleetResultSucceeded(EFleetResult result) {
    return result == EFleetResult::Confirmed || result == EFleetResult::Delivered ||
           result == EFleetResult::AlreadyCurrent;
}

bool FleetResultAnswered(EFleetResult result) {
    return result == EFleetResult::AlreadyCurrent || result == EFleetResult::WouldLoad ||
           result == EFleetResult::WouldRefuseDowngrade;
}
