// The host's side of the binary interface: the memory manager and the connection that a
// component is handed, both recording what the component does with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Convention.h"

namespace hostsim {

// The host's memory manager. Records every block it grants and every block handed back, and can
// refuse allocations on request. Blocks are filled with 0xCD and followed by guard bytes, so that
// a component relying on zeroed memory or writing past a block shows.
class RecordingMemory {
 public:
  struct Request {
    uint32_t size;
    bool granted;
    const void* block;
  };

  RecordingMemory();
  ~RecordingMemory();
  RecordingMemory(const RecordingMemory&) = delete;
  RecordingMemory& operator=(const RecordingMemory&) = delete;

  // The RecordingMemoryManager pointer to hand to a component.
  void* Interface() { return &raw_; }

  // The k-th AllocateBlock call from now (1 = the next one) fails.
  void RefuseNth(size_t k) { refuseAt_ = requests_.size() + k; }
  void RefuseAll(bool refuse) { refuseAll_ = refuse; }

  const std::vector<Request>& Requests() const { return requests_; }
  // For a long run of calls (a benchmark): forgets the requests and the released blocks recorded
  // so far, so that the record stops growing. Faults found so far are kept.
  void ForgetHistory() {
    refuseAt_ = refuseAt_ > requests_.size() ? refuseAt_ - requests_.size() : 0;
    requests_.clear();
    released_.clear();
  }
  // Blocks that the component gave back through ReleaseBlock.
  size_t ReleaseCount() const { return releases_; }
  // Blocks granted and neither given back nor discarded by the host.
  size_t Outstanding() const { return blocks_.size(); }
  bool IsLive(const void* block) const { return blocks_.contains(block); }
  std::optional<uint32_t> SizeOf(const void* block) const;
  // Double releases, releases of unknown blocks, writes past a block, destructor calls.
  std::vector<std::string> Faults() const;

  // The host is done with a block it was handed: reads it and frees it.
  std::u16string TakeText(const char16_t* text);
  std::u16string TakeText(const char16_t* text, size_t units);
  std::vector<uint8_t> TakeBytes(const void* block, uint32_t length);
  void Discard(const void* block);

 private:
  struct Block {
    std::vector<unsigned char> storage;
    uint32_t size;
  };

  // Slots: the object comes first, in ECX on i386 Windows (GCC calls the attribute on a function
  // that is not a member pedantic, yet honours it).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
  static void HOSTSIM_SLOT_CALL Destroyed(void* self, unsigned int flags);
  static bool HOSTSIM_SLOT_CALL AllocateBlock(void* self, void** block, uint32_t size);
  static void HOSTSIM_SLOT_CALL ReleaseBlock(void* self, void** block);
#pragma GCC diagnostic pop
  bool Allocate(void** block, uint32_t size);
  void Release(void** block);
  void CheckGuard(const void* block, const Block& entry, std::vector<std::string>& faults) const;
  void Free(const void* block, bool byComponent);

  RawHostObject raw_;
  std::map<const void*, Block> blocks_;
  std::set<const void*> released_;
  std::vector<Request> requests_;
  std::vector<std::string> faults_;
  size_t releases_ = 0;
  size_t refuseAt_ = 0;
  bool refuseAll_ = false;
};

struct ErrorReport {
  uint16_t code;
  std::u16string source;
  std::u16string description;
  int32_t status;
};

// The host's connection: records every error report.
class RecordingConnection {
 public:
  RecordingConnection();
  RecordingConnection(const RecordingConnection&) = delete;
  RecordingConnection& operator=(const RecordingConnection&) = delete;

  void* Interface() { return &raw_; }
  const std::vector<ErrorReport>& Reports() const { return reports_; }
  void Clear() { reports_.clear(); }
  std::vector<std::string> Faults() const { return faults_; }

 private:
  // Slots: the object comes first, in ECX on i386 Windows (GCC calls the attribute on a function
  // that is not a member pedantic, yet honours it).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
  static void HOSTSIM_SLOT_CALL Destroyed(void* self, unsigned int flags);
  static bool HOSTSIM_SLOT_CALL ReportError(void* self, uint16_t code, const char16_t* source,
                                            const char16_t* description, int32_t status);
#pragma GCC diagnostic pop

  RawHostObject raw_;
  std::vector<ErrorReport> reports_;
  std::vector<std::string> faults_;
};

}  // namespace hostsim
