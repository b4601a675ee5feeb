/*
 * Carries calls from the run's thread to the window's thread and manages the run's thread itself.
 * OnWindowThread posts a function and blocks until it has run, which gives questions their
 * answers. RunThread shares a small state block with its thread, through which the end and any
 * exception are reported.
 */
#include "engine/RunThread.h"

#include <utility>

namespace tidora {

void RunThreadInterface::ProcessMessages() {
    // Outside lockstep this returns at once.
    if (lockstep_.load(std::memory_order_relaxed))
        OnWindowThread([this] { window_.ProcessMessages(); });
}

DeletionAnswer RunThreadInterface::ConfirmDeletion(const DeletionQuestion& question) {
    DeletionAnswer answer = DeletionAnswer::No;
    OnWindowThread([&] { answer = window_.ConfirmDeletion(question); });
    return answer;
}

void RunThreadInterface::ShowInformation(const std::string& text) {
    OnWindowThread([&] { window_.ShowInformation(text); });
}

void RunThreadInterface::OnWindowThread(const std::function<void()>& fn) {
    // Posting from the window's own thread would wait for a message that this same thread has to
    // run.
    if (std::this_thread::get_id() == windowThread_) {
        fn();
        return;
    }
    struct Call {
        std::mutex Mutex;
        std::condition_variable Done;
        bool Finished = false;
        std::exception_ptr Error;
    };
    // Shared because the waiting thread can wake and return before the window's side has finished
    // notify_all.
    auto call = std::make_shared<Call>();
    // fn stays valid: this thread waits below until it has run, and a
    // window that never runs it (it went away) leaves this thread waiting
    // for good, which only a given-up run can come to.
    window_.PostToUserInterface([call, &fn] {
        std::exception_ptr error;
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(call->Mutex);
            call->Finished = true;
            call->Error = error;
        }
        call->Done.notify_all();
    });
    std::unique_lock<std::mutex> lock(call->Mutex);
    // The flag covers a function that finished before this wait began.
    call->Done.wait(lock, [&] { return call->Finished; });
    if (call->Error) std::rethrow_exception(call->Error);
}

RunThread::~RunThread() {
    if (thread_.joinable()) thread_.join();
}

void RunThread::Start(UserInterface& window, std::function<void()> body,
                      std::function<void()> ended) {
    if (thread_.joinable()) thread_.join();
    // A fresh block for each run: a thread given up earlier keeps its own and cannot mark this run
    // as ended.
    shared_ = std::make_shared<Shared>();
    thread_ = std::thread(
        [shared = shared_, &window, body = std::move(body), ended = std::move(ended)]() mutable {
            std::exception_ptr error;
            try {
                body();
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(shared->Mutex);
                // Set before ended is posted, so Running is already false when ended runs.
                shared->Ended = true;
                shared->Error = error;
            }
            try {
                window.PostToUserInterface(std::move(ended));
            } catch (...) {
                // Nothing could be queued (no memory): the window sees Running
                // turn false at its next look.
            }
        });
}

bool RunThread::Running() const {
    // Nothing was started yet.
    if (!shared_) return false;
    std::lock_guard<std::mutex> lock(shared_->Mutex);
    return !shared_->Ended;
}

void RunThread::Join() {
    if (thread_.joinable()) thread_.join();
    std::exception_ptr error;
    // Taken out of the shared state, so a second Join does not throw it again.
    if (shared_) error = std::exchange(shared_->Error, nullptr);
    if (error) std::rethrow_exception(error);
}

void RunThread::GiveUp() {
    // Once detached the thread is no longer joinable, so neither the destructor nor the next Start
    // waits for it. Running stays true until the body really returns.
    if (thread_.joinable()) thread_.detach();
}

}  // namespace tidora
