// Several objects on several threads at once, as when the host runs several sessions: successes
// and both pipeline failures mixed, messages in English on some threads and Russian on others,
// the module's locale changed under way. Every PNG decodes to its own call's text and is the
// content of its own object's file, every failure reports its own message in its own thread's
// language, and no host block is left behind. Under the thread sanitizer (linux-x64-tsan) a data
// race fails the test as well.
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ReadFile.h"
#include "addin/SymbolSamples.h"
#include "addin/ThreadedHosts.h"
#include "qr_reference/Decoders.h"
#include "robustness/RobustnessTest.h"

namespace robustness {
namespace {

using hostsim::HostValue;

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 64;

struct Outcome {
  int symbols = 0;
  int failures = 0;
};

// The text of one call: its thread and number, so that no two calls share a symbol.
std::u16string TextOf(int thread, int call) {
  std::u16string text = u"поток " + hostsim::FromUtf8(std::to_string(thread)) + u", вызов " +
                        hostsim::FromUtf8(std::to_string(call));
  for (int i = 0; i < call % 7; ++i) text += u" данные";
  return text;
}

void RunThread(int thread, const std::filesystem::path& folder, addin_test::StartTogether& start,
               std::vector<std::string>& problems, Outcome& outcome) {
  addin_test::ThreadHost host(thread, problems);
  // Two of every three objects keep a file copy.
  const auto copy = folder / ("thread-" + std::to_string(thread) + ".png");
  const bool withCopy = thread % 3 != 2;
  if (withCopy && !host.addin.SetFileName(HostPath(copy))) host.Problem(-1, "FileName refused");

  start.ArriveAndWait();
  for (int call = 0; call < kCallsPerThread; ++call) {
    host.connection.Clear();
    if (call % 10 == 0) host.addin.ApplyLocale(thread % 2 == 1 ? u"ru_RU.UTF-8" : u"C");
    const int kind = (call + thread) % 4;
    if (kind <= 1) {
      const std::u16string text = TextOf(thread, call);
      const auto result = host.addin.GenerateQRCode(text, call % 4, 200 + call * 13 % 200);
      if (!result.ok || result.result.Tag() != HostValue::kBlob) {
        host.Problem(call, "no PNG");
        continue;
      }
      const auto png = host.memory.TakeBytes(result.result.Pointer(), result.result.Length());
      const addin_test::GreyImage image = addin_test::DecodePng(png);
      const std::string decoded =
          image.side == 0 ? "<not a PNG>"
                          : decoders::Zxing(image.pixels.data(), static_cast<int>(image.side));
      if (decoded != hostsim::ToUtf8(text)) host.Problem(call, "decodes to " + decoded);
      if (withCopy && ReadFile(copy) != png) host.Problem(call, "the file holds another PNG");
      ++outcome.symbols;
    } else {
      host.ExpectFailure(call, kind == 2, TextOf(thread, call));
      ++outcome.failures;
    }
  }
  host.CheckHost();
}

TEST(Concurrency, ObjectsOnSeveralThreadsKeepToThemselves) {
  const addin_test::ScratchDirectory folder;
  std::vector<Outcome> outcomes(kThreads);
  addin_test::RunOnThreads(kThreads, [&](int thread, addin_test::StartTogether& start,
                                         std::vector<std::string>& problems) {
    RunThread(thread, folder.Path(), start, problems, outcomes[static_cast<size_t>(thread)]);
  });
  int symbols = 0;
  int failures = 0;
  for (const Outcome& outcome : outcomes) {
    symbols += outcome.symbols;
    failures += outcome.failures;
  }
  EXPECT_EQ(symbols + failures, kThreads * kCallsPerThread);
  std::printf("%d threads x %d calls: %d symbols, %d failures\n", kThreads, kCallsPerThread,
              symbols, failures);
}

}  // namespace
}  // namespace robustness
