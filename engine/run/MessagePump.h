// Letting pending messages run, cheaply. The walks call Run() once per
// directory entry (the one-thread walk as it lists an entry, the parallel
// walk's commit for each match it records and each directory it finishes),
// the review once per match, so the common case is a decrement and a branch;
// only every kClockEvery calls is the clock read, and the window's
// ProcessMessages runs only when the interval has passed since the last time.
// The matcher never runs messages: it is a pure function of pattern and name.
#pragma once

#include <chrono>
#include <cstdint>

#include "engine/run/UserInterface.h"

namespace tidora {

class MessagePump {
public:
    explicit MessagePump(UserInterface& ui) : ui_(ui) {}

    // 0 makes every call process messages (tests use it for an exact order
    // of events). The interval counts from now.
    void SetInterval(std::chrono::microseconds interval);
    std::chrono::microseconds Interval() const { return interval_; }

    void Run() {
        if (--countdown_ <= 0) Slow();
    }

    // Processes messages now, whatever the interval (the run's end, the cancel).
    void RunNow();

private:
    void Slow();

    UserInterface& ui_;
    // One call per entry: a few dozen entries take well under a millisecond
    // on a local disk, and on a server where a deletion takes a millisecond
    // the clock is still read within the interval, so that a stop signal the
    // command line notices at a message run is seen in time.
    static constexpr int kClockEvery = 32;

    int countdown_ = 1;
    int reload_ = kClockEvery;
    // 30 ms: Cancel and the minimized title still react at once, and what a
    // message run costs (the window brings its log view up to date and
    // repaints) stays a small part of a run; 15 ms doubled that share.
    std::chrono::microseconds interval_{30000};
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace tidora
