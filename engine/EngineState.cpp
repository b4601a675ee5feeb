#include "engine/EngineState.h"

namespace tidora {

void StatusText::SetEntry(std::string_view dir, std::string_view name) {
    // The directory changes far less often than the entry: compare, don't copy.
    if (dirNumber_ != 0 || dir_ != dir) dir_.assign(dir);
    dirNumber_ = 0;
    SetName(name);
}

void StatusText::SetEntry(uint64_t dirNumber, std::string_view dir, std::string_view name) {
    if (dirNumber == 0 || dirNumber != dirNumber_) dir_.assign(dir);
    dirNumber_ = dirNumber;
    SetName(name);
}

void StatusText::SetName(std::string_view name) {
    // Set once per entry: the buffer is kept, only the bytes are copied.
    if (name_.size() != name.size()) name_.resize(name.size());
    std::char_traits<char>::copy(name_.data(), name.data(), name.size());
    isEntry_ = true;
    ++revision_;
}

void StatusText::SetText(std::string text) {
    isEntry_ = false;
    text_ = std::move(text);
    ++revision_;
}

void StatusText::Clear() {
    SetText(std::string());
}

std::string StatusText::Text() const {
    if (!isEntry_) return text_;
    return DisplayPath(JoinPath(dir_, name_));
}

void RunPause::Pause() {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_.store(true, std::memory_order_release);
}

void RunPause::Resume() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_.store(false, std::memory_order_release);
    }
    resumed_.notify_all();
}

void RunPause::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    resumed_.wait(lock, [this] { return !paused_.load(std::memory_order_acquire); });
}

std::string EngineState::ProgressTitle() const {
    std::lock_guard<std::recursive_mutex> lock(Lock);
    return SavedTitle + " - " + TitleDrive + " " + std::to_string(Progress.Meter.Percent()) + "%";
}

}  // namespace tidora
