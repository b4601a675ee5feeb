#include "engine/run/RunThread.h"

#include <utility>

namespace tidora {

void RunThreadInterface::ProcessMessages() {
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
    if (std::this_thread::get_id() == windowThread_) {
        fn();
        return;
    }
    auto call = std::make_shared<OffThreadAnswer<std::exception_ptr>>();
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
        call->Finish(error);
    });
    call->Wait();
    if (const std::exception_ptr error = call->Take().value_or(nullptr)) {
        std::rethrow_exception(error);
    }
}

RunThread::~RunThread() {
    if (thread_.joinable()) thread_.join();
}

void RunThread::Start(UserInterface& window, std::function<void()> body,
                      std::function<void()> ended) {
    if (thread_.joinable()) thread_.join();
    answer_ = std::make_shared<OffThreadAnswer<std::exception_ptr>>();
    thread_ = std::thread(
        [answer = answer_, &window, body = std::move(body), ended = std::move(ended)]() mutable {
            std::exception_ptr error;
            try {
                body();
            } catch (...) {
                error = std::current_exception();
            }
            answer->Finish(error);
            try {
                window.PostToUserInterface(std::move(ended));
            } catch (...) {
                // Nothing could be queued (no memory): the window sees Running
                // turn false at its next look.
            }
        });
}

bool RunThread::Running() const {
    return answer_ && !answer_->Ready();
}

void RunThread::Join() {
    if (thread_.joinable()) thread_.join();
    if (!answer_) return;
    // Taken once: a second Join rethrows nothing.
    if (const std::exception_ptr error = answer_->Take().value_or(nullptr)) {
        std::rethrow_exception(error);
    }
}

void RunThread::GiveUp() {
    if (thread_.joinable()) thread_.detach();
}

}  // namespace tidora
