// The platform's value record, as the host builds and reads it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hostsim {

// 48 bytes, value at byte 0, length (uint32) right after the pointer, type tag (uint16) at byte
// 44. Kept as raw bytes so that no compiler layout rule can move a field.
class HostValue {
 public:
  static constexpr size_t kLengthOffset = sizeof(void*);
  static constexpr size_t kTagOffset = 44;

  // Type tags.
  static constexpr uint16_t kEmpty = 0;
  static constexpr uint16_t kInt16 = 2;
  static constexpr uint16_t kInt32 = 3;
  static constexpr uint16_t kNarrowText = 8;
  static constexpr uint16_t kText = 22;
  static constexpr uint16_t kBlob = 23;

  static HostValue Integer(int32_t value, uint16_t tag = kInt32);
  // The text must outlive every call that reads the record.
  static HostValue Text(const char16_t* text);
  static HostValue NarrowText(const char* text);

  void* Pointer() const { return Read<void*>(0); }
  void SetPointer(const void* pointer) { Write(0, pointer); }
  int32_t Int32() const { return Read<int32_t>(0); }
  void SetInt32(int32_t value) { Write(0, value); }
  uint32_t Length() const { return Read<uint32_t>(kLengthOffset); }
  void SetLength(uint32_t length) { Write(kLengthOffset, length); }
  uint16_t Tag() const { return Read<uint16_t>(kTagOffset); }
  void SetTag(uint16_t tag) { Write(kTagOffset, tag); }

  std::array<unsigned char, 48>& Bytes() { return bytes_; }
  const std::array<unsigned char, 48>& Bytes() const { return bytes_; }
  bool operator==(const HostValue&) const = default;

 private:
  template <class T>
  T Read(size_t offset) const {
    T value;
    std::memcpy(&value, bytes_.data() + offset, sizeof value);
    return value;
  }
  template <class T>
  void Write(size_t offset, T value) {
    std::memcpy(bytes_.data() + offset, &value, sizeof value);
  }

  alignas(8) std::array<unsigned char, 48> bytes_{};
};
static_assert(sizeof(HostValue) == 48);

}  // namespace hostsim
