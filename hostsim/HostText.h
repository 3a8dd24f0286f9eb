// The simulator's text and PNG helpers, for its program and the tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hostsim {

// The simulator's own UTF-8 conversions, not the component's os::Utf16ToUtf8: a host that shared
// the converter under test could not catch its faults.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// Width and height from a PNG's IHDR chunk; nothing when the bytes do not start a PNG.
std::optional<std::array<uint32_t, 2>> PngDimensions(std::span<const uint8_t> png);

}  // namespace hostsim
