// lumvaro-qr: makes a QR Code through the add-in module, driving it the way the platform does.
// It never removes, replaces or truncates a file itself: the component's copy is checked by
// reading it back afterwards.
#include <array>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "HostSimulator.h"
#include "LumvaroVersion.h"
#include "ReadFile.h"
#include "StandardStreams.h"
#include "TerminalSymbol.h"
#include "ToolOptions.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// The process's exit statuses, which the usage text promises to callers; scripts may test them.
constexpr int kMade = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

void Print(std::FILE* stream, const std::string& line) {
  std::fputs(line.c_str(), stream);
  std::fputc('\n', stream);
}

// What the --out file holds after the call. Only a regular file can be read back: a device or a
// FIFO would give something else, or wait for ever.
enum class Copy { kHoldsPng, kNotRegular, kDiffers, kMissing, kFolder };

// Settles the path's type before opening anything, then compares the whole contents with the
// returned bytes. The error_code overload of status keeps a failing lookup from throwing; such a
// path, like a file that cannot be read, counts as missing.
Copy CheckCopy(const std::filesystem::path& path, const std::vector<uint8_t>& png) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);  // links followed
  if (error || status.type() == std::filesystem::file_type::not_found) return Copy::kMissing;
  if (status.type() == std::filesystem::file_type::directory) return Copy::kFolder;
  if (status.type() != std::filesystem::file_type::regular) return Copy::kNotRegular;
  const auto written = ReadFile(path);
  if (!written) return Copy::kMissing;
  return *written == png ? Copy::kHoldsPng : Copy::kDiffers;
}

// Without a readable symbol the first half is left out: "version 1, 8 px per module, 232 x 232
// pixels, 500 bytes" shrinks to "232 x 232 pixels, 500 bytes".
std::string Summary(const std::vector<uint8_t>& png,
                    const std::optional<tool::SymbolModules>& symbol,
                    const std::array<uint32_t, 2>& dimensions) {
  std::string text;
  if (symbol) {
    text = "version " + std::to_string(symbol->Version()) + ", " +
           std::to_string(symbol->moduleSize) + " px per module, ";
  }
  return text + std::to_string(dimensions[0]) + " x " + std::to_string(dimensions[1]) +
         " pixels, " + std::to_string(png.size()) + " bytes";
}

// Carries one request from loading the module to the summary line. Each failure prints its reason
// to stderr and returns at once, so the summary appears only when every earlier step has passed.
int Generate(const tool::Options& options, const std::u16string& text) {
  const bool pngToStandardOutput = options.out == tool::kStandardStream;
  // The PNG's stream carries nothing else: the summary and the drawing then go to stderr.
  std::FILE* const report = pngToStandardOutput ? stderr : stdout;

  // Declared outside the if so that the language stays in force until this function returns,
  // covering the component's load, its calls and its messages.
  std::optional<hostsim::ScopedMessageLanguage> language;
  if (!options.lang.empty()) {
    // The parser lets only "en" and "ru" through, so whatever is not "ru" is "en" here. A missing
    // language is a warning and the call still goes ahead.
    language.emplace(options.lang == "ru" ? "ru_RU" : "en_US");
    if (!language->Applied()) Print(stderr, "warning: this system lacks that language");
  }

  // The order of these locals matters: they are destroyed in reverse, so the component goes before
  // its module, and both go before the connection and memory manager it was given.
  hostsim::HostMemory memory;
  hostsim::HostConnection connection;
  const hostsim::Module module(options.module.empty() ? hostsim::DefaultModulePath()
                                                      : options.module);
  hostsim::Component component(module);
  component.Connect(connection, memory);
  if (options.locale) component.ApplyLocale(options.locale->c_str());
  // Standard output gets the returned PNG; the component then makes no copy of its own.
  if (!pngToStandardOutput && !component.SetFileName(options.out)) {
    Print(stderr, "error: the component refused the file name");
    return kFailed;
  }

  const auto call = component.GenerateQRCode(text, options.level, options.size);
  // Printed before the outcome is tested, so the component's own messages are shown even if the
  // call succeeded.
  for (const auto& reported : connection.Reports()) {
    Print(stderr, "error: " + hostsim::ToUtf8(reported.description));
  }
  // A call can succeed and still return something other than a blob, which is also a failure. The
  // general message is for a component that reported nothing itself.
  if (!call.ok || call.result.Tag() != hostsim::HostVariant::kBlob) {
    if (connection.Reports().empty()) Print(stderr, "error: no QR Code was made");
    return kFailed;
  }
  // Everything below works on this vector, not on the result's block.
  const auto png = memory.TakeBytes(call.result.Pointer(), call.result.Length());
  const auto dimensions = hostsim::PngDimensions(png);
  if (!dimensions) {
    Print(stderr, "error: the result is not a PNG");
    return kFailed;
  }

  const std::string name = pngToStandardOutput ? "standard output" : hostsim::ToUtf8(options.out);
  std::string note;
  if (pngToStandardOutput) {
    if (!tool::WriteStandardOutput(png)) {
      Print(stderr, "error: the PNG could not be written to standard output");
      return kFailed;
    }
  } else {
    // A target such as /dev/null cannot be compared, so it passes with a note in the summary; the
    // other mismatches end in kFailed.
    switch (CheckCopy(tool::PathOf(options.out), png)) {
      case Copy::kHoldsPng:
        break;
      case Copy::kNotRegular:
        note = "; " + name + " is not a regular file: not read back";
        break;
      case Copy::kDiffers:
        Print(stderr, "error: " + name + " does not hold the returned PNG");
        return kFailed;
      case Copy::kMissing:
        Print(stderr, "error: " + name + " was not written");
        return kFailed;
      case Copy::kFolder:
        Print(stderr, "error: " + name + " is a folder");
        return kFailed;
    }
  }

  // Read even without --show, because the summary takes its version and module size from it. An
  // unreadable symbol is an error only if a drawing was asked for.
  const auto symbol = tool::ReadModules(png);
  if (options.show) {
    if (!symbol) {
      Print(stderr, "error: the returned PNG holds no QR Code to draw");
      return kFailed;
    }
    std::fputs(tool::DrawInHalfBlocks(*symbol).c_str(), report);
  }
  Print(report, name + ": " + Summary(png, symbol, *dimensions) + note);
  return kMade;
}

// Settles first whatever needs no component: help, version, usage errors and unusable input all
// return before the module is loaded. The usage text goes to stdout when asked for and to stderr
// after a mistake, with different statuses.
int Run(const std::vector<std::u16string>& args) {
  const auto request = tool::ParseArguments(args);
  if (std::holds_alternative<tool::ShowHelp>(request)) {
    std::fputs(tool::Usage(), stdout);
    return kMade;
  }
  if (std::holds_alternative<tool::ShowVersion>(request)) {
    Print(stdout, "lumvaro-qr " LUMVARO_VERSION);
    return kMade;
  }
  if (const auto* usage = std::get_if<tool::UsageError>(&request)) {
    Print(stderr, "lumvaro-qr: " + usage->message);
    std::fputs(tool::Usage(), stderr);
    return kUsageError;
  }
  const auto& options = std::get<tool::Options>(request);
  // Comes before standard input is read, so nobody types or pipes in a text only to have the
  // output refused.
  if (options.out == tool::kStandardStream && tool::StandardOutputIsTerminal()) {
    Print(stderr,
          "lumvaro-qr: standard output is a terminal: redirect it to a file or a pipe, or name "
          "a file with --out");
    return kUsageError;
  }

  std::u16string text = options.text;
  if (text == tool::kStandardStream) {
    auto input = tool::TextFromInput(tool::ReadStandardInput());
    if (const auto* fault = std::get_if<tool::InputFault>(&input)) {
      // The offset counts from zero: a NUL right after "ab" is reported as byte 2.
      Print(stderr, "lumvaro-qr: standard input, byte " + std::to_string(fault->offset) + ": " +
                        fault->reason);
      return kUsageError;
    }
    text = std::move(std::get<std::u16string>(input));
  }

  // Turns an exception from loading or calling the component into a message and status 1;
  // uncaught, it would terminate the program. In builds with the stack check this includes
  // StackImbalance.
  try {
    return Generate(options, text);
  } catch (const std::exception& error) {
    Print(stderr, std::string("error: ") + error.what());
    return kFailed;
  }
}

}  // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
  // Messages are written as UTF-8 bytes, which a console set to another code page would show as
  // the wrong characters.
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) {
    // The wide command line keeps characters that the ANSI code page lacks, and its 16-bit units
    // are copied as UTF-16 unchanged. Counting from 1 skips the program's name.
    const std::wstring_view arg(argv[i]);
    args.emplace_back(arg.begin(), arg.end());
  }
  return Run(args);
}
#else
int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // messages follow the user's language unless --lang says otherwise
  std::vector<std::u16string> args;
  // Arguments are read as UTF-8 whatever the locale set above, so Run gets the same UTF-16 form as
  // on Windows.
  for (int i = 1; i < argc; ++i) args.push_back(hostsim::FromUtf8(argv[i]));
  return Run(args);
}
#endif
