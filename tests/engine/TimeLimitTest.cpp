#include "engine/TimeLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

namespace tidora {
namespace {

// An answer given up on before it came goes to the late handler, and only
// there (a handle opened too late is closed, never used); an answer that is
// in goes to the caller, once.
TEST(TimeLimitTest, AnAnswerAfterTheCallerGaveUpGoesToTheLateHandler) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<int> late;
    std::future<int> lateAnswer = late.get_future();
    const auto answer = StartOffThread<int>(
        [released] {
            released.wait();
            return 42;
        },
        [&late](int& value) { late.set_value(value); });
    ASSERT_NE(answer, nullptr);
    EXPECT_FALSE(answer->WaitFor(std::chrono::milliseconds(20)));
    EXPECT_EQ(answer->Take(), std::nullopt);
    release.set_value();
    ASSERT_EQ(lateAnswer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(lateAnswer.get(), 42);
    EXPECT_FALSE(answer->Ready());

    bool lateCalled = false;
    const auto quick = StartOffThread<int>([] { return 7; }, [&](int&) { lateCalled = true; });
    ASSERT_NE(quick, nullptr);
    quick->Wait();
    EXPECT_EQ(quick->Take(), 7);
    EXPECT_EQ(quick->Take(), std::nullopt);
    EXPECT_FALSE(lateCalled);
}

}  // namespace
}  // namespace tidora
