#pragma once
// Threads with a connection each, for requests that travel while the caller goes on (uploads, a
// batch): the caller converts its next items meanwhile. Each task's outcome comes back through its
// future: its result, or the exception it threw. Tasks start in the order given. Used by one caller
// thread; a task must not touch the caller's Mailbox or connection.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tarvik/Connection.h"

namespace Tarvik::Rpc {

class ConnectionWorkers {
  public:
    // Each thread's connection has the options and time-out of `like`.
    ConnectionWorkers(const Connection& like, int threads);
    // Tasks not yet started are abandoned; those under way are waited for.
    ~ConnectionWorkers();
    ConnectionWorkers(const ConnectionWorkers&) = delete;
    ConnectionWorkers& operator=(const ConnectionWorkers&) = delete;

    template <typename Result>
    std::future<Result> Run(std::function<Result(Connection&)> task) {
        auto packaged = std::make_shared<std::packaged_task<Result(Connection&)>>(std::move(task));
        std::future<Result> outcome = packaged->get_future();
        Enqueue([packaged](Connection& connection) { (*packaged)(connection); });
        return outcome;
    }

  private:
    void Enqueue(std::function<void(Connection&)> job);
    void Work(Connection& connection);

    std::vector<std::unique_ptr<Connection>> connections_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void(Connection&)>> waiting_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace Tarvik::Rpc
