// Linux side of the operating-system layer.
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "os/Platform.h"
#include "os/Utf16.h"

// The module loads on systems with a C library as old as glibc 2.17. The headers of newer ones
// bind stat and fstat to versions that glibc 2.33 added, so the module asks the kernel itself, as
// those functions do: struct stat64 is the kernel's own layout on x86-64 and on i386, whose
// plain struct stat could not hold a large inode number.
#if defined(__x86_64__)
constexpr long kStatCall = SYS_stat;
constexpr long kFstatCall = SYS_fstat;
#elif defined(__i386__)
constexpr long kStatCall = SYS_stat64;
constexpr long kFstatCall = SYS_fstat64;
#else
#error "the kernel's stat calls are known for x86-64 and i386 only"
#endif

namespace os {
namespace {

using FileStatus = struct stat64;
int StatusOf(const char* path, FileStatus* status) {
  return static_cast<int>(syscall(kStatCall, path, status));
}
int StatusOf(int fd, FileStatus* status) {
  return static_cast<int>(syscall(kFstatCall, fd, status));
}

struct Message {
  uint16_t id;
  const char16_t* text;
};

constexpr Message kMessages[] = {
#define MESSAGE(id, text) {id, u"" text},
#include "resources/Messages.inc"
#undef MESSAGE
};

constexpr uint16_t kFirstBlock = 1;

// The same blocks a Windows string-table resource holds: 16 counted entries each.
std::vector<std::u16string> BuildStringBlocks() {
  uint16_t highest = 0;
  for (const Message& message : kMessages) {
    highest = std::max<uint16_t>(highest, static_cast<uint16_t>(message.id / 16 + 1));
  }
  std::vector<std::u16string> blocks(highest + 1);
  for (uint16_t block = kFirstBlock; block <= highest; ++block) {
    std::u16string data;
    for (int position = 0; position < 16; ++position) {
      const int id = (block - 1) * 16 + position;
      const char16_t* text = u"";
      for (const Message& message : kMessages) {
        if (message.id == id) text = message.text;
      }
      const std::u16string_view view(text);
      data.push_back(static_cast<char16_t>(view.size()));
      data.append(view);
    }
    // A block with no entry at all does not exist.
    if (data.size() > 16) blocks[block] = std::move(data);
  }
  return blocks;
}

// Closes its descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  bool Valid() const { return fd_ >= 0; }
  int Get() const { return fd_; }
  // Closes now; false when the close reports an error (a write that did not reach the file).
  bool Close() { return close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// The file a path names once the symbolic links in its last component are followed, so that
// replacing it leaves the links in place and pointing at the new file. A chain longer than the
// kernel follows is left as it is: opening it then fails as it would have.
std::string FollowLinks(std::string path) {
  constexpr int kMostLinks = 40;
  for (int link = 0; link < kMostLinks; ++link) {
    // readlink fails on anything but a symbolic link, and on a path that names nothing.
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size()) break;
    target.resize(static_cast<size_t>(length));
    if (target.front() != '/') target.insert(0, path.substr(0, path.rfind('/') + 1));
    path = std::move(target);
  }
  return path;
}

// A new, empty file beside target under a name no other writer uses, created as a plain open
// creates files (mode 0666 less the umask); -1 when the folder refuses it.
int CreateTemporaryBeside(const std::string& target, std::string& name) {
  static std::atomic<uint64_t> created{0};
  const std::string folder = target.substr(0, target.rfind('/') + 1);
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    name = folder + ".lumvaro-" + std::to_string(getpid()) + "-" +
           std::to_string(created.fetch_add(1)) + ".tmp";
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes the whole file under a temporary name and moves it over target only once it is
// complete: readers see the old file or the new one, and a failed write leaves the old one
// whole. The new file takes the previous one's owner and permission bits where allowed. On
// failure only the temporary file is removed; errno says why.
bool ReplaceWithNewFile(const std::string& target, const FileStatus* previous, const uint8_t* data,
                        size_t size) {
  std::string temporary;
  FileDescriptor file(CreateTemporaryBeside(target, temporary));
  if (!file.Valid()) return false;
  if (previous != nullptr) {
    // Best effort: only a privileged writer can hand the file to another owner.
    if (fchown(file.Get(), previous->st_uid, previous->st_gid) != 0) {
    }
    fchmod(file.Get(), previous->st_mode & 0777);
  }
  bool complete = WriteAll(file.Get(), data, size);
  complete = file.Close() && complete;
  if (complete && rename(temporary.c_str(), target.c_str()) == 0) return true;
  const int error = errno;
  unlink(temporary.c_str());
  errno = error;
  return false;
}

// Keeps a write to a pipe whose reader has gone from ending the host with SIGPIPE: the signal is
// blocked on the calling thread alone, and one that a write raised is taken before the mask is
// restored, so the write simply fails with EPIPE. A SIGPIPE that was already
// pending for the host stays pending; dispositions and handlers are never touched. glibc's
// sigprocmask sets the calling thread's mask, as pthread_sigmask does, and unlike it has been in
// the C library itself from the start (pthread_sigmask was in libpthread before glibc 2.32).
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigemptyset(&sigpipe_);
    sigaddset(&sigpipe_, SIGPIPE);
    sigset_t pending;
    alreadyPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    sigprocmask(SIG_BLOCK, &sigpipe_, &previous_);
  }
  ~SigpipeBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

  // After a write failed with EPIPE: takes the signal it raised, unless the host had one pending.
  void TakeRaised() {
    if (alreadyPending_) return;
    const timespec noWait{0, 0};
    while (sigtimedwait(&sigpipe_, nullptr, &noWait) < 0 && errno == EINTR) {
    }
  }
  SigpipeBlocked(const SigpipeBlocked&) = delete;
  SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

 private:
  sigset_t sigpipe_;
  sigset_t previous_;
  bool alreadyPending_;
};

// A plain overwrite of something that exists; never removed, whatever happens. The open does not
// wait: a FIFO that nobody reads refuses it (ENXIO) instead of holding the host's thread. Once
// open, the writes block as usual, so a slow reader gets every byte. (FIONBIO clears the flag
// for any kind of file, and needs no fcntl, whose i386 symbol glibc 2.28 renewed.)
bool WriteInPlace(const std::string& target, const uint8_t* data, size_t size) {
  FileDescriptor file(open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.Valid()) return false;
  int nonBlocking = 0;
  if (ioctl(file.Get(), FIONBIO, &nonBlocking) != 0) return false;
  bool complete;
  {
    SigpipeBlocked quiet;
    complete = WriteAll(file.Get(), data, size);
    if (!complete && errno == EPIPE) quiet.TakeRaised();
  }
  return file.Close() && complete;
}

bool LanguageIsRussian(const char* name) {
  return name != nullptr && std::strncmp(name, "ru", 2) == 0 &&
         (name[2] == '\0' || name[2] == '_' || name[2] == '.' || name[2] == '@');
}

}  // namespace

StringBlock LoadStringBlock(uint16_t blockNumber) {
  static const std::vector<std::u16string> blocks = BuildStringBlocks();
  if (blockNumber < kFirstBlock || blockNumber >= blocks.size() || blocks[blockNumber].empty()) {
    return {};
  }
  const std::u16string& block = blocks[blockNumber];
  return {block.data(), block.size() * sizeof(char16_t)};
}

bool ThreadLanguageIsRussian() {
  const locale_t threadLocale = uselocale(static_cast<locale_t>(nullptr));
  if (threadLocale != LC_GLOBAL_LOCALE) {
    return LanguageIsRussian(nl_langinfo_l(NL_LOCALE_NAME(LC_MESSAGES), threadLocale));
  }
  return LanguageIsRussian(setlocale(LC_MESSAGES, nullptr));
}

bool Utf16ToUtf8(std::u16string_view text, std::string& utf8) {
  AppendUtf8(text, utf8, kReplaceUnpaired);
  return true;
}

bool WriteWholeFile(std::u16string_view path, const uint8_t* data, size_t size) {
  std::string narrowPath;
  // A path with an unpaired surrogate names no file: never write to a substitute.
  if (path.empty() || !AppendUtf8(path, narrowPath, kRejectUnpaired)) return false;
  const std::string target = FollowLinks(std::move(narrowPath));

  FileStatus existing;
  if (StatusOf(target.c_str(), &existing) != 0) {
    return errno == ENOENT && ReplaceWithNewFile(target, nullptr, data, size);
  }
  // Devices and FIFOs take the bytes as they come and are never replaced; a folder fails to open.
  if (!S_ISREG(existing.st_mode)) return WriteInPlace(target, data, size);
  {
    // Only a file that could be opened for writing is replaced: a read-only one stays as it is.
    const FileDescriptor probe(open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!probe.Valid() || StatusOf(probe.Get(), &existing) != 0) return false;
  }
  if (ReplaceWithNewFile(target, &existing, data, size)) return true;
  // The folder takes no new file, or lets only the owner replace this one: the file itself is
  // writable, so it is overwritten where it stands, as before.
  if (errno == EACCES || errno == EPERM) return WriteInPlace(target, data, size);
  return false;
}

}  // namespace os
