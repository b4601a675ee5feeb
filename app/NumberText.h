// Counts and byte totals in the user's way of writing numbers: "12,345" or
// "12.345" or "12 345", as the locale of the run groups digits.
#pragma once

#include <cstdint>
#include <string>

namespace tidora {

class NumberText {
public:
    // The grouping of the user's locale (LC_ALL, LC_NUMERIC, LANG on POSIX;
    // the user's regional format on Windows), read once. A locale that
    // groups nothing (C, POSIX) or that is not installed groups by three
    // with a comma, as the window's numbers are written there too.
    NumberText();
    // A fixed grouping: the first group has first digits, every further one
    // repeat digits (0: no further grouping).
    NumberText(std::string separator, int first, int repeat);

    std::string Format(int64_t value) const;

private:
    std::string separator_;
    int first_ = 3;
    int repeat_ = 3;
};

}  // namespace tidora
