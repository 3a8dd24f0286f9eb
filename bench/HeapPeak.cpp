// lumvaro-heap-peak: one GenerateQRCode call through the host simulator, and the most heap it
// held. Built without Google Benchmark, so that the i386 build has it too (run under qemu-i386).
//
//   lumvaro-heap-peak W1..W4 SIZE    a workload's text and level, SIZE pixels requested
//
// Prints the image side, the PNG's bytes, the packed image (side x ceil(side / 8) bytes) and the
// peak heap of the call above what was held before it, the host's result block included.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "HeapCounter.h"
#include "HostSimulator.h"
#include "Workloads.h"

int main(int argc, char** argv) {
  if (argc != 3 || workloads::Find(argv[1]) == nullptr) {
    std::fputs("usage: lumvaro-heap-peak W1|W2|W3|W4 SIZE\n", stderr);
    return 2;
  }
  const workloads::Workload& workload = *workloads::Find(argv[1]);
  const auto text = workloads::ReadText(workload);
  if (!text) {
    std::fprintf(stderr, "missing %s\n", (workloads::TextFolder() / workload.file).c_str());
    return 1;
  }
  try {
    hostsim::RecordingMemory memory;
    hostsim::RecordingConnection connection;
    const hostsim::Module module(hostsim::DefaultModulePath());
    hostsim::Component component(module);
    component.Connect(connection, memory);
    const std::u16string text16 = hostsim::FromUtf8(*text);
    const int32_t size = std::atoi(argv[2]);
    hostsim::Invocation call{};
    const size_t peak =
        heap::PeakOf([&] { call = component.GenerateQRCode(text16, workload.level, size); });
    if (!call.ok) throw std::runtime_error("the call failed");
    const auto png = memory.TakeBytes(call.result.Pointer(), call.result.Length());
    const auto dimensions = hostsim::PngDimensions(png);
    if (!dimensions) throw std::runtime_error("the result is not a PNG");
    const size_t side = (*dimensions)[0];
    const size_t packed = side * ((side + 7) / 8);
    std::printf(
        "%s at %d px: side %zu, PNG %zu bytes, packed image %zu bytes, heap peak %zu bytes "
        "(%.2f x the packed image)\n",
        std::string(workload.name).c_str(), size, side, png.size(), packed, peak,
        static_cast<double>(peak) / static_cast<double>(packed));
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
    return 1;
  }
}
