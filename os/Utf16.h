// UTF-16 to UTF-8 conversion shared by the Linux layer and the tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/ByteOrder.h"

namespace os {

enum UnpairedSurrogates { kReplaceUnpaired, kRejectUnpaired };

namespace utf16_detail {

// A unit of the word at or above U+0080 sets one of these bits.
constexpr uint64_t kNonAsciiBits = 0xFF80FF80FF80FF80ULL;

// Four ASCII units as their four bytes, unit j in byte j.
inline uint32_t AsciiBytes(uint64_t units) {
  const uint64_t pairs = (units | units >> 8) & 0x0000FFFF0000FFFFULL;
  return static_cast<uint32_t>(pairs | pairs >> 16);
}

}  // namespace utf16_detail

// Appends the UTF-8 form of text. An unpaired surrogate becomes U+FFFD, as Windows converts it,
// or makes the call fail (false) with kRejectUnpaired, leaving out as it was.
inline bool AppendUtf8(std::u16string_view text, std::string& out, UnpairedSurrogates unpaired) {
  using namespace utf16_detail;
  const size_t start = out.size();
  // One byte a unit while the text is ASCII; at the first unit that is not, room for the worst
  // case of the rest, three bytes a unit (a surrogate pair's four bytes come from two units).
  out.resize(start + text.size());
  bool roomForAny = false;
  char* to = out.data() + start;
  const char16_t* const units = text.data();
  const size_t count = text.size();
  for (size_t i = 0; i < count;) {
    // Most texts are ASCII, mostly: eight units at a time while all eight are.
    if (count - i >= 8) {
      // Four units a word, unit j in bits 16·j to 16·j + 15.
      const uint64_t first = LoadLe64(units + i);
      const uint64_t second = LoadLe64(units + i + 4);
      if (((first | second) & kNonAsciiBits) == 0) {
        StoreLe32(to, AsciiBytes(first));
        StoreLe32(to + 4, AsciiBytes(second));
        to += 8;
        i += 8;
        continue;
      }
    }
    if (!roomForAny && units[i] >= 0x80) {
      const auto written = static_cast<size_t>(to - out.data());
      out.resize(written + 3 * (count - i));
      to = out.data() + written;
      roomForAny = true;
    }
    char32_t c = units[i++];
    if (c >= 0xD800 && c <= 0xDFFF) {
      const bool high = c <= 0xDBFF;
      if (high && i < count && units[i] >= 0xDC00 && units[i] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (units[i] - 0xDC00);
        ++i;
      } else if (unpaired == kRejectUnpaired) {
        out.resize(start);
        return false;
      } else {
        c = 0xFFFD;
      }
    }
    if (c < 0x80) {
      *to++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *to++ = static_cast<char>(0xC0 | (c >> 6));
      *to++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *to++ = static_cast<char>(0xE0 | (c >> 12));
      *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *to++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *to++ = static_cast<char>(0xF0 | (c >> 18));
      *to++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *to++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.resize(static_cast<size_t>(to - out.data()));
  return true;
}

}  // namespace os
