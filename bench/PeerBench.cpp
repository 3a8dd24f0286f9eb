// The component against its best-known peer, libqrencode with libpng, on the same four
// workloads in one run: time per call, PNG size and peak heap of a call, then a table of both.
//
//   peer_bench [benchmark flags]        the timed runs and the table (5 repetitions by default)
//   peer_bench --calls=WHO:Wk:COUNT     one call, then COUNT calls inside LumvaroMeasuredCalls,
//                                       WHO being ours or peer; for instruction counts under
//                                       callgrind (scripts/bench-callgrind.sh)
//
// Our side goes through the host simulator's slots exactly as the platform calls the component,
// with FileName empty. The peer forces byte mode (QRcode_encodeData), draws the same four-module
// quiet zone at the same pixels per module and writes a 1-bit greyscale PNG to memory with
// libpng's defaults. The two encoders may choose different masks, so the table also gives the
// size of libpng's PNG of our own image, the one to hold our PNG against.
#include <benchmark/benchmark.h>
#include <png.h>
#include <qrencode.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "HeapCounter.h"
#include "HostSimulator.h"
#include "Workloads.h"

namespace {

using workloads::Workload;

// ---- The peer ----

void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

// A side x side 1-bit greyscale PNG with libpng's defaults, written to memory. fill(y, row)
// packs row y (bit 0 black); the buffer still holds the row before, so a row that repeats it
// costs nothing. False when libpng fails.
template <class FillRow>
bool WriteWithLibpng(png_uint_32 side, FillRow fill, std::vector<uint8_t>& out) {
  std::vector<uint8_t> row((side + 7) / 8, 0xFF);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, AppendToVector, NoFlush);
  png_set_IHDR(png, info, side, side, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (png_uint_32 y = 0; y < side; ++y) {
    fill(y, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The symbol with its four-module quiet zone: each module row packed once, pixel by pixel, and
// written for every pixel row of the module.
bool WritePeerPng(const QRcode& code, int scale, std::vector<uint8_t>& out) {
  const int width = code.width;
  const auto side = static_cast<png_uint_32>((width + 8) * scale);
  const size_t stride = (side + 7) / 8;
  int packedModuleRow = -1;
  return WriteWithLibpng(
      side,
      [&](png_uint_32 y, uint8_t* row) {
        const int moduleRow = static_cast<int>(y) / scale - 4;
        if (moduleRow == packedModuleRow) return;
        packedModuleRow = moduleRow;
        std::memset(row, 0xFF, stride);
        if (moduleRow < 0 || moduleRow >= width) return;
        const unsigned char* modules = code.data + static_cast<size_t>(moduleRow) * width;
        for (int x = 0; x < width; ++x) {
          if ((modules[x] & 1) == 0) continue;
          for (int p = (x + 4) * scale; p < (x + 5) * scale; ++p) {
            row[static_cast<size_t>(p >> 3)] &= static_cast<uint8_t>(~(0x80u >> (p & 7)));
          }
        }
      },
      out);
}

// What libpng makes of the image in a PNG: the PNG decoded and written again as WritePeerPng
// would. The size to hold ours against, whatever mask each encoder chose.
size_t LibpngBytesForSameImage(const std::vector<uint8_t>& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return 0;
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr) == 0) return 0;
  const png_uint_32 side = image.width;
  std::vector<uint8_t> out;
  const bool written = WriteWithLibpng(
      side,
      [&](png_uint_32 y, uint8_t* row) {
        std::memset(row, 0, (side + 7) / 8);
        const uint8_t* pixels = grey.data() + static_cast<size_t>(y) * side;
        for (png_uint_32 x = 0; x < side; ++x) {
          if (pixels[x] >= 128) row[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
        }
      },
      out);
  return written ? out.size() : 0;
}

struct QrCodeDeleter {
  void operator()(QRcode* code) const { QRcode_free(code); }
};
using QrCode = std::unique_ptr<QRcode, QrCodeDeleter>;

QrCode PeerSymbol(const std::string& text, int32_t level) {
  return QrCode(QRcode_encodeData(static_cast<int>(text.size()),
                                  reinterpret_cast<const unsigned char*>(text.data()), 0,
                                  static_cast<QRecLevel>(QR_ECLEVEL_L + level)));
}

// One call of the peer: text to PNG bytes.
std::vector<uint8_t> PeerCall(const std::string& text, const Workload& workload) {
  std::vector<uint8_t> png;
  const QrCode code = PeerSymbol(text, workload.level);
  if (!code || !WritePeerPng(*code, workload.pixelsPerModule, png)) png.clear();
  return png;
}

// ---- Our component, through the host simulator ----

class OurComponent {
 public:
  OurComponent() : module_(hostsim::DefaultModulePath()), component_(module_) {
    component_.Connect(connection_, memory_);
  }

  // One call of GenerateQRCode; the PNG's block goes back to the host's memory at once.
  size_t Call(std::u16string_view text, int32_t level, int32_t size) {
    const auto call = component_.GenerateQRCode(text, level, size);
    if (!call.ok) return 0;
    memory_.Discard(call.result.Pointer());
    return call.result.Length();
  }

  std::vector<uint8_t> CallForBytes(std::u16string_view text, int32_t level, int32_t size) {
    const auto call = component_.GenerateQRCode(text, level, size);
    if (!call.ok) return {};
    return memory_.TakeBytes(call.result.Pointer(), call.result.Length());
  }

 private:
  hostsim::RecordingMemory memory_;
  hostsim::RecordingConnection connection_;
  hostsim::Module module_;
  hostsim::Component component_;
};

// Everything a workload needs, read and checked once.
struct Prepared {
  std::string text;
  std::u16string text16;
  int32_t side = 0;  // the image side both make: pixels per module x (N + 8)
};

std::optional<Prepared> Prepare(const Workload& workload, std::string& error) {
  auto text = workloads::ReadText(workload);
  if (!text) {
    error = "missing " + (workloads::TextFolder() / workload.file).string();
    return std::nullopt;
  }
  const QrCode code = PeerSymbol(*text, workload.level);
  if (!code) {
    error = "libqrencode refused the text";
    return std::nullopt;
  }
  Prepared prepared{*text, hostsim::FromUtf8(*text), (code->width + 8) * workload.pixelsPerModule};
  return prepared;
}

std::optional<std::array<uint32_t, 2>> Dimensions(const std::vector<uint8_t>& png) {
  return hostsim::PngDimensions(png);
}

void SetCommonCounters(benchmark::State& state, size_t pngBytes, size_t heapPeak, int32_t side) {
  state.counters["png_bytes"] = static_cast<double>(pngBytes);
  state.counters["heap_peak"] = benchmark::Counter(
      static_cast<double>(heapPeak), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
  state.counters["side"] = side;
}

void BM_Ours(benchmark::State& state, const Workload& workload) {
  std::string error;
  const auto prepared = Prepare(workload, error);
  if (!prepared) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::unique_ptr<OurComponent> component;
  try {
    component = std::make_unique<OurComponent>();
  } catch (const std::exception& failure) {
    state.SkipWithError(failure.what());
    return;
  }
  const auto png = component->CallForBytes(prepared->text16, workload.level, prepared->side);
  const auto dimensions = Dimensions(png);
  if (!dimensions || static_cast<int32_t>((*dimensions)[0]) != prepared->side) {
    state.SkipWithError("the component made no PNG of the peer's side");
    return;
  }
  const size_t heapPeak =
      heap::PeakOf([&] { component->Call(prepared->text16, workload.level, prepared->side); });
  state.counters["libpng_same_image"] = static_cast<double>(LibpngBytesForSameImage(png));

  for (auto _ : state) {
    benchmark::DoNotOptimize(component->Call(prepared->text16, workload.level, prepared->side));
  }
  SetCommonCounters(state, png.size(), heapPeak, prepared->side);
}

void BM_Peer(benchmark::State& state, const Workload& workload) {
  std::string error;
  const auto prepared = Prepare(workload, error);
  if (!prepared) {
    state.SkipWithError(error.c_str());
    return;
  }
  const auto png = PeerCall(prepared->text, workload);
  const auto dimensions = Dimensions(png);
  if (!dimensions || static_cast<int32_t>((*dimensions)[0]) != prepared->side) {
    state.SkipWithError("the peer made no PNG");
    return;
  }
  const size_t heapPeak = heap::PeakOf([&] { PeerCall(prepared->text, workload); });

  for (auto _ : state) {
    auto bytes = PeerCall(prepared->text, workload);
    benchmark::DoNotOptimize(bytes.data());
  }
  SetCommonCounters(state, png.size(), heapPeak, prepared->side);
}

// ---- The table ----

// A run that ended with an error: Google Benchmark 1.8 folded error_occurred into skipped,
// which is NotSkipped (zero) for a run that went through.
template <typename BenchmarkRun>
bool Failed(const BenchmarkRun& run) {
  if constexpr (requires { run.error_occurred; }) {
    return run.error_occurred;
  } else {
    return run.skipped != decltype(run.skipped){};
  }
}

// The console output as usual, and at the end one line per workload with both sides.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const auto& run : reports) {
      if (Failed(run)) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!median && !single) continue;
      Result& result = results_[run.run_name.function_name];
      result.microseconds = run.GetAdjustedRealTime() * Scale(run.time_unit);
      result.pngBytes = Counter(run, "png_bytes");
      result.sameImageBytes = Counter(run, "libpng_same_image");
      result.heapPeak = Counter(run, "heap_peak");
      result.side = Counter(run, "side");
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    auto& out = GetOutputStream();
    char line[256];
    std::snprintf(line, sizeof line, "\n%-4s %5s | %9s %9s %6s | %7s %7s %7s %6s | %10s %10s\n", "",
                  "side", "ours us", "peer us", "ratio", "ours B", "peer B", "same B", "ratio",
                  "ours heap", "peer heap");
    out << line;
    for (const auto& workload : workloads::kWorkloads) {
      const auto ours = results_.find("Ours/" + std::string(workload.name));
      const auto peer = results_.find("Peer/" + std::string(workload.name));
      if (ours == results_.end() || peer == results_.end()) {
        out << workload.name << ": not measured\n";
        continue;
      }
      const Result& a = ours->second;
      const Result& b = peer->second;
      std::snprintf(line, sizeof line,
                    "%-4s %5.0f | %9.1f %9.1f %6.3f | %7.0f %7.0f %7.0f %6.3f | %10.0f %10.0f\n",
                    std::string(workload.name).c_str(), a.side, a.microseconds, b.microseconds,
                    a.microseconds / b.microseconds, a.pngBytes, b.pngBytes, a.sameImageBytes,
                    a.pngBytes / a.sameImageBytes, a.heapPeak, b.heapPeak);
      out << line;
    }
    out << "us: median real time per call. B: PNG bytes; same B: libpng's PNG of our image, and "
           "ours over it.\nheap: peak heap bytes of one call above the level before it, the "
           "host's result block included.\n";
  }

 private:
  struct Result {
    double microseconds = 0;
    double pngBytes = 0;
    double sameImageBytes = 0;  // libpng's PNG of our image (ours only)
    double heapPeak = 0;
    double side = 0;
  };

  static double Scale(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond:
        return 1e-3;
      case benchmark::kMicrosecond:
        return 1;
      case benchmark::kMillisecond:
        return 1e3;
      default:
        return 1e6;
    }
  }

  static double Counter(const Run& run, const char* name) {
    const auto counter = run.counters.find(name);
    return counter == run.counters.end() ? 0 : counter->second.value;
  }

  std::map<std::string, Result> results_;
};

// ---- Instruction counts ----

// The calls that callgrind counts (--toggle-collect=LumvaroMeasuredCalls). Not inlined, so that
// its name is there to toggle on.
[[gnu::noinline]] size_t LumvaroMeasuredCalls(int count, OurComponent* ours,
                                              const Prepared& prepared, const Workload& workload) {
  size_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    bytes += ours != nullptr ? ours->Call(prepared.text16, workload.level, prepared.side)
                             : PeerCall(prepared.text, workload).size();
  }
  return bytes;
}

// --calls=WHO:Wk:COUNT
int RunCalls(std::string_view request) {
  const auto first = request.find(':');
  const auto second = request.find(':', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return 2;
  const std::string_view who = request.substr(0, first);
  const Workload* workload = workloads::Find(request.substr(first + 1, second - first - 1));
  const int count = std::atoi(std::string(request.substr(second + 1)).c_str());
  if ((who != "ours" && who != "peer") || workload == nullptr || count <= 0) return 2;

  std::string error;
  const auto prepared = Prepare(*workload, error);
  if (!prepared) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<OurComponent> ours;
  if (who == "ours") ours = std::make_unique<OurComponent>();
  // The first call binds symbols and touches fresh pages; it is not counted.
  LumvaroMeasuredCalls(0, ours.get(), *prepared, *workload);
  const size_t firstBytes = who == "ours"
                                ? ours->Call(prepared->text16, workload->level, prepared->side)
                                : PeerCall(prepared->text, *workload).size();
  const size_t bytes = LumvaroMeasuredCalls(count, ours.get(), *prepared, *workload);
  std::printf("%s %s: side %d, %zu calls, %zu PNG bytes each\n", std::string(who).c_str(),
              std::string(workload->name).c_str(), prepared->side, static_cast<size_t>(count),
              firstBytes);
  return bytes == firstBytes * static_cast<size_t>(count) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  for (int i = 1; i < argc; ++i) {
    constexpr std::string_view kCalls = "--calls=";
    if (std::string_view(argv[i]).starts_with(kCalls)) {
      const int status = RunCalls(std::string_view(argv[i]).substr(kCalls.size()));
      if (status == 2) std::fprintf(stderr, "usage: --calls=ours|peer:W1..W4:COUNT\n");
      return status;
    }
  }
  // Defaults that the command line can override: later flags win.
  std::string repetitions = "--benchmark_repetitions=5";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {repetitions.data(), aggregates.data()});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());

  for (const auto& workload : workloads::kWorkloads) {
    benchmark::RegisterBenchmark(("Ours/" + std::string(workload.name)).c_str(), BM_Ours, workload)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("Peer/" + std::string(workload.name)).c_str(), BM_Peer, workload)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
  }
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
