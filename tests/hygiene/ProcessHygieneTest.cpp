// A component lives in its host's process: a thousand calls over every path (successes, each
// message in both languages, refused host memory, copies that fail, devices, pipes with and
// without a reader, a read-only target) leave nothing the host can observe changed, and write
// nothing to its standard streams.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ProcessState.h"
#include "addin/AddinTest.h"
#if !defined(_WIN32)
#include "addin/LeavingReader.h"
#endif

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace hygiene {
namespace {

namespace fs = std::filesystem;
using addin_test::HostPath;
using hostsim::HostValue;

constexpr int kRounds = 60;

// The host's own SIGPIPE handler, counting its calls; none may come from the component.
std::atomic<int> hostSigpipes{0};

struct Path {
  const char* what;
  std::function<void()> run;
};

class ProcessHygieneTest : public ::testing::Test {
 protected:
  ProcessHygieneTest() { addin.Connect(connection, memory); }
  // Windows will not remove a read-only file with its folder.
  ~ProcessHygieneTest() override {
    std::error_code ignored;
    fs::permissions(directory / "read-only.png", fs::perms::owner_write, fs::perm_options::add,
                    ignored);
  }

  // One GenerateQRCode call; the host takes the PNG, if any, out of its block.
  void Generate(const std::u16string& text, HostValue level, HostValue size) {
    const HostValue textValue = HostValue::Text(text.c_str());
    const auto call = addin.GenerateQRCode(textValue, level, size);
    if (call.ok && call.result.Tag() == HostValue::kBlob)
      memory.TakeBytes(call.result.Pointer(), call.result.Length());
  }
  void Generate(const std::u16string& text, int32_t size = 100) {
    Generate(text, HostValue::Integer(1), HostValue::Integer(size));
  }
  void GenerateInto(const fs::path& file, const std::u16string& text, int32_t size = 100) {
    addin.SetFileName(HostPath(file));
    Generate(text, size);
    addin.SetFileName(u"");
  }

  std::vector<Path> Paths();

  const addin_test::ScratchDirectory directory;
  hostsim::RecordingMemory memory;
  hostsim::RecordingConnection connection;
  hostsim::Component addin{addin_test::TheModule()};
};

#if !defined(_WIN32)
// A FIFO whose reader is open before the call and drains it afterwards (the PNG fits its buffer).
void ThroughReadPipe(const fs::path& fifo, const std::function<void()>& call) {
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  call();
  char buffer[4096];
  while (read(reader, buffer, sizeof buffer) > 0) {
  }
  close(reader);
}

#else
// A named pipe with its server's end open: the client's PNG fits the pipe's buffer, and the
// server reads it after the call. No thread of the test's own, whose start and end would change
// the handles it observes.
void ThroughReadPipe(const std::wstring& name, const std::function<void()>& call) {
  const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 1 << 16, 0, nullptr);
  call();
  char buffer[4096];
  DWORD count = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0) {
  }
  CloseHandle(pipe);
}
#endif

std::vector<Path> ProcessHygieneTest::Paths() {
  static const std::u16string tooLong(2954, u'a');
  const auto integer = [](int32_t value) { return HostValue::Integer(value); };
  std::vector<Path> paths = {
      {"success", [this] { Generate(u"Hello, world"); }},
      {"success, large", [this] { Generate(u"Привет, мир! Hello again", 1200); }},
      {"level range", [&] { Generate(u"A", integer(4), integer(100)); }},
      {"level type", [&] { Generate(u"A", HostValue::Text(u"0"), integer(100)); }},
      {"size range", [&] { Generate(u"A", integer(1), integer(0)); }},
      {"size type", [&] { Generate(u"A", integer(1), HostValue::NarrowText("100")); }},
      {"too long", [&] { Generate(tooLong, integer(0), integer(100)); }},
      {"too small", [&] { Generate(u"A", integer(0), integer(28)); }},
      {"in Russian",
       [&] {
         hostsim::ScopedMessageLanguage russian("ru_RU");
         Generate(u"A", integer(7), integer(100));
         Generate(tooLong, integer(0), integer(100));
       }},
      {"result memory refused",
       [this] {
         memory.RefuseNth(1);
         Generate(u"refused");
       }},
      {"name memory refused",
       [this] {
         memory.RefuseNth(1);
         if (char16_t* name = addin.MethodName(0, 0)) memory.TakeText(name);
       }},
      {"locale applied", [this] { addin.ApplyLocale(u"ru_RU.UTF-8"); }},
      {"copy to a missing folder",
       [this] { GenerateInto(directory / "missing" / "qr.png", u"no folder"); }},
      {"copy to a file", [this] { GenerateInto(directory / "qr.png", u"to a file"); }},
      {"copy to a read-only file",
       [this] { GenerateInto(directory / "read-only.png", u"read-only"); }},
  };
  std::ofstream(directory / "read-only.png") << "old";
  fs::permissions(directory / "read-only.png", fs::perms::owner_read);
#if !defined(_WIN32)
  const fs::path fifo = directory / "pipe";
  mkfifo(fifo.c_str(), 0600);
  paths.push_back({"pipe without a reader", [=, this] { GenerateInto(fifo, u"nobody reads"); }});
  paths.push_back({"pipe with a reader",
                   [=, this] { ThroughReadPipe(fifo, [&] { GenerateInto(fifo, u"read"); }); }});
  paths.push_back({"pipe whose reader leaves", [=, this] {
                     const addin_test::LeavingReader reader(fifo);
                     GenerateInto(fifo, std::u16string(2000, u'x'), 8000);
                   }});
  if (geteuid() == 0) {
    // A scratch copy of the null device: never the machine's own.
    const fs::path device = directory / "null";
    mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3));
    paths.push_back({"device", [=, this] { GenerateInto(device, u"to a device"); }});
  }
#else
  paths.push_back({"device", [this] { GenerateInto(u"NUL", u"to a device"); }});
  const std::wstring pipe =
      L"\\\\.\\pipe\\lumvaro-hygiene-" + std::to_wstring(GetCurrentProcessId());
  paths.push_back(
      {"pipe without a reader", [=, this] { GenerateInto(pipe + L"-none", u"nobody reads"); }});
  paths.push_back({"pipe with a reader",
                   [=, this] { ThroughReadPipe(pipe, [&] { GenerateInto(pipe, u"read"); }); }});
#endif
  return paths;
}

TEST_F(ProcessHygieneTest, AThousandCallsLeaveTheProcessAsTheyFoundIt) {
#if !defined(_WIN32)
  struct sigaction counting {};
  counting.sa_handler = [](int) { ++hostSigpipes; };
  ASSERT_EQ(sigaction(SIGPIPE, &counting, nullptr), 0);
#endif
  const std::vector<Path> paths = Paths();
  // Once each first: what a module does once per process (its string table, say) is allowed.
  for (const Path& path : paths) path.run();
  memory.RefuseNth(0);

  // Observed while the streams are captured, so that the capture's own descriptors and handles
  // are the same in both observations.
  CapturedStandardStreams streams(directory.Path().string());
  const ProcessState before = Observe();
  int calls = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (const Path& path : paths) {
      path.run();
      ++calls;
    }
  }
  const ProcessState after = Observe();
  const std::vector<std::string> written = streams.Release();

  std::cout << calls << " paths run over " << paths.size() << " kinds\n";
  for (const std::string& difference : Differences(before, after)) ADD_FAILURE() << difference;
  EXPECT_EQ(written[0], "") << "written to standard output";
  EXPECT_EQ(written[1], "") << "written to standard error";
  EXPECT_EQ(hostSigpipes.load(), 0) << "the host's SIGPIPE handler was called";
  for (const auto& fault : memory.Faults()) ADD_FAILURE() << fault;
  EXPECT_EQ(memory.Outstanding(), 0u);
#if defined(_WIN32)
  if (before.at("handle count") == kNoHandleCount)
    std::cout << "GetProcessHandleCount gives no count here: the live handles are compared\n";
#endif
}

}  // namespace
}  // namespace hygiene
