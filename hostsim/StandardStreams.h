// lumvaro-qr's standard streams: the text read from standard input and the PNG written to
// standard output, both as raw bytes on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace tool {

// Where a text read from standard input stops being usable, and why.
struct InputFault {
  size_t offset;
  std::string reason;
};

std::string ReadStandardInput();

// The input as the text to encode: strict UTF-8 without NUL (the platform's texts end at the
// first NUL), one final line break dropped.
std::variant<std::u16string, InputFault> TextFromInput(std::string_view bytes);

bool StandardOutputIsTerminal();

// Writes the bytes unchanged (no line-end translation) and flushes them.
bool WriteStandardOutput(std::span<const uint8_t> bytes);

}  // namespace tool
