/*
 * Plays the host's memory manager and connection, and records what the component does with them.
 * Calls arrive through static slot functions, which use Owner to get from the raw self pointer to
 * the recording object. A granted block stays in blocks_ until the component releases it or the
 * host takes its contents. Misuse is added to a list of faults and not thrown, so a run goes on
 * and the list can be read afterwards.
 */
#include "RecordingHost.h"

#include <algorithm>
#include <new>
#include <utility>

namespace hostsim {

namespace {

// Each block is followed by guard bytes that reveal a write past its end. The fill is not zero, so
// memory the component forgot to set does not pass for zeros or a NUL.
constexpr size_t kGuardBytes = 16;
constexpr unsigned char kGuardByte = 0xA5;
constexpr unsigned char kFillByte = 0xCD;
// Longest text the simulator reads from a pointer that has no block behind it.
constexpr size_t kMaxForeignText = 1 << 20;

std::u16string ForeignText(const char16_t* text) {
  std::u16string result;
  if (text == nullptr) return result;
  for (size_t i = 0; i < kMaxForeignText && text[i] != 0; ++i) result.push_back(text[i]);
  return result;
}

std::string Hex(const void* pointer) {
  static constexpr char digits[] = "0123456789abcdef";
  auto value = reinterpret_cast<uintptr_t>(pointer);
  std::string text;
  // Digits come out lowest first and go in at the front; the do loop gives a null pointer its one
  // digit, "0x0".
  do {
    text.insert(text.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return "0x" + text;
}

}  // namespace

// The table is shared by all instances, and its order is the slot order the component calls by.
// raw_ holds this object's own address, so it is right only while the object stays where it is.
RecordingMemory::RecordingMemory() {
  // Slot 0 (the destructor) is never to be called by a component.
  static const auto table =
      HostTable(Slot(&RecordingMemory::Destroyed), Slot(&RecordingMemory::AllocateBlock),
                Slot(&RecordingMemory::ReleaseBlock));
  raw_ = {table.data(), this};
}

RecordingMemory::~RecordingMemory() = default;

void RecordingMemory::Destroyed(void* self, unsigned int) {
  Owner<RecordingMemory>(self).faults_.push_back("the memory manager's destructor was called");
}

bool RecordingMemory::AllocateBlock(void* self, void** block, uint32_t size) {
  return Owner<RecordingMemory>(self).Allocate(block, size);
}

void RecordingMemory::ReleaseBlock(void* self, void** block) {
  Owner<RecordingMemory>(self).Release(block);
}

bool RecordingMemory::Allocate(void** block, uint32_t size) {
  // refuseAt_ counts from 1: with refuseAt_ 3 and two requests recorded, 2 + 1 matches and the
  // third is refused. Zero matches no request. Each path below records its request, which keeps
  // this count right.
  const bool refused = refuseAll_ || requests_.size() + 1 == refuseAt_;
  if (block == nullptr) {
    faults_.push_back("AllocateBlock without a place for the block");
    requests_.push_back({size, false, nullptr});
    return false;
  }
  if (refused) {
    requests_.push_back({size, false, nullptr});
    return false;
  }
  Block entry;
  try {
    // A 10-byte request takes 26 bytes: 0 to 9 become fill, 10 to 25 stay guard. A request for 0
    // bytes still has storage, and so an address of its own.
    entry.storage.assign(size_t{size} + kGuardBytes, kGuardByte);
  } catch (const std::bad_alloc&) {
    requests_.push_back({size, false, nullptr});
    return false;
  }
  std::fill_n(entry.storage.begin(), size, kFillByte);
  entry.size = size;
  void* granted = entry.storage.data();
  // The heap may hand out an address again; it must not stay listed as released while it is live.
  released_.erase(granted);
  // granted already points into the storage, so the move has to keep the buffer in place.
  blocks_.emplace(granted, std::move(entry));
  requests_.push_back({size, true, granted});
  *block = granted;
  return true;
}

void RecordingMemory::Release(void** block) {
  if (block == nullptr) {
    faults_.push_back("ReleaseBlock without a block pointer");
    return;
  }
  // The caller's pointer is cleared even when Free only records a fault. A null *block counts as
  // never granted.
  Free(*block, true);
  *block = nullptr;
}

// Shared by the component's releases and the host's own; only the former count in releases_. An
// unknown address is recorded and nothing is freed.
void RecordingMemory::Free(const void* block, bool byComponent) {
  const std::string who = byComponent ? "ReleaseBlock" : "host";
  auto entry = blocks_.find(block);
  if (entry == blocks_.end()) {
    faults_.push_back(
        who + (released_.contains(block) ? ": block released twice, " : ": block never granted, ") +
        Hex(block));
    return;
  }
  // Must come before the erase, which destroys the guard bytes along with the block.
  CheckGuard(block, entry->second, faults_);
  blocks_.erase(entry);
  released_.insert(block);
  if (byComponent) ++releases_;
}

void RecordingMemory::CheckGuard(const void* block, const Block& entry,
                                 std::vector<std::string>& faults) const {
  const auto guard = entry.storage.begin() + entry.size;
  if (std::any_of(guard, entry.storage.end(), [](unsigned char b) { return b != kGuardByte; })) {
    faults.push_back("written past the end of the " + std::to_string(entry.size) + "-byte block " +
                     Hex(block));
  }
}

std::optional<uint32_t> RecordingMemory::SizeOf(const void* block) const {
  auto entry = blocks_.find(block);
  if (entry == blocks_.end()) return std::nullopt;
  return entry->second.size;
}

std::vector<std::string> RecordingMemory::Faults() const {
  std::vector<std::string> faults = faults_;
  // Live blocks are checked into the copy, so calling this twice does not list the same overrun
  // twice.
  for (const auto& [block, entry] : blocks_) CheckGuard(block, entry, faults);
  return faults;
}

std::u16string RecordingMemory::TakeText(const char16_t* text) {
  auto size = SizeOf(text);
  if (!size) {
    faults_.push_back("a text handed to the host is not a host block: " + Hex(text));
    // The text is still read, so the caller can see what came, but there is no block to free.
    return ForeignText(text);
  }
  // The search for the NUL stays inside the block; an odd last byte is left out, so 7 bytes give 3
  // units.
  const size_t units = *size / sizeof(char16_t);
  const auto* end = std::find(text, text + units, u'\0');
  if (end == text + units) faults_.push_back("a text handed to the host has no NUL in its block");
  std::u16string result(text, end);
  Discard(text);
  return result;
}

// Here the length comes from the caller and no NUL is needed: 3 units need a block of at least 6
// bytes. On a mismatch the block is neither read nor freed.
std::u16string RecordingMemory::TakeText(const char16_t* text, size_t units) {
  auto size = SizeOf(text);
  if (!size || *size < units * sizeof(char16_t)) {
    faults_.push_back("a text handed to the host is longer than its block: " + Hex(text));
    return {};
  }
  std::u16string result(text, units);
  Discard(text);
  return result;
}

std::vector<uint8_t> RecordingMemory::TakeBytes(const void* block, uint32_t length) {
  auto size = SizeOf(block);
  if (!size || *size < length) {
    faults_.push_back("a result is longer than its block: " + Hex(block));
    return {};
  }
  const auto* bytes = static_cast<const uint8_t*>(block);
  // Copied first, since Discard frees the storage that bytes points into.
  std::vector<uint8_t> result(bytes, bytes + length);
  Discard(block);
  return result;
}

void RecordingMemory::Discard(const void* block) { Free(block, false); }

RecordingConnection::RecordingConnection() {
  static const auto table =
      HostTable(Slot(&RecordingConnection::Destroyed), Slot(&RecordingConnection::ReportError));
  raw_ = {table.data(), this};
}

void RecordingConnection::Destroyed(void* self, unsigned int) {
  Owner<RecordingConnection>(self).faults_.push_back("the connection's destructor was called");
}

bool RecordingConnection::ReportError(void* self, uint16_t code, const char16_t* source,
                                      const char16_t* description, int32_t status) {
  auto& connection = Owner<RecordingConnection>(self);
  if (source == nullptr || description == nullptr) {
    connection.faults_.push_back("ReportError with a null text");
  }
  // The texts are copied during the call, so the report does not depend on the component's buffers
  // afterwards. A null text is kept as an empty one, next to the fault.
  connection.reports_.push_back({code, ForeignText(source), ForeignText(description), status});
  return true;
}

}  // namespace hostsim
