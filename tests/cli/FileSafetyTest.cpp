// lumvaro-qr leaves what --out names to the component: it never removes, replaces or truncates
// it, and reads the copy back only when it is a regular file.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "CliTest.h"
#include "ReadFile.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using cli_test::CliTest;
using cli_test::Contains;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The temporary stream closes at the end of the statement, so the text is in the file before the
// tool is started. Binary mode keeps line breaks as given on Windows.
void WriteBytes(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Both calls get past option parsing and fail in the making of the symbol, hence exit code 1 and
// not the 2 of a usage error. The smallest symbol is 21 modules wide, 29 with its quiet zone, so
// 10 pixels cannot give each module even one.
TEST_F(CliTest, AFailedCallKeepsTheExistingFile) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"text too long",
       {std::string(3000, 'a'), "--level", "H"},
       "Maximal string length exceeded!"},
      {"image too small", {"small", "--size", "10"}, "Destined place is too small!"},
  };
  const auto path = directory / "keep.png";
  const std::string previous = "the file that was there before";
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each case, so that damage done by one case cannot show up in the next.
    WriteBytes(path, previous);
    // The expected messages are English, so the language is fixed here and not left to the
    // machine's settings.
    c.args.insert(c.args.end(), {"--lang", "en", "--out", "keep.png"});
    const auto run = Run(c.args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    EXPECT_EQ(ReadFile(path), Bytes(previous));
  }
}

#if !defined(_WIN32)
// Names only, without descending into subfolders; the set makes the comparison independent of the
// order in which the system lists them.
std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST_F(CliTest, ALinkStaysALinkAndItsFileGetsThePng) {
  WriteBytes(directory / "target.png", "old");
  fs::create_symlink("target.png", directory / "link.png");
  const auto run = Run({"through a link", "--out", "link.png"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // symlink_status looks at the link itself, where status would follow it and report the target. A
  // tool that wrote a new file and renamed it over link.png would fail here, and read_symlink
  // below throws on anything but a link.
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(directory / "link.png")));
  EXPECT_EQ(fs::read_symlink(directory / "link.png"), "target.png");
  EXPECT_EQ(ReadFile(directory / "target.png"), PngOnStandardOutput({"through a link"}));
}

// A scratch copy of the null device: as root the tool could replace the machine's own.
TEST_F(CliTest, ADeviceNodeStaysAndIsNotReadBack) {
  if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  const auto path = directory / "null";
  ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  const auto run = Run({"to a device", "--out", "null"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "null is not a regular file: not read back")) << run.out;
  EXPECT_TRUE(fs::is_character_file(fs::symlink_status(path)));
  // A temporary or backup file left beside the node would show up as a second name.
  EXPECT_EQ(Entries(directory.Path()), std::set<std::string>{"null"});
}

TEST_F(CliTest, AFifoStaysAndGetsThePng) {
  const auto path = directory / "pipe";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Read end open before the call, so that the component's open finds a reader; a PNG this small
  // fits in the pipe's buffer.
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const auto run = Run({"through a pipe", "--out", "pipe"});
  std::vector<uint8_t> received;
  uint8_t buffer[4096];
  // The reader is non-blocking, so the loop cannot hang: read gives 0 once the pipe is empty with
  // no writer left, and -1 if a writer still holds it open. Either ends the loop.
  for (ssize_t count; (count = read(reader, buffer, sizeof buffer)) > 0;) {
    received.insert(received.end(), buffer, buffer + count);
  }
  close(reader);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "pipe is not a regular file: not read back")) << run.out;
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(path)));
  EXPECT_EQ(received, PngOnStandardOutput({"through a pipe"}));
  EXPECT_EQ(Entries(directory.Path()), std::set<std::string>{"pipe"});
}
#endif

}  // namespace
