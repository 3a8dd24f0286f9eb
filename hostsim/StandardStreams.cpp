/*
 * Moves raw bytes between the standard streams and the tool, and turns input bytes into UTF-16
 * text. Reading and decoding are separate steps: the first drains stdin into a byte string, the
 * second walks that string sequence by sequence and stops at the first offset it cannot accept, so
 * only fully checked bytes reach the conversion. On the output side a finished buffer is written
 * in one go, and the terminal test lets the caller decline before that.
 */
#include "StandardStreams.h"

#include <cstdio>
#include <optional>

#include "HostSimulator.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tool {
namespace {

// In the text mode Windows starts with, \n would be written as \r\n, which breaks a PNG, and \r\n
// would be read as \n. Elsewhere there is nothing to switch.
void MakeBinary([[maybe_unused]] std::FILE* stream) {
#if defined(_WIN32)
  _setmode(_fileno(stream), _O_BINARY);
#endif
}

// The length of the well-formed UTF-8 sequence at `at`, or nothing: the ranges of the Unicode
// standard's table of well-formed byte sequences, which leave out overlong forms, surrogates and
// code points past U+10FFFF.
std::optional<size_t> SequenceLength(std::string_view bytes, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return std::nullopt;
  }
  // Comes before any continuation byte is read: a lead of E2 as the last byte needs three, so it
  // is refused without indexing past the view.
  if (at + length > bytes.size()) return std::nullopt;
  // Only the second byte has a narrowed range: E0 80 80 fails here because 80 is below A0.
  if (byte(1) < low || byte(1) > high) return std::nullopt;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return std::nullopt;
  }
  return length;
}

}  // namespace

std::string ReadStandardInput() {
  MakeBinary(stdin);
  std::string bytes;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) bytes.append(buffer, got);
  return bytes;
}

std::variant<std::u16string, InputFault> TextFromInput(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    if (bytes[at] == '\0') return InputFault{at, "a NUL byte, which would end the text there"};
    const auto length = SequenceLength(bytes, at);
    if (!length) return InputFault{at, "not UTF-8"};
    at += *length;
  }
  // The longer ending is tried first, or "a\r\n" would keep its \r. A single removal turns "a\n\n"
  // into "a\n".
  if (bytes.ends_with("\r\n")) {
    bytes.remove_suffix(2);
  } else if (bytes.ends_with('\n')) {
    bytes.remove_suffix(1);
  }
  return hostsim::FromUtf8(bytes);
}

bool StandardOutputIsTerminal() {
#if defined(_WIN32)
  // A console; the NUL device, also a character device, is no terminal.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
#else
  return isatty(STDOUT_FILENO) != 0;
#endif
}

bool WriteStandardOutput(std::span<const uint8_t> bytes) {
  // Text still buffered has to leave before the mode changes under it.
  std::fflush(stdout);
  MakeBinary(stdout);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  // fwrite may only have filled the buffer, so a full disk can show up first in this flush; it
  // runs even after a short write.
  return std::fflush(stdout) == 0 && written;
}

}  // namespace tool
