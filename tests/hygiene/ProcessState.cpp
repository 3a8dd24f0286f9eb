/*
 * Turns process-wide state into named texts, compares two such sets, and diverts standard output
 * and error into files meanwhile. Observe fills one map entry per observation from small helpers
 * that only query, and Differences then compares two maps by name. CapturedStandardStreams
 * redirects on construction and restores in Release or, failing that, in its destructor. Its saved
 * duplicates are open descriptors themselves, so two observations compare fairly only if both are
 * taken while the capture is active, or both while it is not.
 */
#include "ProcessState.h"

#include <clocale>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#endif

namespace hygiene {
namespace {

// Reads to the end of the stream rather than by file size, since files under /proc report a size
// of 0. A file that cannot be opened gives an empty text.
std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

#if !defined(_WIN32)
std::string Hex(const void* pointer) {
  std::ostringstream text;
  text << pointer;
  return text.str();
}

// A line of /proc/self/status, e.g. "Umask:\t0022".
std::string StatusLine(const std::string& key) {
  std::istringstream status(ReadText("/proc/self/status"));
  for (std::string line; std::getline(status, line);) {
    // The colon makes the whole key match, and searching backwards from position 0 tests only the
    // start of the line.
    if (line.rfind(key + ":", 0) == 0) return line;
  }
  return "missing";
}

// Every open descriptor and what it refers to, but the one that lists them.
std::string Descriptors() {
  std::string all;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return "unreadable";
  const int own = dirfd(folder);
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
    // readlink writes no terminator: the zero fill and the byte held back end the string.
    char target[PATH_MAX] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) < 0) target[0] = '?';
    all += std::string(entry->d_name) + "->" + target + "\n";
  }
  closedir(folder);
  return all;
}

std::string Dispositions() {
  std::string all;
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    struct sigaction action {};
    // With no new action this only queries. It fails for signal numbers the C library keeps to
    // itself, which are left out.
    if (sigaction(signal, nullptr, &action) != 0) continue;
    std::string mask;
    for (int masked = 1; masked <= SIGRTMAX; ++masked)
      mask += sigismember(&action.sa_mask, masked) == 1 ? '1' : '0';
    // The default and ignore dispositions are pointer values too, so a change to or from them
    // shows in the same text as a change of handler.
    all += std::to_string(signal) + ": " + Hex(reinterpret_cast<const void*>(action.sa_handler)) +
           " flags " + std::to_string(action.sa_flags) + " mask " + mask + "\n";
  }
  return all;
}

std::string BlockedSignals() {
  sigset_t blocked;
  // With a null set nothing is blocked; the call only reads the mask, and only the calling
  // thread's.
  pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  std::string mask;
  for (int signal = 1; signal <= SIGRTMAX; ++signal)
    mask += sigismember(&blocked, signal) == 1 ? '1' : '0';
  return mask;
}

std::string Environment() {
  std::string all;
  for (char** entry = environ; *entry != nullptr; ++entry) all += std::string(*entry) + "\n";
  return all;
}

std::string CurrentFolder() {
  char folder[PATH_MAX];
  return getcwd(folder, sizeof folder) != nullptr ? folder : "unknown";
}
#else
std::string Narrow(const wchar_t* text, size_t units) {
  std::string out;
  for (size_t i = 0; i < units; ++i) out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  return out;
}

// Wine answers every GetProcessHandleCount with 0, so the count is given where the system keeps
// one, and the handles themselves are found by asking about every small handle value.
std::string HandleCount() {
  DWORD count = 0;
  if (!GetProcessHandleCount(GetCurrentProcess(), &count) || count == 0) return kNoHandleCount;
  return std::to_string(count);
}

std::string LiveHandles() {
  constexpr uintptr_t kHighestHandle = 0x4000;
  std::string all;
  // Handle values are multiples of four, so this asks about 4, 8, ... 0x3FFC; the query fails for
  // a value that is not open.
  for (uintptr_t value = 4; value < kHighestHandle; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
      all += std::to_string(value) + " ";
  }
  return all;
}

std::string EnvironmentBlock() {
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return "unavailable";
  // The block is a run of terminated strings closed by an empty one. For "A=1" and "B=2" the end
  // moves from 0 to 4 to 8 and stops there, so the copy keeps both terminators as separators.
  const wchar_t* end = block;
  while (*end != L'\0') end += wcslen(end) + 1;
  std::string all = Narrow(block, static_cast<size_t>(end - block));
  FreeEnvironmentStringsW(block);
  return all;
}

std::string CurrentFolder() {
  wchar_t folder[MAX_PATH * 4];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH * 4, folder);
  return Narrow(folder, length);
}
#endif

}  // namespace

ProcessState Observe() {
  ProcessState state;
  // A null locale queries without setting. The text is copied at once because a later setlocale
  // may overwrite it.
  state["C locale"] = std::setlocale(LC_ALL, nullptr);
  state["current folder"] = CurrentFolder();
#if defined(_WIN32)
  state["handle count"] = HandleCount();
  state["handles"] = LiveHandles();
  state["error mode"] = std::to_string(GetErrorMode());
  state["environment"] = EnvironmentBlock();
  state["thread locale"] = std::to_string(GetThreadLocale());
#else
  state["descriptors"] = Descriptors();
  state["blocked signals"] = BlockedSignals();
  state["signal actions"] = Dispositions();
  state["umask"] = StatusLine("Umask");
  state["threads"] = StatusLine("Threads");
  state["environment"] = Environment();
  // A null argument leaves the thread's locale in place and returns its handle, so what is
  // compared is which locale object is in use, not its contents.
  state["thread locale"] = Hex(uselocale(static_cast<locale_t>(nullptr)));
#endif
  return state;
}

std::vector<std::string> Differences(const ProcessState& before, const ProcessState& after) {
  std::vector<std::string> lines;
  // Walking only the earlier names suffices because Observe stores the same names on every call.
  for (const auto& [name, value] : before) {
    const auto found = after.find(name);
    const std::string now = found == after.end() ? "missing" : found->second;
    if (now != value) lines.push_back(name + " was:\n" + value + "\nand is now:\n" + now);
  }
  return lines;
}

CapturedStandardStreams::CapturedStandardStreams(const std::string& folder) {
  // Text still buffered from before the capture must reach the real streams, not the files.
  std::fflush(stdout);
  std::fflush(stderr);
  for (int stream = 0; stream < kStreams; ++stream) {
    const int descriptor = stream + 1;
    files_[stream] = folder + "/stream" + std::to_string(descriptor) + ".txt";
#if defined(_WIN32)
    const DWORD which = stream == 0 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    savedHandles_[stream] = GetStdHandle(which);
    saved_[stream] = _dup(descriptor);
    const int file = _open(files_[stream].c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                           _S_IREAD | _S_IWRITE);
    _dup2(file, descriptor);
    _close(file);
    // Code that writes through GetStdHandle bypasses the C runtime's descriptors, so the standard
    // handle must lead to the same file.
    SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)));
#else
    // The duplicate keeps the original stream open, as dup2 below closes the descriptor's own
    // reference to it.
    saved_[stream] = dup(descriptor);
    const int file = open(files_[stream].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(file, descriptor);
    close(file);
#endif
  }
}

CapturedStandardStreams::~CapturedStandardStreams() { Release(); }

// Only the first call returns the two texts; a later one returns an empty vector, so its result
// must not be indexed.
std::vector<std::string> CapturedStandardStreams::Release() {
  std::vector<std::string> received;
  if (released_) return received;
  released_ = true;
  // Flushed while the descriptors still lead to the files; after the restore, buffered text would
  // go to the real streams and be missing from the result.
  std::fflush(stdout);
  std::fflush(stderr);
  for (int stream = 0; stream < kStreams; ++stream) {
    const int descriptor = stream + 1;
#if defined(_WIN32)
    _dup2(saved_[stream], descriptor);
    _close(saved_[stream]);
    SetStdHandle(stream == 0 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, savedHandles_[stream]);
#else
    dup2(saved_[stream], descriptor);
    close(saved_[stream]);
#endif
    received.push_back(ReadText(files_[stream]));
    std::remove(files_[stream].c_str());
  }
  return received;
}

}  // namespace hygiene
