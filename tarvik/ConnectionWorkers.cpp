/*
 * Runs Connection tasks on a fixed set of threads, each thread owning its own Connection copied
 * from a template connection. Run wraps a task in a packaged_task whose future it returns, and
 * Enqueue puts the task on a FIFO queue shared under one mutex. Each worker waits on the condition
 * variable, takes the oldest task and runs it with its own connection. Destruction sets stopping_,
 * drops queued tasks and joins every thread.
 */
#include "tarvik/ConnectionWorkers.h"

#include <utility>

namespace Tarvik::Rpc {

// The connections are made here, on the caller's thread: making one reads the settings.
ConnectionWorkers::ConnectionWorkers(const Connection& like, int threads) {
    // Every connection is built before any thread starts, so no connection is created while worker
    // threads are running.
    for (int i = 0; i < threads; ++i) {
        connections_.push_back(std::make_unique<Connection>(like.Options()));
        connections_.back()->SetTimeout(like.Timeout());
    }
    for (std::unique_ptr<Connection>& connection : connections_) {
        // Each thread binds the Connection object itself, whose address the unique_ptr keeps
        // stable.
        threads_.emplace_back([this, &connection = *connection] { Work(connection); });
    }
}

ConnectionWorkers::~ConnectionWorkers() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        // Dropping a queued task destroys its packaged_task unrun, so its future reports
        // broken_promise.
        waiting_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void ConnectionWorkers::Enqueue(std::function<void(Connection&)> job) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        waiting_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ConnectionWorkers::Work(Connection& connection) {
    for (;;) {
        std::function<void(Connection&)> job;
        {
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait(guard, [this] { return stopping_ || !waiting_.empty(); });
            // Checked after the wake, so a worker finishes its current task first and never starts
            // another once stopping_ is set.
            if (stopping_) {
                return;
            }
            job = std::move(waiting_.front());
            waiting_.pop_front();
        }
        job(connection);
    }
}

}  // namespace Tarvik::Rpc
