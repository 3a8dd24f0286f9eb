// lumvaro-qr's command line: what the user asked for, or why the line cannot be used.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tool {

// The name that stands for a standard stream, in place of TEXT or the --out file.
inline constexpr char16_t kStandardStream[] = u"-";

struct Options {
  std::u16string text;  // kStandardStream: read from standard input
  int32_t level = 1;
  int32_t size = 256;
  std::u16string out = u"qrcode.png";  // kStandardStream: the PNG goes to standard output
  bool show = false;
  std::string lang;
  std::optional<std::u16string> locale;
  std::filesystem::path module;
};

struct ShowHelp {};
struct ShowVersion {};
struct UsageError {
  std::string message;
};

using Request = std::variant<Options, ShowHelp, ShowVersion, UsageError>;

Request ParseArguments(const std::vector<std::u16string>& args);

// The usage text that --help prints, exit codes included.
const char* Usage();

std::filesystem::path PathOf(const std::u16string& text);

}  // namespace tool
