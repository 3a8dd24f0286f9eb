// Several objects on several threads at once, each with its own host: what the add-in and the
// robustness thread tests share. Problems are collected per thread and become test failures on
// the main thread.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AddinTest.h"

namespace addin_test {

// One thread's object, connected to its own recording host; Russian messages on odd threads.
class ThreadHost {
  int thread_;
  std::vector<std::string>& problems_;
  // Outlives the object, so that its last call still speaks the thread's language.
  std::optional<hostsim::ScopedMessageLanguage> language_;

 public:
  ThreadHost(int thread, std::vector<std::string>& problems)
      : thread_(thread), problems_(problems) {
    if (thread % 2 == 1) language_.emplace("ru_RU");
    addin.Connect(connection, memory);
  }

  bool Russian() const { return language_ && language_->Applied(); }
  bool WantsRussian() const { return language_.has_value(); }

  void Problem(int call, const std::string& what) {
    problems_.push_back("thread " + std::to_string(thread_) + ", call " + std::to_string(call) +
                        ": " + what);
  }

  // A call that no symbol can satisfy: too long (1300 two-byte letters are more than level H
  // holds) or, with `text`, too small (no symbol fits in 20 pixels). It must fail with its own
  // message in this thread's language.
  void ExpectFailure(int call, bool tooLong, std::u16string_view text) {
    connection.Clear();
    const Message& message = tooLong ? kTooLong : kTooSmall;
    const auto result = tooLong ? addin.GenerateQRCode(std::u16string(1300, u'Ж'), 3, 400)
                                : addin.GenerateQRCode(text, 0, 20);
    if (result.ok) Problem(call, "a PNG where none fits");
    const auto reports = Descriptions(connection);
    if (reports != std::vector<std::string>{Russian() ? message.russian : message.english}) {
      Problem(call, "reported " + (reports.empty() ? std::string("nothing") : reports.front()));
    }
  }

  // At the end of the thread: no host block left behind, released twice or written past.
  void CheckHost() {
    if (memory.Outstanding() != 0) Problem(-1, "host blocks left behind");
    for (const auto& fault : memory.Faults()) Problem(-1, fault);
    for (const auto& fault : connection.Faults()) Problem(-1, fault);
  }

  hostsim::RecordingMemory memory;
  hostsim::RecordingConnection connection;
  hostsim::Component addin{TheModule()};
};

// All threads start calling together. Not std::latch: under wine on qemu-i386 its wait now and
// then never woke (one run in twelve hung there; none in fifty with this spin).
class StartTogether {
 public:
  explicit StartTogether(int threads) : waiting_(threads) {}
  void ArriveAndWait() {
    waiting_.fetch_sub(1);
    while (waiting_.load() > 0) std::this_thread::yield();
  }

 private:
  std::atomic<int> waiting_;
};

// Runs body(thread, start, problems) on `threads` threads; each body sets up and then calls
// start.ArriveAndWait(), so that the calls overlap. Every problem becomes a failure of the
// calling test.
template <class Body>
void RunOnThreads(int threads, Body body) {
  TheModule();  // loaded before the threads race for it
  StartTogether start(threads);
  std::vector<std::vector<std::string>> problems(static_cast<size_t>(threads));
  {
    std::vector<std::jthread> running;
    for (int thread = 0; thread < threads; ++thread) {
      running.emplace_back(body, thread, std::ref(start),
                           std::ref(problems[static_cast<size_t>(thread)]));
    }
  }
  for (const auto& list : problems) {
    for (const auto& problem : list) ADD_FAILURE() << problem;
  }
}

}  // namespace addin_test
