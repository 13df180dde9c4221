#pragma once
// Uploads on threads of their own, each with its own connection to the upload service, so that the
// caller can convert its next items while earlier ones travel. Each upload's outcome comes back
// through its future: the token, nothing when DoFileUpload gave none (it logged why), or the
// exception it threw (TarvikServiceException::AuthExpired: the caller logs on again and uploads
// once more itself). Uploads start in the order given. Used by one caller thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/ByteSource.h"
#include "tarvik/Connection.h"

namespace Tarvik::Mail {

class UploadWorkers {
  public:
    UploadWorkers(Rpc::ConnectionOptions options, int threads);
    // Uploads not yet started are abandoned; those under way are waited for.
    ~UploadWorkers();
    UploadWorkers(const UploadWorkers&) = delete;
    UploadWorkers& operator=(const UploadWorkers&) = delete;

    // `content` must stay alive and unchanged until the future is ready or the workers are gone.
    std::future<std::optional<std::string>> Upload(const tvk::ByteSource& content,
                                                   std::optional<std::string> authToken);

  private:
    void Work();

    Rpc::ConnectionOptions options_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<std::optional<std::string>(Rpc::Connection&)>> waiting_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace Tarvik::Mail
