// lumvaro-soak: a long run of mixed calls in one process, as a host application that stays open
// for days makes them: texts of every length and alphabet, every level, many sizes, file copies,
// and the failures (wrong arguments, texts too long, images too small, refused host memory) in
// between. Objects are replaced every few hundred calls. Every result is checked as it comes.
// At the end no host block may be outstanding, and neither resident memory nor the heap in use
// may have grown beyond a margin since the warm-up.
//
//   lumvaro-soak [--calls N] [--margin-kib K] [--module PATH] [--seed S]
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "HostSimulator.h"
#include "support/ComponentFacts.h"

namespace {

using hostsim::HostValue;

constexpr long kObjectLifetime = 500;
// The heap in use is compared at two moments with the same objects alive. glibc's per-thread cache
// keeps freed blocks that count as in use, up to a few hundred KiB as more block sizes are seen;
// with the cache off (GLIBC_TUNABLES=glibc.malloc.tcache_count=0, as scripts/soak.sh and the test
// run it) the two figures are equal.
long HeapMarginKiB() {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  const bool cacheOff =
      tunables != nullptr && std::string(tunables).find("tcache_count=0") != std::string::npos;
  return cacheOff ? 16 : 512;
}
using facts::kLevelRange;
using facts::kMostBytes;
using facts::kSizeRange;
using facts::kSizeType;
using facts::kTooLong;
using facts::kTooSmall;

struct Options {
  long calls = 100000;
  long marginKiB = 1024;
  unsigned seed = 20240601;
  std::filesystem::path module;
};

long HeapInUseKiB() { return static_cast<long>(mallinfo2().uordblks / 1024); }

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// One object and its host, replaced now and then.
struct Session {
  explicit Session(const hostsim::Module& module) : addin(module) {
    addin.Connect(connection, memory);
  }
  hostsim::RecordingMemory memory;
  hostsim::RecordingConnection connection;
  hostsim::Component addin;
};

class Soak {
 public:
  Soak(const Options& options, const hostsim::Module& module)
      : options_(options), module_(module), random_(options.seed) {}

  bool Run() {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("lumvaro-soak-" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(folder);
    copy_ = hostsim::FromUtf8((folder / "soak.png").string());
    // Both measurements are taken right after an object is replaced, with one fresh object alive.
    const long warmUp = std::min<long>(options_.calls / 10, 10 * kObjectLifetime) /
                        kObjectLifetime * kObjectLifetime;
    std::printf("soak: %ld calls, seed %u\n", options_.calls, options_.seed);
    const auto started = std::chrono::steady_clock::now();
    long residentAfterWarmUp = 0;
    long heapAfterWarmUp = 0;
    bool good = true;
    for (long call = 0; call < options_.calls && good; ++call) {
      if (call % kObjectLifetime == 0) good = Replace();
      if (call == warmUp) {
        residentAfterWarmUp = ResidentKiB();
        heapAfterWarmUp = HeapInUseKiB();
      }
      if (good) good = OneCall(call);
      if ((call + 1) % std::max(options_.calls / 10, 1L) == 0) {
        std::printf("soak: %ld calls, resident %ld KiB, heap in use %ld KiB\n", call + 1,
                    ResidentKiB(), HeapInUseKiB());
      }
    }
    good = Replace() && good;
    const long residentAtEnd = ResidentKiB();
    const long heapAtEnd = HeapInUseKiB();
    good = Replace(false) && good;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::filesystem::remove_all(folder);

    std::printf(
        "soak: %ld calls (%ld symbols, %ld failures) in %.1f s; after %ld warm-up calls resident "
        "memory %ld KiB and heap in use %ld KiB, at the end %ld KiB and %ld KiB; host blocks "
        "outstanding: %zu\n",
        calls_, symbols_, failures_, seconds, warmUp, residentAfterWarmUp, heapAfterWarmUp,
        residentAtEnd, heapAtEnd, outstanding_);
    if (residentAtEnd - residentAfterWarmUp > options_.marginKiB) {
      std::printf("soak: FAILED: resident memory grew by %ld KiB (margin %ld KiB)\n",
                  residentAtEnd - residentAfterWarmUp, options_.marginKiB);
      good = false;
    }
    if (heapAtEnd - heapAfterWarmUp > HeapMarginKiB()) {
      std::printf("soak: FAILED: the heap in use grew by %ld KiB (margin %ld KiB)\n",
                  heapAtEnd - heapAfterWarmUp, HeapMarginKiB());
      good = false;
    }
    return good && outstanding_ == 0;
  }

 private:
  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // A text of several alphabets: ASCII, Cyrillic, CJK and characters outside the BMP.
  std::u16string Text(int units) {
    static constexpr char16_t kSamples[] = u"Az09 .,-ЖжЯё€漢字";
    std::u16string text;
    while (static_cast<int>(text.size()) < units) {
      if (Uniform(0, 40) == 0) {
        text += u"\U0001F600";
      } else {
        text.push_back(kSamples[Uniform(0, std::size(kSamples) - 2)]);
      }
    }
    return text;
  }

  bool Replace(bool another = true) {
    if (session_) {
      // The object holds no host block: all must be back by now.
      outstanding_ = session_->memory.Outstanding();
      auto faults = session_->memory.Faults();
      for (const auto& fault : faults) std::printf("soak: host memory fault: %s\n", fault.c_str());
      if (outstanding_ != 0 || !faults.empty()) {
        std::printf("soak: FAILED: %zu host blocks outstanding\n", outstanding_);
        return false;
      }
    }
    session_.reset();
    if (another) session_ = std::make_unique<Session>(module_);
    return true;
  }

  bool Fail(long call, const std::string& what) {
    std::printf("soak: FAILED at call %ld: %s\n", call, what.c_str());
    return false;
  }

  // The reports of the call, and whether they are the one expected message (or none).
  bool Reported(const char* message) {
    const auto& reports = session_->connection.Reports();
    if (message == nullptr) return reports.empty();
    return reports.size() == 1 && hostsim::ToUtf8(reports[0].description) == message;
  }

  bool OneCall(long call) {
    Session& s = *session_;
    s.connection.Clear();
    ++calls_;
    if (Uniform(0, 49) == 0) s.addin.SetFileName(Uniform(0, 1) == 0 ? copy_ : u"");

    const int kind = Uniform(0, 99);
    const int level = Uniform(0, 3);
    if (kind < 60) {
      // A symbol: mostly short texts, now and then a long one; sizes that hold any version.
      const int units = Uniform(0, 9) == 0 ? Uniform(100, 600) : Uniform(0, 80);
      const std::u16string text = Text(units);
      const int32_t size = Uniform(facts::kLargestSymbolImage, 900);
      const auto result = s.addin.GenerateQRCode(text, level, size);
      if (!result.ok) {
        // Only a long text may not fit.
        if (hostsim::ToUtf8(text).size() <= kMostBytes[level] || !Reported(kTooLong.english)) {
          return Fail(call, "no PNG for a text of " + std::to_string(text.size()) + " units");
        }
        ++failures_;
        return true;
      }
      const auto png = s.memory.TakeBytes(result.result.Pointer(), result.result.Length());
      const auto dimensions = hostsim::PngDimensions(png);
      if (!dimensions || (*dimensions)[0] > static_cast<uint32_t>(size) || !Reported(nullptr)) {
        return Fail(call, "not a PNG of the size asked for");
      }
      ++symbols_;
      return true;
    }
    ++failures_;
    if (kind < 65) {
      const std::u16string text(kMostBytes[level] + static_cast<size_t>(Uniform(1, 100)), u'x');
      return s.addin.GenerateQRCode(text, level, 400).ok || !Reported(kTooLong.english)
                 ? Fail(call, "a text too long")
                 : true;
    }
    if (kind < 75) {
      return s.addin.GenerateQRCode(Text(Uniform(0, 20)), level,
                                    Uniform(1, facts::kSmallestImage - 1))
                         .ok ||
                     !Reported(kTooSmall.english)
                 ? Fail(call, "an image too small")
                 : true;
    }
    if (kind < 80) {
      return s.addin.GenerateQRCode(u"level", Uniform(4, 1000) * (Uniform(0, 1) ? 1 : -1), 200)
                         .ok ||
                     !Reported(kLevelRange.english)
                 ? Fail(call, "a level out of range")
                 : true;
    }
    if (kind < 85) {
      return s.addin.GenerateQRCode(u"size", level, -Uniform(0, 100000)).ok ||
                     !Reported(kSizeRange.english)
                 ? Fail(call, "a size of 0 or below")
                 : true;
    }
    if (kind < 90) {
      const std::u16string text = u"size tag";
      const auto result = s.addin.GenerateQRCode(
          HostValue::Text(text.c_str()), HostValue::Integer(level), HostValue::Text(text.c_str()));
      return result.ok || !Reported(kSizeType.english) ? Fail(call, "a size that is a text") : true;
    }
    if (kind < 95) {
      // An 8-bit text whose characters are not whole octets of bits.
      const std::string bits(static_cast<size_t>(Uniform(1, 7)), '1');
      const auto result = s.addin.GenerateQRCode(
          HostValue::NarrowText(bits.c_str()), HostValue::Integer(level), HostValue::Integer(100));
      return result.ok || !Reported(nullptr) ? Fail(call, "a broken 8-bit text") : true;
    }
    // The host has no memory for the result.
    s.memory.RefuseNth(1);
    const auto result = s.addin.GenerateQRCode(Text(Uniform(1, 30)), level, 300);
    return result.ok || !Reported(nullptr) ? Fail(call, "a refused result block") : true;
  }

  const Options& options_;
  const hostsim::Module& module_;
  std::mt19937 random_;
  std::unique_ptr<Session> session_;
  std::u16string copy_;
  long calls_ = 0;
  long symbols_ = 0;
  long failures_ = 0;
  size_t outstanding_ = 0;
};

std::optional<Options> Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--calls") {
      options.calls = std::strtol(value, nullptr, 10);
    } else if (name == "--margin-kib") {
      options.marginKiB = std::strtol(value, nullptr, 10);
    } else if (name == "--seed") {
      options.seed = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    } else if (name == "--module") {
      options.module = value;
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 == 0 || options.calls <= 0) return std::nullopt;
  if (options.module.empty()) options.module = hostsim::DefaultModulePath();
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = Parse(argc, argv);
  if (!options) {
    std::fputs("usage: lumvaro-soak [--calls N] [--margin-kib K] [--module PATH] [--seed S]\n",
               stderr);
    return 2;
  }
  const hostsim::Module module(options->module);
  Soak soak(*options, module);
  return soak.Run() ? 0 : 1;
}
