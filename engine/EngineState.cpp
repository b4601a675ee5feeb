#include "engine/EngineState.h"

namespace tidora {

void StatusText::SetEntry(std::string_view dir, std::string_view name) {
    Shown& shown = slots_[writing_];
    // The directory changes far less often than the entry: compare, don't copy.
    if (shown.DirNumber != 0 || shown.Dir != dir) shown.Dir.assign(dir);
    shown.DirNumber = 0;
    SetName(shown, name);
}

void StatusText::SetEntry(uint64_t dirNumber, std::string_view dir, std::string_view name) {
    Shown& shown = slots_[writing_];
    if (dirNumber == 0 || dirNumber != shown.DirNumber) shown.Dir.assign(dir);
    shown.DirNumber = dirNumber;
    SetName(shown, name);
}

void StatusText::SetName(Shown& shown, std::string_view name) {
    // Set once per entry: the buffer is kept, only the bytes are copied.
    if (shown.Name.size() != name.size()) shown.Name.resize(name.size());
    std::char_traits<char>::copy(shown.Name.data(), name.data(), name.size());
    shown.IsEntry = true;
    HandOver();
}

void StatusText::SetText(std::string text) {
    Shown& shown = slots_[writing_];
    shown.IsEntry = false;
    shown.Text = std::move(text);
    HandOver();
}

void StatusText::Clear() {
    SetText(std::string());
}

void StatusText::HandOver() {
    writing_ = handedOver_.exchange(writing_ | kNewer, std::memory_order_acq_rel) & kSlot;
    // One writer at a time: no other thread changes the revision meanwhile.
    revision_.store(revision_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

std::string StatusText::Text() const {
    std::lock_guard<std::mutex> lock(readers_);
    if (handedOver_.load(std::memory_order_acquire) & kNewer)
        reading_ = handedOver_.exchange(reading_, std::memory_order_acq_rel) & kSlot;
    const Shown& shown = slots_[reading_];
    if (!shown.IsEntry) return shown.Text;
    return DisplayPath(JoinPath(shown.Dir, shown.Name));
}

void RunPause::Pause() {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_.store(true, std::memory_order_release);
}

void RunPause::Resume() {
    {
        // Cleared under the mutex, so Wait cannot test the flag, miss the notification and sleep
        // on.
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
