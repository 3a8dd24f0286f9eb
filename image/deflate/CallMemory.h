// The memory of one PNG call: one block, asked for once when the deflater begins and given back
// when the caller has used the output, carved into the parts below. Nothing is kept between
// calls, and no allocator option is set.
//
// Why one block: glibc's malloc gives the free space at its heap's top back to the system once it
// passes the trim threshold, and its dynamic rule raises that threshold only to twice the largest
// block it has seen mapped and freed. A call whose memory comes in several blocks of like size
// leaves more than twice the largest of them free at the top when it ends: the heap is trimmed
// after every call and its pages are faulted in again at the next (W4 in a host written in plain
// C: about 20 minor faults a call, bench/PlainHostFaults.cpp). The free space at the top when a
// call ends is what the call took above the heap's earlier top plus the C library's top pad
// (128 KiB), so the call is safe while its largest block outweighs the rest of what it holds at
// once by more than that pad. With the window's memory and the symbols' room alone in the block,
// that held for w3.txt at L up to 24 pixels a module only: above, the PNG's room (a vector of its
// own) and the host's copy of the result beside it were too large a share. With the PNG's room
// here too, the rest is the host's copy and a few small arrays: no workload text faults at 1 to
// 40 pixels a module.
//
// The parts, in this order (each aligned to 16 bytes):
// - the room for the output (the PNG), lent to the caller's OutputBytes; the few bytes written
//   before the block exists move there when the deflater reserves it;
// - the match window's memory: chain heads, copy shifts, links, first ring
//   (MatchWindow::MemorySize);
// - the room for a block's symbols and for its runs of copies, lent to Block's vectors.
// Each part is lent through CarvedAllocator. A vector that outgrows its part asks the heap for a
// larger array on its own and gives the part back; the part is not used again in that call.
// A new part (the parse's own tables, say) is added here: its size to the sum in Allocate, its
// place after the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace deflater {

// A part of the call's block, lent to at most one array at a time.
struct Carving {
  uint8_t* begin = nullptr;
  size_t size = 0;
  bool lent = false;
};

// std::allocator's behaviour, but the first array that fits in the carving is placed there. With
// no carving (a Block made alone, as the tests do) it is std::allocator.
template <class T>
struct CarvedAllocator {
  using value_type = T;

  CarvedAllocator() = default;
  explicit CarvedAllocator(Carving* carving) : part(carving) {}
  template <class U>
  CarvedAllocator(const CarvedAllocator<U>& other) : part(other.part) {}  // NOLINT: rebinding

  T* allocate(size_t count) {
    if (part != nullptr && !part->lent && count * sizeof(T) <= part->size) {
      part->lent = true;
      return reinterpret_cast<T*>(part->begin);
    }
    return std::allocator<T>().allocate(count);
  }
  void deallocate(T* array, size_t count) {
    if (part != nullptr && reinterpret_cast<uint8_t*>(array) == part->begin) {
      part->lent = false;
      part->size = 0;  // given back: the next array asks the heap
      return;
    }
    std::allocator<T>().deallocate(array, count);
  }
  template <class U>
  bool operator==(const CarvedAllocator<U>& other) const {
    return part == other.part;
  }

  Carving* part = nullptr;
};

// Made empty by the caller, which knows the output's room; the deflater asks for the block when
// it knows its own needs, and the caller keeps it, with the output in it, until it has used the
// output. Not moved: the carvings' addresses are lent to allocators.
class CallMemory {
 public:
  static constexpr size_t kAlignment = 16;

  explicit CallMemory(size_t outputBytes = 0) : outputBytes_(outputBytes) {}
  CallMemory(const CallMemory&) = delete;
  CallMemory& operator=(const CallMemory&) = delete;

  // Asks for the one block: the output's room, then the deflater's parts.
  void Allocate(size_t windowBytes, size_t symbolBytes, size_t repeatBytes) {
    block_ = std::make_unique_for_overwrite<uint8_t[]>(
        Rounded(outputBytes_) + Rounded(windowBytes) + Rounded(symbolBytes) + repeatBytes);
    output_ = {block_.get(), outputBytes_};
    window_ = output_.begin + Rounded(outputBytes_);
    symbols_ = {window_ + Rounded(windowBytes), symbolBytes};
    repeats_ = {symbols_.begin + Rounded(symbolBytes), repeatBytes};
  }

  size_t OutputBytes() const { return outputBytes_; }
  Carving* Output() { return &output_; }
  uint8_t* Window() const { return window_; }
  Carving* Symbols() { return &symbols_; }
  Carving* Repeats() { return &repeats_; }

 private:
  static size_t Rounded(size_t bytes) { return (bytes + kAlignment - 1) / kAlignment * kAlignment; }

  size_t outputBytes_;
  std::unique_ptr<uint8_t[]> block_;
  Carving output_;  // empty until Allocate: an array asked for before goes to the heap
  uint8_t* window_ = nullptr;
  Carving symbols_;
  Carving repeats_;
};

// Bytes written by the deflater: in the call's output room as long as they fit.
using OutputBytes = std::vector<uint8_t, CarvedAllocator<uint8_t>>;

}  // namespace deflater
