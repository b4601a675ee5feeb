#include "engine/run/EngineState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "engine/FileSystem.h"

namespace tidora {
namespace {

// The status text is set by the run's thread for every entry and read by the
// window's thread without a common lock: every text read is one that was
// set, whole (directory and name of the same entry), never older than one
// read before it, and the last one set is what is read at the end.
TEST(StatusTextTest, ReadersSeeWholeEntriesInTheOrderTheyWereSet) {
    constexpr uint64_t kEntries = 200000;
    constexpr uint64_t kPerDirectory = 7;
    const auto dirOf = [](uint64_t n) { return "/dir" + std::to_string(n / kPerDirectory); };
    const auto nameOf = [](uint64_t n) { return "e" + std::to_string(n); };
    // As the window is shown it (upper-cased where names are).
    const auto textOf = [&](uint64_t n) { return DisplayPath(JoinPath(dirOf(n), nameOf(n))); };

    StatusText status;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint64_t n = 0; n < kEntries; ++n) {
            const uint64_t dir = n / kPerDirectory;
            status.SetEntry(dir + 1, dirOf(n), nameOf(n));
        }
        done = true;
    });
    uint64_t last = 0;
    uint64_t reads = 0;
    int faults = 0;
    while (!done || reads == 0) {
        const std::string text = status.Text();
        ++reads;
        if (text.empty()) continue;  // nothing set yet
        const size_t digits = text.find_last_not_of("0123456789") + 1;
        const uint64_t n = digits < text.size() ? std::stoull(text.substr(digits)) : 0;
        if (text != textOf(n) || n < last) {
            if (++faults <= 5) ADD_FAILURE() << "read \"" << text << "\" after entry " << last;
        }
        last = n;
    }
    writer.join();
#ifdef _WIN32
    EXPECT_EQ(status.Text(), "/DIR28571\\E199999");
#else
    EXPECT_EQ(status.Text(), "/dir28571/e199999");
#endif
    EXPECT_EQ(status.Revision(), kEntries);
    status.SetText("Cancelled.");
    EXPECT_EQ(status.Text(), "Cancelled.");
}

// The text of an entry as the status bar shows it: joined, escaped, a long
// name whole, and the directory of the entry set last, whether it was given
// by number or by text.
TEST(StatusTextTest, AnEntryIsShownJoinedAndEscaped) {
    StatusText status;
    const std::string longName(300, 'n');
    status.SetEntry(1, "/top", "a\nb");
    status.SetEntry(1, "/top", longName);
#ifdef _WIN32
    EXPECT_EQ(status.Text(), "/TOP\\" + std::string(300, 'N'));
    status.SetEntry(1, "/top", "a\nb");
    EXPECT_EQ(status.Text(), "/TOP\\A\\nB");
    status.SetEntry("/other", "c");
    EXPECT_EQ(status.Text(), "/OTHER\\C");
    status.SetEntry(2, "/third", "d");
    EXPECT_EQ(status.Text(), "/THIRD\\D");
#else
    EXPECT_EQ(status.Text(), "/top/" + longName);
    status.SetEntry(1, "/top", "a\nb");
    EXPECT_EQ(status.Text(), "/top/a\\nb");
    status.SetEntry("/other", "c");
    EXPECT_EQ(status.Text(), "/other/c");
    status.SetEntry(2, "/third", "d");
    EXPECT_EQ(status.Text(), "/third/d");
#endif
}

}  // namespace
}  // namespace tidora
