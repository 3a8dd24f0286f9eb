// The read end of a FIFO, opened before the component's call, that takes a few bytes of what the
// component writes and then closes while the component is still writing: its pipe is shrunk to
// one page, so a PNG of more than two pages is cut mid-write. Linux only.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <thread>

namespace addin_test {

class LeavingReader {
 public:
  static constexpr size_t kPipeBytes = 4096;

  explicit LeavingReader(const std::filesystem::path& fifo)
      : reader_(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
        ready_(reader_ >= 0 && fcntl(reader_, F_SETPIPE_SZ, static_cast<int>(kPipeBytes)) >= 0),
        leaver_([this] { TakeAFewAndLeave(); }) {}
  // Waits for the reader to have left.
  ~LeavingReader() { leaver_.join(); }
  LeavingReader(const LeavingReader&) = delete;
  LeavingReader& operator=(const LeavingReader&) = delete;

  // Whether the read end is open with its small pipe.
  bool Ready() const { return ready_; }

 private:
  // Waits up to about five seconds for the bytes, so that a component that never writes does not
  // hold the test.
  void TakeAFewAndLeave() {
    char buffer[10];
    size_t taken = 0;
    for (int wait = 0; reader_ >= 0 && taken < sizeof buffer && wait < 5000; ++wait) {
      const ssize_t count = read(reader_, buffer + taken, sizeof buffer - taken);
      if (count > 0) taken += static_cast<size_t>(count);
      if (count <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (reader_ >= 0) close(reader_);
  }

  const int reader_;
  const bool ready_;
  std::thread leaver_;  // last: it starts once the read end is open
};

}  // namespace addin_test
