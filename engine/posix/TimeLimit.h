// Calls that may wait on a dead server, made with a time limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace tidora {

inline constexpr std::chrono::milliseconds kCallTimeLimit{1500};

// Runs work on a thread of its own and waits for it at most limit. A call
// that does not return in time is abandoned (its thread ends whenever the
// system call does) and the result is empty.
template <typename T, typename Work>
std::optional<T> WithTimeLimit(Work work, std::chrono::milliseconds limit = kCallTimeLimit) {
    struct Shared {
        std::mutex Mutex;
        std::condition_variable Done;
        std::optional<T> Result;
        bool Finished = false;
    };
    auto shared = std::make_shared<Shared>();
    try {
        std::thread([shared, work = std::move(work)]() mutable {
            std::optional<T> result = work();
            std::lock_guard<std::mutex> lock(shared->Mutex);
            shared->Result = std::move(result);
            shared->Finished = true;
            shared->Done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;  // no thread to be had: better no answer than a hang
    }
    std::unique_lock<std::mutex> lock(shared->Mutex);
    if (!shared->Done.wait_for(lock, limit, [&] { return shared->Finished; })) return std::nullopt;
    return std::move(shared->Result);
}

}  // namespace tidora
