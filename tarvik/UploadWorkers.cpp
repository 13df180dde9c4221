/*
 * Runs uploads on a fixed set of threads, each with its own connection, taking queued packaged
 * tasks in order. Upload queues a task and returns its future. Each worker waits on the condition
 * variable, takes the front task and runs it outside the lock. The destructor raises stopping_,
 * drops the queued tasks and joins the threads.
 */
#include "tarvik/UploadWorkers.h"

#include <utility>

#include "tarvik/Upload.h"

namespace Tarvik::Mail {

UploadWorkers::UploadWorkers(Rpc::ConnectionOptions options, int threads) : options_(std::move(options)) {
    for (int i = 0; i < threads; ++i) {
        // The threads can use options_ and the queue members, because those are declared before
        // threads_ and so already exist.
        threads_.emplace_back([this] { Work(); });
    }
}

UploadWorkers::~UploadWorkers() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        // Destroying tasks that never ran makes their futures throw std::future_error with
        // broken_promise.
        waiting_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

std::future<std::optional<std::string>> UploadWorkers::Upload(const tvk::ByteSource& content,
                                                              std::optional<std::string> authToken) {
    std::packaged_task<std::optional<std::string>(Rpc::Connection&)> task(
        [&content, token = std::move(authToken)](Rpc::Connection& connection) {
            // An exception thrown by DoFileUpload is stored in the future by packaged_task and
            // rethrown by get.
            return DoFileUpload(std::nullopt, connection, token, content);
        });
    std::future<std::optional<std::string>> outcome = task.get_future();
    {
        std::lock_guard<std::mutex> guard(lock_);
        waiting_.push_back(std::move(task));
    }
    wake_.notify_one();
    return outcome;
}

void UploadWorkers::Work() {
    Rpc::Connection connection(options_);
    for (;;) {
        std::packaged_task<std::optional<std::string>(Rpc::Connection&)> task;
        {
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait(guard, [this] { return stopping_ || !waiting_.empty(); });
            // Checked before the queue, so a stopping worker takes no further task.
            if (stopping_) {
                return;
            }
            task = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // Runs outside the lock, so uploads on different threads proceed together and Upload can
        // keep queuing.
        task(connection);
    }
}

}  // namespace Tarvik::Mail
