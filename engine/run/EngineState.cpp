#include "engine/run/EngineState.h"

namespace tidora {

void WriteLogLine(EngineState& state, std::string_view text) {
    std::lock_guard<std::recursive_mutex> lock(state.Lock);
    RunCounters& counters = state.Counters;
    if (state.KeepLog) state.Log.SetLineAndAppend(static_cast<size_t>(counters.LogLine), text, " ");
    ++counters.LogLine;
}

void StatusText::SetEntry(std::string_view dir, std::string_view name) {
    Shown& shown = slots_[writing_];
    // The directory changes far less often than the entry: compare, don't copy.
    if (shown.DirNumber != 0 || shown.Dir != dir) SetDirectory(shown, 0, dir);
    SetName(shown, name);
}

void StatusText::SetDirectory(Shown& shown, uint64_t dirNumber, std::string_view dir) {
    shown.Dir.assign(dir);
    shown.DirNumber = dirNumber;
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

std::string StatusText::Text() const {
    std::lock_guard<std::mutex> lock(readers_);
    if (handedOver_.load(std::memory_order_acquire) & kNewer)
        reading_ = handedOver_.exchange(reading_, std::memory_order_acq_rel) & kSlot;
    const Shown& shown = slots_[reading_];
    if (!shown.IsEntry) return shown.Text;
    return DisplayPath(JoinPath(shown.Dir, std::string(shown.Name())));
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

}  // namespace tidora
