// The file copy of GenerateQRCode: a file is replaced only by a complete new one, devices and
// pipes are written directly, links are followed, and a file that cannot be written stays.
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AddinTest.h"
#if !defined(_WIN32)
#include "LeavingReader.h"
#endif
#include "ReadFile.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstdlib>
#include <optional>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#endif

namespace addin_test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be read shows as no bytes.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
  return ReadFile(path).value_or(std::vector<uint8_t>{});
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// What is in a folder: a temporary file left behind shows here.
std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// Longer than any PNG here, so that an overwrite in place would leave its tail behind.
const std::vector<uint8_t> kPrevious(20000, 'p');

class FileCopyTest : public HostTest {
 protected:
  // The PNG of text, written to the path set as FileName, if any.
  std::vector<uint8_t> Generate(const std::u16string& text) {
    const auto call = addin.GenerateQRCode(text, 1, 120);
    EXPECT_TRUE(call.ok);
    return TakePng(call);
  }
  std::vector<uint8_t> PngWithoutFile(const std::u16string& text) {
    hostsim::RecordingMemory ownMemory;
    hostsim::RecordingConnection ownConnection;
    hostsim::Component other(TheModule());
    other.Connect(ownConnection, ownMemory);
    const auto call = other.GenerateQRCode(text, 1, 120);
    return ownMemory.TakeBytes(call.result.Pointer(), call.result.Length());
  }

  const ScratchDirectory directory;
};

TEST_F(FileCopyTest, AnExistingFileIsReplacedWhole) {
  const auto path = directory / "qr.png";
  WriteBytes(path, kPrevious);
#if !defined(_WIN32)
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
  ASSERT_TRUE(addin.SetFileName(HostPath(path)));
  const auto png = Generate(u"replaced");
  EXPECT_EQ(ReadBytes(path), png);
  EXPECT_EQ(Entries(directory / ""), std::set<std::string>{"qr.png"});
#if !defined(_WIN32)
  EXPECT_EQ(fs::status(path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
}

// Several writers of one path: after each round the file is one writer's whole PNG, never a
// mixture of two (the PNGs differ in length, so an overwrite in place would leave a tail).
TEST_F(FileCopyTest, ConcurrentWritersLeaveOneWholeFile) {
  const auto path = directory / "shared.png";
  const std::u16string texts[] = {u"the first writer", u"the second writer, with a longer text"};
  const std::vector<uint8_t> pngs[] = {PngWithoutFile(texts[0]), PngWithoutFile(texts[1])};
  ASSERT_NE(pngs[0].size(), pngs[1].size());

  constexpr int kRounds = 40;
  constexpr int kCallsPerRound = 4;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 2; ++writer) {
      writers.emplace_back([&, writer] {
        hostsim::RecordingMemory ownMemory;
        hostsim::RecordingConnection ownConnection;
        hostsim::Component own(TheModule());
        own.Connect(ownConnection, ownMemory);
        own.SetFileName(HostPath(path));
        for (int call = 0; call < kCallsPerRound; ++call) {
          const auto result = own.GenerateQRCode(texts[writer], 1, 120);
          if (result.ok) ownMemory.TakeBytes(result.result.Pointer(), result.result.Length());
        }
      });
    }
    for (auto& writer : writers) writer.join();
    const auto file = ReadBytes(path);
    ASSERT_TRUE(file == pngs[0] || file == pngs[1])
        << "round " << round << ": " << file.size() << " bytes";
  }
  EXPECT_EQ(Entries(directory / ""), std::set<std::string>{"shared.png"});
}

#if defined(_WIN32)
// The folder ctest prepares outside wine (cmake/WineFileCopyScratch.cmake): a 64 KiB tmpfs at
// full\, also the drive whose letter is in the file drive, and a Unix link links\target.png to
// ..\real\target.png. Nothing when the tests run by hand, without ctest.
std::optional<fs::path> UnixScratch() {
  const char* folder = std::getenv("LUMVARO_FILE_COPY_SCRATCH");
  if (folder == nullptr) return std::nullopt;
  return fs::path(folder);
}

TEST_F(FileCopyTest, ANamedPipeReceivesTheBytes) {
  const std::wstring name =
      L"\\\\.\\pipe\\lumvaro-file-copy-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 1 << 16, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(addin.SetFileName(std::u16string(name.begin(), name.end())));
  std::vector<uint8_t> received;
  std::thread reader([&] {
    ConnectNamedPipe(pipe, nullptr);  // false with ERROR_PIPE_CONNECTED when the writer came first
    uint8_t buffer[4096];
    DWORD count = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0) {
      received.insert(received.end(), buffer, buffer + count);
    }
  });
  const auto png = Generate(u"through a named pipe");
  // A component that never opened the pipe would leave the reader waiting for a writer.
  const HANDLE late =
      CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (late != INVALID_HANDLE_VALUE) CloseHandle(late);
  reader.join();
  CloseHandle(pipe);
  EXPECT_EQ(received, png);
}

// A write that fails for want of space leaves the previous file byte for byte, creates no new one
// and leaves no temporary file; the PNG is still returned.
TEST_F(FileCopyTest, AFullDriveKeepsThePreviousFile) {
  const auto scratch = UnixScratch();
  if (!scratch) GTEST_SKIP() << "ctest mounts the full drive";
  // The tmpfs under a drive letter of its own, the way a user's full disk appears.
  const auto letter = ReadFile(*scratch / "drive");
  ASSERT_TRUE(letter && letter->size() == 1);
  const fs::path root = std::string{static_cast<char>(letter->front()), ':', '\\'};
  const auto existing = root / "existing.png";
  const auto fresh = root / "fresh.png";
  WriteBytes(existing, kPrevious);
  ASSERT_EQ(ReadBytes(existing), kPrevious);

  // Whatever is left is filled, to the last byte of the last page.
  {
    const HANDLE filler = CreateFileW((root / "filler").c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(filler, INVALID_HANDLE_VALUE);
    const std::vector<char> block(4096, 'f');
    DWORD written = 0;
    for (const DWORD size : {DWORD{4096}, DWORD{1}}) {
      while (WriteFile(filler, block.data(), size, &written, nullptr) && written == size) {
      }
    }
    const DWORD error = GetLastError();
    CloseHandle(filler);
    ASSERT_TRUE(error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) << "error " << error;
  }

  for (const auto& path : {existing, fresh}) {
    SCOPED_TRACE(path.string());
    ASSERT_TRUE(addin.SetFileName(HostPath(path)));
    EXPECT_FALSE(Generate(u"no room for this").empty());
  }
  EXPECT_EQ(ReadBytes(existing), kPrevious);
  EXPECT_EQ(Entries(root), (std::set<std::string>{"existing.png", "filler"}));
}

// The file behind a Unix symbolic link that wine shows as a plain file is replaced, call after
// call; the link stays, so the second call reaches the same file.
TEST_F(FileCopyTest, AUnixLinkIsFollowedAndStays) {
  const auto scratch = UnixScratch();
  if (!scratch) GTEST_SKIP() << "ctest makes the link";
  const auto target = *scratch / "real" / "target.png";
  WriteBytes(target, kPrevious);
  ASSERT_TRUE(addin.SetFileName(HostPath(*scratch / "links" / "target.png")));
  for (const char16_t* text : {u"through a Unix link", u"through the same link again"}) {
    SCOPED_TRACE(hostsim::ToUtf8(text));
    const auto png = Generate(text);
    EXPECT_EQ(ReadBytes(target), png);
  }
  EXPECT_EQ(Entries(*scratch / "real"), std::set<std::string>{"target.png"});
  EXPECT_EQ(Entries(*scratch / "links"), std::set<std::string>{"target.png"});
}

TEST_F(FileCopyTest, TheNullDeviceTakesTheBytes) {
  ASSERT_TRUE(addin.SetFileName(u"NUL"));
  EXPECT_FALSE(Generate(u"to nowhere").empty());
}
#endif

#if !defined(_WIN32)
// Devices take the bytes where they stand, and one that fails the write is not removed. As root,
// the component could replace or remove the system's own nodes, so it is given copies of them.
TEST_F(FileCopyTest, DevicesAreWrittenWhereTheyStand) {
  struct Device {
    const char* name;
    unsigned minor;
  } devices[] = {{"null", 3}, {"full", 7}};
  for (const Device& device : devices) {
    SCOPED_TRACE(device.name);
    fs::path path = fs::path("/dev") / device.name;
    if (geteuid() == 0) {
      path = directory / device.name;
      ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, device.minor)), 0);
    }
    ASSERT_TRUE(addin.SetFileName(HostPath(path)));
    EXPECT_FALSE(Generate(u"to a device").empty());
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status(path)));
  }
  if (geteuid() == 0) {
    EXPECT_EQ(Entries(directory / ""), (std::set<std::string>{"full", "null"}));
  }
}

TEST_F(FileCopyTest, APipeReceivesTheBytesAndStays) {
  const auto path = directory / "pipe";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Its read end is open before the call, so that the component's open does not wait; a PNG this
  // small fits in the pipe's buffer.
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(addin.SetFileName(HostPath(path)));
  const auto png = Generate(u"through a pipe");
  std::vector<uint8_t> received;
  uint8_t buffer[4096];
  for (ssize_t count; (count = read(reader, buffer, sizeof buffer)) > 0;) {
    received.insert(received.end(), buffer, buffer + count);
  }
  close(reader);
  EXPECT_EQ(received, png);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(path)));
  EXPECT_EQ(Entries(directory / ""), std::set<std::string>{"pipe"});
}

// Nobody reads the FIFO: the call must not wait for a reader. It returns the PNG as after any
// other copy that could not be made, and the FIFO stays. Run in a child with an alarm, so that a
// call that hangs fails the test instead of holding it.
TEST_F(FileCopyTest, APipeWithoutAReaderIsSkippedAtOnce) {
  const auto path = directory / "pipe";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  ASSERT_TRUE(addin.SetFileName(HostPath(path)));
  auto generate = [&] {
    alarm(20);
    const auto call = addin.GenerateQRCode(u"nobody reads this", 1, 120);
    std::_Exit(call.ok && call.result.Tag() == hostsim::HostValue::kBlob ? 0 : 1);
  };
  EXPECT_EXIT(generate(), testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(path)));
  EXPECT_EQ(Entries(directory / ""), std::set<std::string>{"pipe"});
}

// The reader takes a few bytes and goes away while the component is still writing: the write
// fails, the call returns its PNG, and no SIGPIPE reaches the host, whether the host left the
// signal's default action (which would end the process), installed a handler of its own, or
// already had a SIGPIPE of its own pending, which must still be pending afterwards.
TEST_F(FileCopyTest, AReaderThatLeavesEarlyEndsOnlyTheCopy) {
  enum class Host { kDefaultAction, kOwnHandler, kOwnSignalPending };
  const auto path = directory / "pipe";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  ASSERT_TRUE(addin.SetFileName(HostPath(path)));
  // Larger than two of the shrunken pipe buffers below, so the reader leaves mid-write.
  const std::u16string text(2000, u'x');
  static volatile sig_atomic_t handled = 0;
  auto generate = [&](Host host) {
    alarm(20);
    struct sigaction action {};
    action.sa_handler = host == Host::kOwnHandler ? +[](int) { handled = handled + 1; } : SIG_DFL;
    sigaction(SIGPIPE, &action, nullptr);
    if (host == Host::kOwnSignalPending) {
      sigset_t sigpipe;
      sigemptyset(&sigpipe);
      sigaddset(&sigpipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &sigpipe, nullptr);
      pthread_kill(pthread_self(), SIGPIPE);
    }
    hostsim::Invocation call;
    {
      const LeavingReader reader(path);
      if (!reader.Ready()) std::_Exit(10);
      call = addin.GenerateQRCode(text, 0, 8000);
    }
    if (!call.ok || call.result.Length() <= 2 * LeavingReader::kPipeBytes) std::_Exit(11);
    if (handled != 0) std::_Exit(12);
    if (host == Host::kOwnSignalPending) {
      sigset_t pending;
      if (sigpending(&pending) != 0 || sigismember(&pending, SIGPIPE) != 1) std::_Exit(13);
    }
    std::_Exit(0);
  };
  for (Host host : {Host::kDefaultAction, Host::kOwnHandler, Host::kOwnSignalPending}) {
    SCOPED_TRACE(static_cast<int>(host));
    EXPECT_EXIT(generate(host), testing::ExitedWithCode(0), "");
  }
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(path)));
}

// The file at the end of a chain of links (one relative, into another folder) is replaced; the
// links stay links.
TEST_F(FileCopyTest, LinksAreFollowedAndStay) {
  fs::create_directories(directory / "real");
  fs::create_directories(directory / "links");
  const auto target = directory / "real" / "target.png";
  WriteBytes(target, kPrevious);
  fs::create_symlink("../real/target.png", directory / "links" / "first");
  fs::create_symlink(directory / "links" / "first", directory / "links" / "second");

  ASSERT_TRUE(addin.SetFileName(HostPath(directory / "links" / "second")));
  const auto png = Generate(u"through two links");
  EXPECT_EQ(ReadBytes(target), png);
  EXPECT_EQ(fs::read_symlink(directory / "links" / "first"), "../real/target.png");
  EXPECT_EQ(fs::read_symlink(directory / "links" / "second"), directory / "links" / "first");
  EXPECT_EQ(Entries(directory / "real"), std::set<std::string>{"target.png"});
  EXPECT_EQ(Entries(directory / "links"), (std::set<std::string>{"first", "second"}));
}

// A write that fails part way (the process may not write files that large) leaves the previous
// file byte for byte, creates no new one and leaves no temporary file; the PNG is still returned.
TEST_F(FileCopyTest, AFailedWriteKeepsThePreviousFile) {
  const auto existing = directory / "existing.png";
  const auto fresh = directory / "fresh.png";
  WriteBytes(existing, kPrevious);
  auto writeWithLimit = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    bool returned = true;
    for (const auto& path : {existing, fresh}) {
      addin.SetFileName(HostPath(path));
      returned = addin.GenerateQRCode(u"too large to write", 1, 120).ok && returned;
    }
    std::_Exit(returned ? 0 : 1);
  };
  EXPECT_EXIT(writeWithLimit(), testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadBytes(existing), kPrevious);
  EXPECT_EQ(Entries(directory / ""), std::set<std::string>{"existing.png"});
}

// Without the privileges that pass over permissions: a file that may not be written is left
// alone even in a folder that takes new files; a writable file in a folder that takes none is
// overwritten where it stands.
TEST_F(FileCopyTest, PermissionsDecideWhatIsWritten) {
  struct Case {
    const char* what;
    mode_t file;
    mode_t folder;
    bool written;
  } cases[] = {
      {"read-only file", 0444, 0777, false},
      {"writable file, closed folder", 0666, 0555, true},
  };
  const std::u16string text = u"with permissions";
  const auto png = PngWithoutFile(text);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto folder = directory / c.what;
    const auto path = folder / "qr.png";
    fs::create_directories(folder);
    WriteBytes(path, kPrevious);
    ASSERT_EQ(chmod(path.c_str(), c.file), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folder), 0);
    ASSERT_TRUE(addin.SetFileName(HostPath(path)));
    auto writeUnprivileged = [&] {
      // As nobody, when run as root.
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(2);
      std::_Exit(addin.GenerateQRCode(text, 1, 120).ok ? 0 : 1);
    };
    EXPECT_EXIT(writeUnprivileged(), testing::ExitedWithCode(0), "");
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(ReadBytes(path), c.written ? png : kPrevious);
    EXPECT_EQ(Entries(folder), std::set<std::string>{"qr.png"});
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, c.file);
  }
}

// A privileged writer hands the new file to the previous file's owner.
TEST_F(FileCopyTest, TheReplacedFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only a privileged process can write another user's file";
  const auto path = directory / "owned.png";
  WriteBytes(path, kPrevious);
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(addin.SetFileName(HostPath(path)));
  const auto png = Generate(u"owned by nobody");
  EXPECT_EQ(ReadBytes(path), png);
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_gid, 65534u);
}
#else
TEST_F(FileCopyTest, AReadOnlyFileIsLeftAlone) {
  const auto path = directory / "qr.png";
  WriteBytes(path, kPrevious);
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(addin.SetFileName(HostPath(path)));
  EXPECT_FALSE(Generate(u"not written").empty());
  EXPECT_EQ(ReadBytes(path), kPrevious);
  EXPECT_EQ(Entries(directory / ""), std::set<std::string>{"qr.png"});
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}
#endif

}  // namespace
}  // namespace addin_test
