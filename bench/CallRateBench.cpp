// call_rate_bench: the component's wall time as a host that serves many users sees it. The
// module is loaded by its exports and GenerateQRCode called through its slots (the host
// simulator), each thread with its own object and host; the PNG block goes back to the host at
// once. Per workload of bench/Workloads.h (its text, level and pixels a module, as peer_bench):
// - minor page faults per call in steady state (getrusage of the calling thread, after a
//   warm-up), on the main thread and on a worker thread: what instruction counts cannot see,
//   memory that the C library gave back to the system and that the next call faults in again;
// - calls per second with 1, 2, ... threads (up to the processors, at least 2) calling at once,
//   each round's figure, and the minor page faults per call of the whole process meanwhile.
//
//   call_rate_bench [--seconds=S] [--rounds=N] [--threads=T] [W1 W2 W3 W4]
//
// S: seconds a measurement (default 1), N: rounds of the threaded runs (default 3), T: the most
// threads (default the processors, at least 2). Linux only (per-thread getrusage).
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "HostSimulator.h"
#include "Workloads.h"

namespace {

using Clock = std::chrono::steady_clock;

// Calls made before counting: the first ones bind symbols and grow the heap to its steady size.
constexpr int kWarmUpCalls = 20;

struct Options {
  double seconds = 1.0;
  int rounds = 3;
  int threads = std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
  std::vector<const workloads::Workload*> workloads;
};

long MinorFaults(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_minflt;
}

// One object with its own host, as each thread of a host holds one.
class Caller {
 public:
  explicit Caller(const hostsim::Module& module) : component_(module) {
    component_.Connect(connection_, memory_);
  }

  // One GenerateQRCode call; the side of its PNG, or 0 when it failed.
  uint32_t Call(std::u16string_view text, int32_t level, int32_t size) {
    const auto call = component_.GenerateQRCode(text, level, size);
    uint32_t side = 0;
    if (call.ok) {
      const auto png = static_cast<const uint8_t*>(call.result.Pointer());
      const auto dimensions = hostsim::PngDimensions({png, call.result.Length()});
      side = dimensions ? (*dimensions)[0] : 0;
      memory_.Discard(call.result.Pointer());
    }
    memory_.ForgetHistory();
    connection_.Clear();
    return side;
  }

 private:
  hostsim::RecordingMemory memory_;
  hostsim::RecordingConnection connection_;
  hostsim::Component component_;
};

// A workload's call: its text, level and the size that gives its pixels a module.
struct Work {
  std::u16string text;
  int32_t level = 0;
  int32_t size = 0;
};

// The symbol's width with its quiet zone is the smallest image the component makes of the text
// (one pixel a module); the workload's image is that width times its pixels a module.
Work Prepare(const hostsim::Module& module, const workloads::Workload& workload) {
  const auto text = workloads::ReadText(workload);
  if (!text)
    throw std::runtime_error("missing " + (workloads::TextFolder() / workload.file).string());
  Work work{hostsim::FromUtf8(*text), workload.level, 0};
  Caller caller(module);
  int32_t tooSmall = 0;  // the largest size known to be refused
  int32_t fits = 185;    // version 40's width, the largest
  if (caller.Call(work.text, work.level, fits) == 0) throw std::runtime_error("the call failed");
  while (fits - tooSmall > 1) {
    const int32_t middle = (tooSmall + fits) / 2;
    if (caller.Call(work.text, work.level, middle) == 0) {
      tooSmall = middle;
    } else {
      fits = middle;
    }
  }
  work.size = fits * workload.pixelsPerModule;
  if (caller.Call(work.text, work.level, work.size) != static_cast<uint32_t>(work.size)) {
    throw std::runtime_error("the image is not the workload's side");
  }
  return work;
}

// Steady-state minor page faults per call on the calling thread, over `seconds` of calls.
double FaultsPerCall(const hostsim::Module& module, const Work& work, double seconds) {
  Caller caller(module);
  for (int i = 0; i < kWarmUpCalls; ++i) caller.Call(work.text, work.level, work.size);
  const long before = MinorFaults(RUSAGE_THREAD);
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  long calls = 0;
  while (calls < kWarmUpCalls || Clock::now() < end) {
    caller.Call(work.text, work.level, work.size);
    ++calls;
  }
  return static_cast<double>(MinorFaults(RUSAGE_THREAD) - before) / static_cast<double>(calls);
}

struct Rate {
  double callsPerSecond = 0;
  double faultsPerCall = 0;
};

// `threads` threads, each with its own object, calling at once for `seconds`.
Rate CallsPerSecond(const hostsim::Module& module, const Work& work, int threads, double seconds) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  std::vector<long> calls(static_cast<size_t>(threads), 0);
  std::vector<std::string> failures(static_cast<size_t>(threads));
  std::vector<std::jthread> running;
  for (int thread = 0; thread < threads; ++thread) {
    running.emplace_back([&, thread] {
      try {
        Caller caller(module);
        for (int i = 0; i < kWarmUpCalls; ++i) caller.Call(work.text, work.level, work.size);
        ready.fetch_add(1);
        while (!go.load()) std::this_thread::yield();
        long made = 0;
        for (; !stop.load(std::memory_order_relaxed); ++made) {
          if (caller.Call(work.text, work.level, work.size) == 0)
            throw std::runtime_error("failed");
        }
        calls[static_cast<size_t>(thread)] = made;
      } catch (const std::exception& error) {
        failures[static_cast<size_t>(thread)] = error.what();
        ready.fetch_add(1);
      }
    });
  }
  while (ready.load() < threads) std::this_thread::yield();
  const long faultsBefore = MinorFaults(RUSAGE_SELF);
  const auto start = Clock::now();
  go.store(true);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop.store(true);
  running.clear();  // joins
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  const long faults = MinorFaults(RUSAGE_SELF) - faultsBefore;
  for (const auto& failure : failures) {
    if (!failure.empty()) throw std::runtime_error("a thread's call: " + failure);
  }
  long total = 0;
  for (const long made : calls) total += made;
  return {static_cast<double>(total) / elapsed.count(),
          total > 0 ? static_cast<double>(faults) / static_cast<double>(total) : 0};
}

// 12345.6 as "12,346".
std::string Grouped(double value) {
  std::string digits = std::to_string(static_cast<long long>(value + 0.5));
  for (auto at = static_cast<ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<size_t>(at), ",");
  }
  return digits;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&](std::string_view name) {
      return std::atof(arg.substr(name.size()).data());
    };
    if (arg.starts_with("--seconds=")) {
      options.seconds = value("--seconds=");
    } else if (arg.starts_with("--rounds=")) {
      options.rounds = static_cast<int>(value("--rounds="));
    } else if (arg.starts_with("--threads=")) {
      options.threads = static_cast<int>(value("--threads="));
    } else if (const auto* workload = workloads::Find(arg)) {
      options.workloads.push_back(workload);
    } else {
      return false;
    }
  }
  if (options.workloads.empty()) {
    for (const auto& workload : workloads::kWorkloads) options.workloads.push_back(&workload);
  }
  return options.seconds > 0 && options.rounds > 0 && options.threads > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs("usage: call_rate_bench [--seconds=S] [--rounds=N] [--threads=T] [W1 W2 W3 W4]\n",
               stderr);
    return 2;
  }
  try {
    const hostsim::Module module(hostsim::DefaultModulePath());
    std::printf(
        "%u processors; %.1f s a measurement; calls/s: each of %d rounds; faults: minor "
        "page faults per call\n",
        std::thread::hardware_concurrency(), options.seconds, options.rounds);
    for (const workloads::Workload* workload : options.workloads) {
      const Work work = Prepare(module, *workload);
      const double onMain = FaultsPerCall(module, work, options.seconds);
      double onWorker = 0;
      std::string failure;
      std::thread([&] {
        try {
          onWorker = FaultsPerCall(module, work, options.seconds);
        } catch (const std::exception& error) {
          failure = error.what();
        }
      }).join();
      if (!failure.empty()) throw std::runtime_error(failure);
      std::printf("%s %5d px: faults %.2f main thread, %.2f worker thread\n",
                  std::string(workload->name).c_str(), work.size, onMain, onWorker);
      for (int threads = 1; threads <= options.threads; ++threads) {
        std::string rates;
        double mostFaults = 0;
        for (int round = 0; round < options.rounds; ++round) {
          const Rate rate = CallsPerSecond(module, work, threads, options.seconds);
          rates += (round > 0 ? " " : "") + Grouped(rate.callsPerSecond);
          mostFaults = std::max(mostFaults, rate.faultsPerCall);
        }
        std::printf("   %d thread%s: %s calls/s (faults at most %.2f)\n", threads,
                    threads > 1 ? "s" : " ", rates.c_str(), mostFaults);
      }
      std::fflush(stdout);
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
    return 1;
  }
}
