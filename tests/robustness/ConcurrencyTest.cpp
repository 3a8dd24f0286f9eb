// Several objects on several threads at once, as when the host runs several sessions: successes
// and both pipeline failures mixed, messages in English on some threads and Russian on others,
// the module's locale changed under way. Every PNG decodes to its own call's text and is the
// content of its own object's file, every failure reports its own message in its own thread's
// language, and no host block is left behind. Under the thread sanitizer (linux-x64-tsan) a data
// race fails the test as well.
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ReadFile.h"
#include "addin/ExpectedMessages.h"
#include "addin/SymbolSamples.h"
#include "qr_reference/Decoders.h"
#include "robustness/RobustnessTest.h"

namespace robustness {
namespace {

using addin_test::kTooLong;
using addin_test::kTooSmall;
using addin_test::Message;
using hostsim::HostVariant;

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 64;

struct Outcome {
  std::vector<std::string> problems;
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

void RunThread(int thread, const std::filesystem::path& folder, std::latch& start,
               Outcome& outcome) {
  auto problem = [&](int call, const std::string& what) {
    outcome.problems.push_back("thread " + std::to_string(thread) + ", call " +
                               std::to_string(call) + ": " + what);
  };
  std::optional<hostsim::ScopedMessageLanguage> language;
  if (thread % 2 == 1) language.emplace("ru_RU");
  const bool russian = language.has_value() && language->Applied();

  hostsim::HostMemory memory;
  hostsim::HostConnection connection;
  hostsim::Component addin(TheModule());
  addin.Connect(connection, memory);
  // Two of every three objects keep a file copy.
  const auto copy = folder / ("thread-" + std::to_string(thread) + ".png");
  const bool withCopy = thread % 3 != 2;
  if (withCopy && !addin.SetFileName(HostPath(copy))) problem(-1, "FileName refused");

  start.arrive_and_wait();
  for (int call = 0; call < kCallsPerThread; ++call) {
    connection.Clear();
    if (call % 10 == 0) addin.ApplyLocale(thread % 2 == 1 ? u"ru_RU.UTF-8" : u"C");
    const int kind = (call + thread) % 4;
    if (kind <= 1) {
      const std::u16string text = TextOf(thread, call);
      const auto result = addin.GenerateQRCode(text, call % 4, 200 + call * 13 % 200);
      if (!result.ok || result.result.Tag() != HostVariant::kBlob) {
        problem(call, "no PNG");
        continue;
      }
      const auto png = memory.TakeBytes(result.result.Pointer(), result.result.Length());
      const addin_test::GreyImage image = addin_test::DecodePng(png);
      const std::string decoded =
          image.side == 0 ? "<not a PNG>"
                          : decoders::Zxing(image.pixels.data(), static_cast<int>(image.side));
      if (decoded != hostsim::ToUtf8(text)) problem(call, "decodes to " + decoded);
      if (withCopy && ReadFile(copy) != png) problem(call, "the file holds another PNG");
      ++outcome.symbols;
    } else {
      const bool tooLong = kind == 2;
      const Message& message = tooLong ? kTooLong : kTooSmall;
      // 1300 two-byte letters are more than level H holds; no symbol fits in 20 pixels.
      const auto result = tooLong ? addin.GenerateQRCode(std::u16string(1300, u'Ж'), 3, 400)
                                  : addin.GenerateQRCode(TextOf(thread, call), 0, 20);
      if (result.ok) problem(call, "a PNG where none fits");
      const auto reports = Descriptions(connection);
      const std::string expected = russian ? message.russian : message.english;
      if (reports != std::vector<std::string>{expected}) {
        problem(call, "reported " + (reports.empty() ? std::string("nothing") : reports[0]));
      }
      ++outcome.failures;
    }
  }
  if (memory.Outstanding() != 0) problem(-1, "host blocks left behind");
  for (const auto& fault : memory.Faults()) problem(-1, fault);
}

TEST(Concurrency, ObjectsOnSeveralThreadsKeepToThemselves) {
  const addin_test::ScratchDirectory folder;
  TheModule();
  std::latch start(kThreads);
  std::vector<Outcome> outcomes(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
      threads.emplace_back(RunThread, thread, std::cref(folder.Path()), std::ref(start),
                           std::ref(outcomes[thread]));
    }
  }
  int symbols = 0;
  int failures = 0;
  for (const Outcome& outcome : outcomes) {
    for (const auto& problem : outcome.problems) ADD_FAILURE() << problem;
    symbols += outcome.symbols;
    failures += outcome.failures;
  }
  EXPECT_EQ(symbols + failures, kThreads * kCallsPerThread);
  std::printf("%d threads x %d calls: %d symbols, %d failures\n", kThreads, kCallsPerThread,
              symbols, failures);
}

}  // namespace
}  // namespace robustness
