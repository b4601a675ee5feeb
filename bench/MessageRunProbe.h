// The responsiveness probe of the engine's benchmarks: stands between a
// MessagePump and the window it runs messages for, and times each message
// run. The longest gap is the longest interval between two message runs
// (from the end of one to the start of the next): how long the window's
// messages waited on the work between them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "engine/run/UserInterface.h"

namespace tidora_bench {

class MessageRunProbe : public tidora::UserInterface {
public:
    explicit MessageRunProbe(tidora::UserInterface& window) : window_(window) {}

    // Starts the measurement afresh, counting the first gap from now.
    void Reset() {
        longestGap_ = {};
        insideMessages_ = {};
        messageRuns_ = 0;
        last_ = Clock::now();
    }
    std::chrono::nanoseconds LongestGap() const { return longestGap_; }
    double LongestGapMs() const { return static_cast<double>(longestGap_.count()) / 1e6; }
    std::chrono::nanoseconds TimeInMessages() const { return insideMessages_; }
    int64_t MessageRuns() const { return messageRuns_; }

    void ProcessMessages() override {
        const auto before = Clock::now();
        if (before - last_ > longestGap_) longestGap_ = before - last_;
        window_.ProcessMessages();
        last_ = Clock::now();
        insideMessages_ += last_ - before;
        ++messageRuns_;
    }
    void ShowProgressTitle() override { window_.ShowProgressTitle(); }
    tidora::DeletionAnswer ConfirmDeletion(const tidora::DeletionQuestion& question) override {
        return window_.ConfirmDeletion(question);
    }
    void ShowInformation(const std::string& text) override { window_.ShowInformation(text); }
    std::string FormatNumber(int64_t value) override { return window_.FormatNumber(value); }
    void PostToUserInterface(std::function<void()> fn) override {
        window_.PostToUserInterface(std::move(fn));
    }
    void MatchHandled(const tidora::MatchReport& report) override { window_.MatchHandled(report); }

private:
    using Clock = std::chrono::steady_clock;

    tidora::UserInterface& window_;
    Clock::time_point last_ = Clock::now();
    std::chrono::nanoseconds longestGap_{0};
    std::chrono::nanoseconds insideMessages_{0};
    int64_t messageRuns_ = 0;
};

}  // namespace tidora_bench
