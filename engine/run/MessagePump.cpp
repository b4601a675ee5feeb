#include "engine/run/MessagePump.h"

namespace tidora {

void MessagePump::SetInterval(std::chrono::microseconds interval) {
    interval_ = interval;
    // With no interval every call counts; otherwise the clock is read only
    // every kClockEvery calls, which is still far below the interval.
    reload_ = interval.count() == 0 ? 1 : kClockEvery;
    countdown_ = 1;
    last_ = std::chrono::steady_clock::now();
}

void MessagePump::Slow() {
    countdown_ = reload_;
    const auto now = std::chrono::steady_clock::now();
    if (interval_.count() != 0 && now - last_ < interval_) return;
    RunNow();
}

void MessagePump::RunNow() {
    ui_.ProcessMessages();
    last_ = std::chrono::steady_clock::now();
}

}  // namespace tidora
