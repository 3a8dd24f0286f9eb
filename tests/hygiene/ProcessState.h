// What a host process can observe of itself and that a component it calls must leave as it found
// it: descriptors or handles, signals, umask, folder, environment, locales, threads.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace hygiene {

// Each observation as named text, so that a difference reads as what changed.
using ProcessState = std::map<std::string, std::string>;

ProcessState Observe();

// The handle count where the system has none to give (wine).
inline constexpr char kNoHandleCount[] = "not kept by this system";

// One line per observation that differs: its name, then before and after.
std::vector<std::string> Differences(const ProcessState& before, const ProcessState& after);

// Points the process's standard output and error at files for as long as it lives (the C
// runtime's descriptors and, on Windows, the standard handles too) and then gives back what was
// written to them.
class CapturedStandardStreams {
 public:
  explicit CapturedStandardStreams(const std::string& folder);
  ~CapturedStandardStreams();
  CapturedStandardStreams(const CapturedStandardStreams&) = delete;
  CapturedStandardStreams& operator=(const CapturedStandardStreams&) = delete;

  // Restores the streams and returns what each received, output then error.
  std::vector<std::string> Release();

 private:
  static constexpr int kStreams = 2;  // descriptors 1 and 2
  std::string files_[kStreams];
  int saved_[kStreams] = {-1, -1};
  void* savedHandles_[kStreams] = {nullptr, nullptr};
  bool released_ = false;
};

}  // namespace hygiene
