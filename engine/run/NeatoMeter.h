// The values behind the progress meter; the window draws them.
#pragma once

#include <cstdint>

namespace tidora {

class TNeatoMeter {
public:
    int64_t Completed() const { return completed_; }
    int64_t Total() const { return total_; }
    // Completed * 100 / Total in integer division.
    int Percent() const { return static_cast<int>(completed_ * 100 / total_); }

    // Stores the smaller of value and Total.
    void SetCompleted(int64_t value) { completed_ = value < total_ ? value : total_; }
    // Stores value (0 as 1) and clamps Completed to it.
    void SetTotal(int64_t value) {
        total_ = value == 0 ? 1 : value;
        SetCompleted(completed_);
    }

private:
    int64_t completed_ = 0;
    int64_t total_ = 100;
};

}  // namespace tidora
