#include "app/logic/beside_the_window.h"

#include <utility>

CBesideTheWindow::CBesideTheWindow(std::function<void()> processEvents, std::chrono::milliseconds slice)
    : processEvents_(std::move(processEvents)), slice_(slice) {}

void CBesideTheWindow::Run(const std::function<void()>& work) {
    {
        const std::lock_guard lock(mutex_);
        running_ = true;
        workEnded_ = false;
        windowThread_ = std::this_thread::get_id();
        postedError_ = nullptr;
    }
    std::exception_ptr workError;
    {
        std::jthread worker([this, &work, &workError] {
            try {
                work();
            } catch (...) {
                workError = std::current_exception();
            }
            const std::lock_guard lock(mutex_);
            workEnded_ = true;
            changed_.notify_all();
        });
        std::unique_lock lock(mutex_);
        for (;;) {
            RunQueued(lock);
            if (workEnded_) {
                break;
            }
            lock.unlock();
            // An error of the window's own events must not leave the work waiting for a Call nobody runs:
            // it is thrown once the work has ended.
            try {
                processEvents_();
            } catch (...) {
                lock.lock();
                if (!postedError_) {
                    postedError_ = std::current_exception();
                }
                lock.unlock();
            }
            lock.lock();
            changed_.wait_for(lock, slice_, [this] { return workEnded_ || !queue_.empty(); });
        }
        running_ = false;
    }
    if (workError) {
        std::rethrow_exception(workError);
    }
    if (postedError_) {
        std::rethrow_exception(std::exchange(postedError_, nullptr));
    }
}

void CBesideTheWindow::RunQueued(std::unique_lock<std::mutex>& lock) {
    while (!queue_.empty()) {
        TItem item = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        std::exception_ptr error;
        try {
            item.run();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (item.done != nullptr) {
            *item.error = error;
            *item.done = true;
            changed_.notify_all();
        } else if (error && !postedError_) {
            postedError_ = error;
        }
    }
}

void CBesideTheWindow::Post(std::function<void()> show) {
    std::unique_lock lock(mutex_);
    if (!running_ || std::this_thread::get_id() == windowThread_) {
        lock.unlock();
        show();
        return;
    }
    queue_.push_back({std::move(show), nullptr, nullptr});
    changed_.notify_all();
}

void CBesideTheWindow::Call(const std::function<void()>& ask) {
    std::unique_lock lock(mutex_);
    if (!running_ || std::this_thread::get_id() == windowThread_) {
        lock.unlock();
        ask();
        return;
    }
    bool done = false;
    std::exception_ptr error;
    queue_.push_back({ask, &done, &error});
    changed_.notify_all();
    changed_.wait(lock, [&done] { return done; });
    if (error) {
        std::rethrow_exception(error);
    }
}
