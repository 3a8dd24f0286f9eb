// Runs lumvaro-qr (the one beside the test program) as a user's shell would, with pipes on its
// three standard streams that the test fills and drains, or a pseudo-terminal as its output.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "HostSimulator.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace cli_test {

struct ToolCall {
  std::vector<std::string> args;  // UTF-8
  std::string input;              // standard input's bytes
  std::filesystem::path folder;   // the working folder
  bool outputToTerminal = false;  // standard output a pseudo-terminal (not on Windows)
};

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;

  std::vector<uint8_t> OutBytes() const { return {out.begin(), out.end()}; }
};

#if defined(_WIN32)

inline std::filesystem::path ToolPath() {
  std::wstring buffer(32768, L'\0');
  buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
  return std::filesystem::path(buffer).parent_path() / "lumvaro-qr.exe";
}

// One argument as the C runtime's command-line parser will split it back out.
inline std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    quoted.push_back(c);
    backslashes = 0;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

class Handle {
 public:
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  HANDLE* Out() { return &handle_; }
  HANDLE Get() const { return handle_; }
  void Close() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

inline std::string Drain(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  return bytes;
}

inline ToolRun RunTool(const ToolCall& call) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  Handle inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(inRead.Out(), inWrite.Out(), &inherited, 0) ||
      !CreatePipe(outRead.Out(), outWrite.Out(), &inherited, 0) ||
      !CreatePipe(errRead.Out(), errWrite.Out(), &inherited, 0)) {
    return {};
  }
  // The test's own ends stay out of the child, or the pipes would never close.
  for (HANDLE own : {inWrite.Get(), outRead.Get(), errRead.Get()}) {
    SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
  }
  const std::wstring tool = ToolPath().wstring();
  std::wstring commandLine = Quoted(tool);
  for (const auto& arg : call.args) {
    const std::u16string wide = hostsim::FromUtf8(arg);
    commandLine += L" " + Quoted(std::wstring(wide.begin(), wide.end()));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead.Get();
  startup.hStdOutput = outWrite.Get();
  startup.hStdError = errWrite.Get();
  PROCESS_INFORMATION process{};
  const std::wstring folder = call.folder.wstring();
  if (!CreateProcessW(tool.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
    return {};
  }
  inRead.Close();
  outWrite.Close();
  errWrite.Close();
  ToolRun run;
  std::thread writer([&] {
    DWORD written = 0;
    for (size_t at = 0; at < call.input.size(); at += written) {
      if (!WriteFile(inWrite.Get(), call.input.data() + at,
                     static_cast<DWORD>(call.input.size() - at), &written, nullptr)) {
        break;
      }
    }
    inWrite.Close();
  });
  std::thread errors([&] { run.err = Drain(errRead.Get()); });
  run.out = Drain(outRead.Get());
  writer.join();
  errors.join();
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  run.exitCode = static_cast<int>(code);
  return run;
}

#else

inline std::filesystem::path ToolPath() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lumvaro-qr";
}

class Descriptor {
 public:
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }
  int Get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Pipe() {
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) == 0) {
      read.Reset(ends[0]);
      write.Reset(ends[1]);
    }
  }
  Descriptor read;
  Descriptor write;
};

// Reads until the other side is gone (a pseudo-terminal's master then fails with EIO).
inline std::string Drain(int fd) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

inline ToolRun RunTool(const ToolCall& call) {
  // A tool that does not read its input closes the pipe: the test sees a short write, not a
  // signal.
  signal(SIGPIPE, SIG_IGN);
  Pipe in, out, err;
  Descriptor terminal;
  std::string terminalName;
  if (call.outputToTerminal) {
    terminal.Reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (terminal.Get() < 0 || grantpt(terminal.Get()) != 0 || unlockpt(terminal.Get()) != 0) {
      return {};
    }
    terminalName = ptsname(terminal.Get());
  }
  // In a cross build the tool is a program of another architecture: it is started through the
  // emulator that runs these tests (LUMVARO_TOOL_EMULATOR, a full path), so that the machine
  // needs no binfmt_misc handler for it, as in a container.
  std::vector<std::string> argStrings;
  if (const char* emulator = std::getenv("LUMVARO_TOOL_EMULATOR"); emulator && *emulator) {
    argStrings.emplace_back(emulator);
  }
  argStrings.push_back(ToolPath().string());
  argStrings.insert(argStrings.end(), call.args.begin(), call.args.end());
  std::vector<char*> argv;
  for (auto& arg : argStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string folder = call.folder.string();

  const pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    const int output =
        call.outputToTerminal ? open(terminalName.c_str(), O_RDWR | O_NOCTTY) : out.write.Get();
    if ((!folder.empty() && chdir(folder.c_str()) != 0) || output < 0 ||
        dup2(in.read.Get(), 0) < 0 || dup2(output, 1) < 0 || dup2(err.write.Get(), 2) < 0) {
      _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  in.read.Close();
  out.write.Close();
  err.write.Close();
  ToolRun run;
  std::thread writer([&] {
    for (size_t at = 0; at < call.input.size();) {
      const ssize_t written = write(in.write.Get(), call.input.data() + at, call.input.size() - at);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      at += static_cast<size_t>(written);
    }
    in.write.Close();
  });
  std::thread errors([&] { run.err = Drain(err.read.Get()); });
  run.out = Drain(call.outputToTerminal ? terminal.Get() : out.read.Get());
  writer.join();
  errors.join();
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

#endif

// The lines of a text, without their line ends (\n, or \r\n from a Windows program).
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace cli_test
