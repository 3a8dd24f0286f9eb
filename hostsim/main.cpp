// lumvaro-qr: makes a QR Code through the add-in module, driving it the way the platform does.
#include <lodepng.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "HostSimulator.h"
#include "LumvaroVersion.h"
#include "ReadFile.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

constexpr char kUsage[] =
    "usage: lumvaro-qr [options] TEXT\n"
    "       lumvaro-qr --version\n"
    "  --level L|M|Q|H|0-3   error-correction level (default M)\n"
    "  --size PIXELS         largest side of the image (default 256)\n"
    "  --out FILE            the PNG file the component writes (default qrcode.png)\n"
    "  --lang en|ru          language of the component's messages\n"
    "  --locale NAME         locale handed to the component's locale slot\n"
    "  --module PATH         the add-in module (default: the one beside this program)\n";

struct Options {
  std::optional<std::u16string> text;
  int32_t level = 1;
  int32_t size = 256;
  std::u16string out = u"qrcode.png";
  std::string lang;
  std::optional<std::u16string> locale;
  std::filesystem::path module;
};

void Print(std::FILE* stream, const std::string& line) {
  std::fputs(line.c_str(), stream);
  std::fputc('\n', stream);
}

std::filesystem::path PathOf(const std::u16string& text) {
#if defined(_WIN32)
  return std::filesystem::path(std::wstring(text.begin(), text.end()));
#else
  return std::filesystem::path(hostsim::ToUtf8(text));
#endif
}

std::optional<int32_t> ParseInteger(const std::string& text) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Levels are letters or numbers; numbers out of range are passed on for the component to refuse.
std::optional<int32_t> ParseLevel(const std::string& text) {
  static constexpr std::string_view letters = "LMQH";
  if (text.size() == 1 && letters.find(text[0]) != std::string_view::npos) {
    return static_cast<int32_t>(letters.find(text[0]));
  }
  return ParseInteger(text);
}

std::optional<Options> ParseArguments(const std::vector<std::u16string>& args) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string arg = hostsim::ToUtf8(args[i]);
    const bool hasValue = i + 1 < args.size();
    if (arg.starts_with("--") && !hasValue) return std::nullopt;
    if (arg == "--level") {
      auto level = ParseLevel(hostsim::ToUtf8(args[++i]));
      if (!level) return std::nullopt;
      options.level = *level;
    } else if (arg == "--size") {
      auto size = ParseInteger(hostsim::ToUtf8(args[++i]));
      if (!size) return std::nullopt;
      options.size = *size;
    } else if (arg == "--out") {
      options.out = args[++i];
    } else if (arg == "--lang") {
      options.lang = hostsim::ToUtf8(args[++i]);
      if (options.lang != "en" && options.lang != "ru") return std::nullopt;
    } else if (arg == "--locale") {
      options.locale = args[++i];
    } else if (arg == "--module") {
      options.module = PathOf(args[++i]);
    } else if (arg.starts_with("--")) {
      return std::nullopt;  // an option we do not know, not the text
    } else if (!options.text) {
      options.text = args[i];
    } else {
      return std::nullopt;
    }
  }
  if (!options.text) return std::nullopt;
  return options;
}

// The symbol version and module size, read off the decoded image: the top-left finder pattern
// starts on the diagonal right after the quiet zone of four modules.
std::string DescribeSymbol(const std::vector<uint8_t>& png) {
  std::vector<unsigned char> pixels;
  unsigned width = 0;
  unsigned height = 0;
  if (lodepng::decode(pixels, width, height, png, LCT_GREY, 8) != 0 || width != height) return {};
  unsigned quietZone = 0;
  while (quietZone < width && pixels[static_cast<size_t>(quietZone) * width + quietZone] != 0) {
    ++quietZone;
  }
  const unsigned moduleSize = quietZone / 4;
  if (moduleSize == 0 || width % moduleSize != 0) return {};
  const unsigned modules = width / moduleSize - 8;
  if (modules < 21 || (modules - 17) % 4 != 0) return {};
  return "version " + std::to_string((modules - 17) / 4) + ", " + std::to_string(moduleSize) +
         " px per module, ";
}

int Run(const std::vector<std::u16string>& args) {
  if (args.size() == 1 && args[0] == u"--version") {
    Print(stdout, "lumvaro-qr " LUMVARO_VERSION);
    return 0;
  }
  const auto options = ParseArguments(args);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  std::optional<hostsim::ScopedMessageLanguage> language;
  if (!options->lang.empty()) {
    language.emplace(options->lang == "ru" ? "ru_RU" : "en_US");
    if (!language->Applied()) Print(stderr, "warning: this system lacks that language");
  }

  try {
    hostsim::RecordingMemory memory;
    hostsim::RecordingConnection connection;
    const hostsim::Module module(options->module.empty() ? hostsim::DefaultModulePath()
                                                         : options->module);
    hostsim::Component component(module);
    component.Connect(connection, memory);
    if (options->locale) component.ApplyLocale(options->locale->c_str());

    const auto outPath = PathOf(options->out);
    std::error_code ignored;
    std::filesystem::remove(outPath, ignored);  // so that a stale file cannot pass the check
    if (!component.SetFileName(options->out)) {
      Print(stderr, "error: the component refused the file name");
      return 1;
    }

    const auto call = component.GenerateQRCode(*options->text, options->level, options->size);
    for (const auto& report : connection.Reports()) {
      Print(stderr, "error: " + hostsim::ToUtf8(report.description));
    }
    if (!call.ok || call.result.Tag() != hostsim::HostValue::kBlob) {
      if (connection.Reports().empty()) Print(stderr, "error: no QR Code was made");
      return 1;
    }

    const auto png = memory.TakeBytes(call.result.Pointer(), call.result.Length());
    const auto dimensions = hostsim::PngDimensions(png);
    if (!dimensions) {
      Print(stderr, "error: the result is not a PNG");
      return 1;
    }
    const auto written = ReadFile(outPath);
    if (written != png) {
      Print(stderr, "error: " + hostsim::ToUtf8(options->out) +
                        (written ? " does not hold the returned PNG" : " was not written"));
      return 1;
    }
    Print(stdout, hostsim::ToUtf8(options->out) + ": " + DescribeSymbol(png) +
                      std::to_string((*dimensions)[0]) + " x " + std::to_string((*dimensions)[1]) +
                      " pixels, " + std::to_string(png.size()) + " bytes");
    return 0;
  } catch (const std::exception& error) {
    Print(stderr, std::string("error: ") + error.what());
    return 1;
  }
}

}  // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view arg(argv[i]);
    args.emplace_back(arg.begin(), arg.end());
  }
  return Run(args);
}
#else
int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // messages follow the user's language unless --lang says otherwise
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) args.push_back(hostsim::FromUtf8(argv[i]));
  return Run(args);
}
#endif
