// Several objects on several threads at once, on every target the simulator runs on (the
// robustness suite covers this at length, but only on Linux): each symbol matches its sample's
// fingerprint, each failure reports its own message in its own thread's language, and no host
// block is left behind or released twice.
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AddinTest.h"
#include "ExpectedMessages.h"
#include "SymbolSamples.h"

namespace addin_test {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 3;

void RunThread(int thread, std::atomic<int>& start, std::vector<std::string>& problems) {
  auto problem = [&](int round, const std::string& what) {
    problems.push_back("thread " + std::to_string(thread) + ", round " + std::to_string(round) +
                       ": " + what);
  };
  std::optional<hostsim::ScopedMessageLanguage> language;
  if (thread % 2 == 1) language.emplace("ru_RU");
  const bool russian = language && language->Applied();
  if (language && !russian) problem(-1, "ru_RU is not installed");

  hostsim::HostMemory memory;
  hostsim::HostConnection connection;
  hostsim::Component addin(TheModule());
  addin.Connect(connection, memory);
  // The two smaller samples: the larger ones add time, not cases.
  const SymbolSample& sample = SymbolSamples()[thread % 2];

  // All threads start calling together. Not std::latch: under wine on qemu-i386 its wait now and
  // then never woke (one run in twelve hung there; none in fifty with this spin).
  start.fetch_sub(1);
  while (start.load() > 0) std::this_thread::yield();
  for (int round = 0; round < kRounds; ++round) {
    connection.Clear();
    const auto call = addin.GenerateQRCode(sample.text, sample.level, sample.size);
    if (!call.ok || call.result.Tag() != hostsim::HostVariant::kBlob) {
      problem(round, "no PNG");
    } else {
      const auto png = memory.TakeBytes(call.result.Pointer(), call.result.Length());
      if (Fingerprint(DecodePng(png)) != sample.fingerprint) problem(round, "another image");
    }
    const bool tooLong = (thread + round) % 2 == 0;
    const Message& message = tooLong ? kTooLong : kTooSmall;
    // 1300 two-byte letters are more than level H holds; no symbol fits in 20 pixels.
    const auto failed = tooLong ? addin.GenerateQRCode(std::u16string(1300, u'Ж'), 3, 400)
                                : addin.GenerateQRCode(sample.text, 0, 20);
    if (failed.ok) problem(round, "a PNG where none fits");
    const auto reports = Descriptions(connection);
    if (reports != std::vector<std::string>{russian ? message.russian : message.english}) {
      problem(round, "reported " + (reports.empty() ? std::string("nothing") : reports.front()));
    }
  }
  if (memory.Outstanding() != 0) problem(-1, "host blocks left behind");
  for (const auto& fault : memory.Faults()) problem(-1, fault);
  for (const auto& fault : connection.Faults()) problem(-1, fault);
}

TEST(Threads, ObjectsOnSeveralThreadsKeepToThemselves) {
  TheModule();
  std::atomic<int> start(kThreads);
  std::vector<std::vector<std::string>> problems(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
      threads.emplace_back(RunThread, thread, std::ref(start), std::ref(problems[thread]));
    }
  }
  for (const auto& list : problems) {
    for (const auto& problem : list) ADD_FAILURE() << problem;
  }
}

}  // namespace
}  // namespace addin_test
