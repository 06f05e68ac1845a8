#pragma once
// A FIFO planted where the launcher reads a file of its own, and a guard
// that a call answers without waiting on it.
//
//   PlantedFifo fifo(app.data() / "settings.json");
//   auto r = answers_without_waiting([&] { return app.call("settings_get"); }, {&fifo});
//   ASSERT_TRUE(r);  // the call's own result

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace orbel::testing {

class PlantedFifo {
 public:
  explicit PlantedFifo(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::create_directories(path_.parent_path());
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed for " + path_.string());
  }
  const std::filesystem::path& path() const { return path_; }
  // Opens a writer end and closes it, so that a reader blocked on the FIFO
  // goes on (it reads an empty file).
  void release() const {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }

 private:
  std::filesystem::path path_;
};

// How long a call may take before it counts as waiting on a FIFO. A reader
// of a FIFO that has no writer waits for ever, so any limit finds it; this
// one is far beyond what the slowest of these calls needs on a loaded
// machine, so it measures nothing but a hang.
inline constexpr std::chrono::seconds kFifoAnswerLimit{30};

// Runs `call` on a thread of its own and gives its result. A call still
// running after kFifoAnswerLimit fails the test; the FIFOs are then released
// until it ends, so that the test itself never hangs.
template <class Call>
auto answers_without_waiting(Call call, const std::vector<const PlantedFifo*>& fifos)
    -> std::optional<decltype(call())> {
  auto result = std::async(std::launch::async, std::move(call));
  if (result.wait_for(kFifoAnswerLimit) == std::future_status::ready) return result.get();
  ADD_FAILURE() << "no answer within " << kFifoAnswerLimit.count() << " s: the call waits on a FIFO";
  do {
    for (const PlantedFifo* fifo : fifos) fifo->release();
  } while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready);
  (void)result.get();
  return std::nullopt;
}

}  // namespace orbel::testing
