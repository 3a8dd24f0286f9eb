// Several objects on several threads at once, on every target the simulator runs on (the
// robustness suite covers this at length, but only on Linux): each symbol matches its sample's
// fingerprint, each failure reports its own message in its own thread's language, and no host
// block is left behind or released twice.
#include <string>
#include <vector>

#include "SymbolSamples.h"
#include "ThreadedHosts.h"

namespace addin_test {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 3;

void RunThread(int thread, StartTogether& start, std::vector<std::string>& problems) {
  ThreadHost host(thread, problems);
  if (host.WantsRussian() && !host.Russian()) host.Problem(-1, "ru_RU is not installed");
  // The two smaller samples: the larger ones add time, not cases.
  const SymbolSample& sample = SymbolSamples()[thread % 2];

  start.ArriveAndWait();
  for (int round = 0; round < kRounds; ++round) {
    host.connection.Clear();
    const auto call = host.addin.GenerateQRCode(sample.text, sample.level, sample.size);
    if (!call.ok || call.result.Tag() != hostsim::HostValue::kBlob) {
      host.Problem(round, "no PNG");
    } else {
      const auto png = host.memory.TakeBytes(call.result.Pointer(), call.result.Length());
      if (Fingerprint(DecodePng(png)) != sample.fingerprint) host.Problem(round, "another image");
    }
    host.ExpectFailure(round, (thread + round) % 2 == 0, sample.text);
  }
  host.CheckHost();
}

TEST(Threads, ObjectsOnSeveralThreadsKeepToThemselves) { RunOnThreads(kThreads, RunThread); }

}  // namespace
}  // namespace addin_test
