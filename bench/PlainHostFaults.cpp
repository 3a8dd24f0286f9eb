// plain_host_faults: minor page faults per GenerateQRCode call as a host written in plain C sees
// them. Such a host's memory manager is malloc and free, and between two calls it holds nothing of
// its own on the heap: the heap's top is the component's, and whatever the C library gives back to
// the system when a call ends, the next call faults in again. call_rate_bench cannot see that,
// because the host simulator's own blocks lie above the component's in its heap.
//
// The module is loaded by its exports and called through its slots by number (hostsim's Module,
// Component and slot tables); the host's two objects are plain records with their function tables,
// the text is a static array, and the PNG block goes back to free at once. For each text, level
// and pixels a module, the calls are made on the main thread and on a worker thread; after a
// warm-up, the thread's own minor faults (getrusage RUSAGE_THREAD) are counted over the calls.
// Each measure runs in a child process of its own, so that none inherits the heap an earlier,
// larger image left behind (the C library's trim and mapping thresholds move with what it sees).
//
//   plain_host_faults [--calls=N] [--warm-up=N] [--all] [--modules=A-B] [--host-used=N,...]
//                     [TEXT.txt ...]
//
// Texts default to the workloads' (w1.txt w2.txt w3.txt in the benchmark texts' folder); every
// level, A to B pixels a module (default 1-40; --modules=20 for one size). Prints the calls with
// faults (every call with --all) and a summary per text and level. Linux only (per-thread
// getrusage).
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "Convention.h"
#include "HostText.h"
#include "HostValue.h"
#include "Module.h"
#include "Slots.h"
#include "Workloads.h"

namespace {

constexpr size_t kMostTextUnits = 8192;  // more than any symbol holds
constexpr int kLevels = 4;
constexpr char kLevelNames[] = "LMQH";

// The host's memory manager: malloc and free, nothing recorded.
bool AllocateBlock(void*, void** block, uint32_t size) {
  *block = std::malloc(size == 0 ? 1 : size);
  return *block != nullptr;
}
void ReleaseBlock(void*, void** block) {
  std::free(*block);
  *block = nullptr;
}
bool ReportError(void*, uint16_t, const char16_t*, const char16_t*, int32_t) { return true; }
void Destroyed(void*, unsigned int) {}

const auto kMemoryTable = hostsim::HostTable(
    hostsim::Slot(&Destroyed), hostsim::Slot(&AllocateBlock), hostsim::Slot(&ReleaseBlock));
const auto kConnectionTable =
    hostsim::HostTable(hostsim::Slot(&Destroyed), hostsim::Slot(&ReportError));

struct Settings {
  int calls = 30;
  int warmUp = 10;
  int fewestModules = 1;
  int mostModules = 40;
  bool all = false;
  // The heaps the host brings to its first call: what it took and gave back before, in bytes. The
  // C library's trim decisions depend on the free space at the heap's top, so a call that is safe
  // on one host's heap may not be on another's.
  std::vector<size_t> hostUsed = {0};
};

// One text as the host holds it: a static array, converted once before any call.
struct Text {
  const char* name = nullptr;
  char16_t units[kMostTextUnits + 1] = {};
};

struct Measure {
  const hostsim::Module* module;
  const Settings* settings;
  const char16_t* text;
  int32_t level;
  int32_t size;
  size_t hostUsed;  // bytes the host took and gave back before its first call
  double faultsPerCall;
  bool failed;
};

int32_t SymbolWidth(const hostsim::Module& module, const char16_t* text, int32_t level);

// Finds the symbol's width instead (in size, 0 when the text does not fit): probed in a child
// process too, so that the measures' heap has not seen the probes.
void* ProbeWidth(void* context) {
  auto& measure = *static_cast<Measure*>(context);
  try {
    measure.size = SymbolWidth(*measure.module, measure.text, measure.level);
  } catch (const std::exception&) {
    measure.failed = true;
  }
  return nullptr;
}

long ThreadMinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// One call: its result block goes back to free at once. True when the call made a PNG.
bool CallOnce(hostsim::Component& component, const char16_t* text, int32_t level, int32_t size) {
  std::array<hostsim::HostValue, 3> args = {hostsim::HostValue::Text(text),
                                            hostsim::HostValue::Integer(level),
                                            hostsim::HostValue::Integer(size)};
  hostsim::HostValue result;
  const bool ok = component.InvokeFunction(0, &result, args.data(), 3);
  void* block = result.Pointer();
  const bool made = ok && result.Tag() == hostsim::HostValue::kBlob && block != nullptr;
  if (block != nullptr) std::free(block);
  return made;
}

// The calling thread's minor faults per call over settings.calls calls, after the warm-up. The
// component object is made for the measure and destroyed after it, as a host's would be per user.
void* RunMeasure(void* context) {
  auto& measure = *static_cast<Measure*>(context);
  // A hole of hostUsed bytes low in the heap, where the calls' blocks may fit or not: the host took
  // it at start-up and gave it back, and a small record of the same start-up, taken after it,
  // keeps it from joining the heap's top.
  void* volatile startUp = measure.hostUsed > 0 ? std::malloc(measure.hostUsed) : nullptr;
  void* volatile record = measure.hostUsed > 0 ? std::malloc(16) : nullptr;
  std::free(startUp);
  try {
    hostsim::RawHostObject memory{kMemoryTable.data(), nullptr};
    hostsim::RawHostObject connection{kConnectionTable.data(), nullptr};
    hostsim::Component component(*measure.module);
    component.AcceptConnection(&connection);
    component.AcceptMemoryManager(&memory);
    bool made = true;
    for (int i = 0; i < measure.settings->warmUp; ++i)
      made &= CallOnce(component, measure.text, measure.level, measure.size);
    const long before = ThreadMinorFaults();
    for (int i = 0; i < measure.settings->calls; ++i)
      made &= CallOnce(component, measure.text, measure.level, measure.size);
    const long faults = ThreadMinorFaults() - before;
    measure.faultsPerCall = static_cast<double>(faults) / measure.settings->calls;
    measure.failed = !made;
  } catch (const std::exception&) {
    measure.failed = true;
  }
  std::free(record);
  return nullptr;
}

// The symbol's width with its quiet zone: the smallest size the component accepts for the text.
int32_t SymbolWidth(const hostsim::Module& module, const char16_t* text, int32_t level) {
  hostsim::RawHostObject memory{kMemoryTable.data(), nullptr};
  hostsim::RawHostObject connection{kConnectionTable.data(), nullptr};
  hostsim::Component component(module);
  component.AcceptConnection(&connection);
  component.AcceptMemoryManager(&memory);
  int32_t tooSmall = 0;
  int32_t fits = 185;  // version 40 with its quiet zone
  if (!CallOnce(component, text, level, fits)) return 0;
  while (fits - tooSmall > 1) {
    const int32_t middle = (tooSmall + fits) / 2;
    (CallOnce(component, text, level, middle) ? fits : tooSmall) = middle;
  }
  return fits;
}

// Runs the measure (or the probe) in a child process of its own, on its main thread or on a worker
// thread: every measure starts from the same heap, the one this process has before its first
// measure, as a host's first user would. False when the child could not be made or did not report.
bool RunApart(void* (*run)(void*), Measure& measure, bool onWorker) {
  int channel[2];
  if (pipe(channel) != 0) return false;
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(channel[0]);
    if (onWorker) {
      pthread_t worker;
      if (pthread_create(&worker, nullptr, run, &measure) != 0) _exit(1);
      pthread_join(worker, nullptr);
    } else {
      run(&measure);
    }
    const bool written = write(channel[1], &measure, sizeof measure) == sizeof measure;
    _exit(written ? 0 : 1);
  }
  close(channel[1]);
  const bool read = ::read(channel[0], &measure, sizeof measure) == sizeof measure;
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads the file and converts it from UTF-8, on the heap and given back, before the module is
// loaded: what is left in the heap decides where the calls' blocks fall, so each text is measured
// in a process of its own that has read that text only (see main).
bool ReadTextFile(const char* name, Text& text) {
  char path[4096];
  const bool bare = std::strchr(name, '/') == nullptr;
  std::snprintf(path, sizeof path, "%s%s%s", bare ? workloads::TextFolder().c_str() : "",
                bare ? "/" : "", name);
  const auto bytes = workloads::ReadText(path);
  if (!bytes) return false;
  const std::u16string units = hostsim::FromUtf8(*bytes);
  if (units.size() > kMostTextUnits) return false;
  std::memcpy(text.units, units.data(), units.size() * sizeof(char16_t));
  text.units[units.size()] = u'\0';
  text.name = name;
  return true;
}

bool ParseSettings(int argc, char** argv, Settings& settings, int& firstText) {
  firstText = argc;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strncmp(arg, "--calls=", 8) == 0) {
      settings.calls = std::atoi(arg + 8);
    } else if (std::strncmp(arg, "--warm-up=", 10) == 0) {
      settings.warmUp = std::atoi(arg + 10);
    } else if (std::strncmp(arg, "--modules=", 10) == 0) {
      char* end = nullptr;
      settings.fewestModules = static_cast<int>(std::strtol(arg + 10, &end, 10));
      settings.mostModules = *end == '-' ? std::atoi(end + 1) : settings.fewestModules;
    } else if (std::strncmp(arg, "--host-used=", 12) == 0) {
      settings.hostUsed.clear();
      for (const char* at = arg + 12; *at != '\0';) {
        char* end = nullptr;
        settings.hostUsed.push_back(std::strtoul(at, &end, 10));
        at = *end == ',' ? end + 1 : end;
        if (end == at && *at != '\0') return false;
      }
    } else if (std::strcmp(arg, "--all") == 0) {
      settings.all = true;
    } else if (arg[0] == '-') {
      return false;
    } else {
      firstText = i;
      break;
    }
  }
  return settings.calls > 0 && settings.warmUp >= 0 && settings.fewestModules > 0 &&
         settings.mostModules >= settings.fewestModules;
}

Text texts[1];

}  // namespace

// Measures one text, every level and size, in this process; returns the measures with faults, or
// -1 when a call failed.
long MeasureText(const char* name, const Settings& settings) {
  Text& text = texts[0];
  if (!ReadTextFile(name, text)) {
    std::fprintf(stderr, "cannot read %s\n", name);
    return -1;
  }
  const hostsim::Module module(hostsim::DefaultModulePath());
  long calls = 0;
  long withFaults = 0;
  for (int32_t level = 0; level < kLevels; ++level) {
    Measure probe{&module, &settings, text.units, level, 0, 0, 0, false};
    if (!RunApart(ProbeWidth, probe, false) || probe.failed) {
      std::fprintf(stderr, "%s %c: the call failed\n", text.name, kLevelNames[level]);
      return -1;
    }
    const int32_t width = probe.size;
    if (width == 0) continue;  // the text does not fit at this level
    double most[2] = {0, 0};
    int faulty = 0;
    for (int modules = settings.fewestModules; modules <= settings.mostModules; ++modules) {
      Measure onMain{&module, &settings, text.units, level, width * modules, 0, 0, false};
      Measure onWorker = onMain;
      for (const size_t hostUsed : settings.hostUsed) {
        Measure main = onMain;
        Measure worker = onMain;
        main.hostUsed = worker.hostUsed = hostUsed;
        if (!RunApart(RunMeasure, main, false) || !RunApart(RunMeasure, worker, true) ||
            main.failed || worker.failed) {
          std::fprintf(stderr, "%s %c %d px: the call failed\n", text.name, kLevelNames[level],
                       onMain.size);
          return -1;
        }
        onMain.faultsPerCall = std::max(onMain.faultsPerCall, main.faultsPerCall);
        onWorker.faultsPerCall = std::max(onWorker.faultsPerCall, worker.faultsPerCall);
      }
      calls += 2;
      const bool faults = onMain.faultsPerCall > 0 || onWorker.faultsPerCall > 0;
      withFaults += (onMain.faultsPerCall > 0) + (onWorker.faultsPerCall > 0);
      faulty += faults;
      for (int i = 0; i < 2; ++i) {
        const double value = (i == 0 ? onMain : onWorker).faultsPerCall;
        if (value > most[i]) most[i] = value;
      }
      if (faults || settings.all) {
        std::printf("  %s %c %2d px/module (%5d px): %.2f main thread, %.2f worker\n", text.name,
                    kLevelNames[level], modules, onMain.size, onMain.faultsPerCall,
                    onWorker.faultsPerCall);
      }
    }
    std::printf("%s %c %d-%d px/module: %d sizes with faults; most %.2f main thread, %.2f worker\n",
                text.name, kLevelNames[level], settings.fewestModules, settings.mostModules, faulty,
                most[0], most[1]);
    std::fflush(stdout);
  }
  std::printf("%s: %ld measures, %ld with faults\n", name, calls, withFaults);
  return withFaults;
}

int main(int argc, char** argv) {
  Settings settings;
  int firstText = argc;
  if (!ParseSettings(argc, argv, settings, firstText)) {
    std::fputs(
        "usage: plain_host_faults [--calls=N] [--warm-up=N] [--all] [--modules=A-B] "
        "[--host-used=N,...] [TEXT.txt ...]\n",
        stderr);
    return 2;
  }
  static const char* const kDefaultTexts[] = {"w1.txt", "w2.txt", "w3.txt"};
  const bool given = firstText < argc;
  const int wanted = given ? argc - firstText : 3;
  std::printf("minor page faults per call, steady state (%d warm-up calls, then %d counted)\n",
              settings.warmUp, settings.calls);
  bool faults = false;
  for (int i = 0; i < wanted; ++i) {
    const char* name = given ? argv[firstText + i] : kDefaultTexts[i];
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
      long withFaults = -1;
      try {
        withFaults = MeasureText(name, settings);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
      }
      std::fflush(stdout);
      _exit(withFaults < 0 ? 1 : withFaults == 0 ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3)) return 1;
    faults |= WEXITSTATUS(status) == 3;
  }
  return faults ? 3 : 0;
}
