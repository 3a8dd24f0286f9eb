// What the component fuzzer draws from its input: texts, names near the component's own, FileName
// values, and argument records. The order in which bytes are drawn is part of the seed corpus's
// meaning: change it and the corpus must be converted.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "HostSimulator.h"

namespace component_fuzz {

// Images stay small enough that every input runs in milliseconds; the largest ones are the soak's
// and the unit tests' business.
inline constexpr int32_t kLargestFuzzedImage = 1500;
inline constexpr size_t kMaxTextUnits = 3200;

class HostInput {
 public:
  explicit HostInput(FuzzedDataProvider& in) : in_(in) {}

  FuzzedDataProvider& operator*() { return in_; }
  FuzzedDataProvider* operator->() { return &in_; }

  std::u16string Utf16Text(size_t maxUnits) {
    const size_t units = in_.ConsumeIntegralInRange<size_t>(0, maxUnits);
    const std::vector<uint8_t> bytes = in_.ConsumeBytes<uint8_t>(units * 2);
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    }
    return text;
  }

  // A name near the known ones: one of them, changed a little, or anything. What the component
  // sees ends at the first NUL.
  std::u16string Name(std::span<const std::u16string_view> known) {
    std::u16string name = AnyName(known);
    return name.substr(0, name.find(u'\0'));
  }

  // A FileName value: empty, or a name inside `folder` (never a way out of it); `writable` tells
  // whether the component can write it.
  std::u16string FileNameValue(const std::u16string& folder, bool& writable) {
    writable = false;
    switch (in_.ConsumeIntegralInRange(0, 5)) {
      case 0:
        return u"";
      case 1:
        writable = true;
        return folder + (in_.ConsumeBool() ? u"a.png" : u"ф.png");
      case 2:
        return folder + u"missing/a.png";
      case 3:
        return folder + std::u16string(in_.ConsumeIntegralInRange(250, 4200), u'x');
      default: {
        std::u16string name = Utf16Text(16);
        for (char16_t& c : name) {
          if (c == u'/' || c == 0) c = u'_';
        }
        return folder + name;
      }
    }
  }

  // One GenerateQRCode argument record for position `role` (text, level, size): mostly of the
  // expected kind, and a value that matches its tag wherever the tag means a pointer. The texts
  // pointed to live in `wide` and `narrow`, which must not reallocate.
  hostsim::HostValue Argument(std::vector<std::u16string>& wide, std::vector<std::string>& narrow,
                              int role) {
    using hostsim::HostValue;
    HostValue value;
    const uint16_t tags[] = {HostValue::kInt32,      HostValue::kInt16, HostValue::kText,
                             HostValue::kNarrowText, HostValue::kEmpty, HostValue::kBlob};
    uint16_t tag = in_.ConsumeIntegralInRange(0, 3) != 0
                       ? (role == 0 ? HostValue::kText : HostValue::kInt32)
                       : in_.PickValueInArray(tags);
    if (in_.ConsumeIntegralInRange(0, 15) == 0) tag = in_.ConsumeIntegral<uint16_t>();
    value.SetTag(tag);
    if (tag == HostValue::kText) {
      wide.push_back(Utf16Text(in_.ConsumeBool() ? 40 : kMaxTextUnits));
      value.SetPointer(in_.ConsumeIntegralInRange(0, 15) == 0 ? nullptr : wide.back().data());
    } else if (tag == HostValue::kNarrowText) {
      std::string text;
      if (in_.ConsumeBool()) {
        // Bit characters, mostly whole octets.
        const size_t count = in_.ConsumeIntegralInRange<size_t>(0, 400);
        for (size_t i = 0; i < count; ++i) text.push_back(in_.ConsumeBool() ? '1' : '0');
      } else {
        text = in_.ConsumeRandomLengthString(64);
      }
      narrow.push_back(std::move(text));
      value.SetPointer(in_.ConsumeIntegralInRange(0, 15) == 0 ? nullptr : narrow.back().data());
    } else {
      int32_t integer = in_.ConsumeIntegral<int32_t>();
      if (role == 1 && in_.ConsumeBool()) integer = in_.ConsumeIntegralInRange(-1, 4);
      if (role == 2 && integer > kLargestFuzzedImage) integer = 1 + integer % kLargestFuzzedImage;
      value.SetInt32(integer);
      const uint32_t rest = in_.ConsumeIntegral<uint32_t>();
      std::memcpy(value.Bytes().data() + sizeof integer, &rest, sizeof rest);
    }
    return value;
  }

 private:
  std::u16string AnyName(std::span<const std::u16string_view> known) {
    switch (in_.ConsumeIntegralInRange(0, 3)) {
      case 0:
        return std::u16string(known[in_.ConsumeIntegralInRange<size_t>(0, known.size() - 1)]);
      case 1: {
        std::u16string name(known[in_.ConsumeIntegralInRange<size_t>(0, known.size() - 1)]);
        if (!name.empty()) {
          const size_t at = in_.ConsumeIntegralInRange<size_t>(0, name.size() - 1);
          name[at] = static_cast<char16_t>(name[at] ^ in_.ConsumeIntegralInRange(1, 0xFFFF));
        }
        return name;
      }
      case 2: {
        std::u16string name(known[in_.ConsumeIntegralInRange<size_t>(0, known.size() - 1)]);
        return name + Utf16Text(2);
      }
      default:
        return Utf16Text(24);
    }
  }

  FuzzedDataProvider& in_;
};

}  // namespace component_fuzz
