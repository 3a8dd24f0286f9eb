/*
 * Turns the command line into one of four outcomes: filled options, a request for help, a request
 * for the version, or a usage error with its message. One pass from left to right does it, and it
 * returns as soon as help, version or an error settles the outcome, so later arguments are not
 * looked at. Options are matched in UTF-8, while the text, output name and locale keep their
 * original UTF-16. When an option is repeated, its last value stands.
 */
#include "ToolOptions.h"

#include <charconv>
#include <string_view>
#include <system_error>

#include "HostSimulator.h"

namespace tool {
namespace {

// The defaults given here repeat the initial values in Options (M is level 1), and the exit
// statuses repeat the constants in main.cpp, so a change to either has to be made here too.
constexpr char kUsage[] =
    "usage: lumvaro-qr [options] TEXT\n"
    "       lumvaro-qr --help | --version\n"
    "Makes a QR Code PNG of TEXT through the add-in module, called as the platform calls it.\n"
    "  TEXT                     the text to encode; - reads it from standard input as UTF-8,\n"
    "                           taken exactly but for one final line break (\\n or \\r\\n),\n"
    "                           which is dropped: to keep one, end the input with two,\n"
    "                           e.g. printf 'line\\n\\n' | lumvaro-qr -\n"
    "  -l, --level L|M|Q|H|0-3  error-correction level (default M)\n"
    "  -s, --size PIXELS        largest side of the image (default 256)\n"
    "  -o, --out FILE           the file the component writes the PNG to (default qrcode.png);\n"
    "                           - sends the PNG to standard output (never to a terminal) and\n"
    "                           the summary to standard error\n"
    "      --show               draws the symbol with its quiet zone on the terminal, two\n"
    "                           module rows a line: light modules are blocks, dark ones\n"
    "                           blank, for light text on a dark background\n"
    "      --lang en|ru         language of the component's messages\n"
    "      --locale NAME        locale handed to the component's locale slot\n"
    "      --module PATH        the add-in module (default: the one beside this program)\n"
    "  -h, --help               this text\n"
    "      --version            the program's version\n"
    "      --                   ends the options: what follows is TEXT, even if it starts with -\n"
    "exit status: 0 the QR Code was made and the file holds it; 1 the component refused\n"
    "the call (its message is shown) or the file does not hold the PNG it returned;\n"
    "2 a usage error, standard input that is not UTF-8, or a PNG meant for a terminal\n";

// The whole string must be a decimal number that fits 32 bits: "-5" passes, while "", "+5", "12px"
// and "3000000000" give nothing. Whether the number makes sense is not judged here.
std::optional<int32_t> ParseInteger(const std::string& text) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Levels are letters or numbers; numbers out of range are passed on for the component to refuse.
std::optional<int32_t> ParseLevel(const std::string& text) {
  // A letter's position is its level, so "Q" and "2" both give 2. Lower-case letters are not found
  // and then fail as numbers.
  static constexpr std::string_view letters = "LMQH";
  if (text.size() == 1 && letters.find(text[0]) != std::string_view::npos) {
    return static_cast<int32_t>(letters.find(text[0]));
  }
  return ParseInteger(text);
}

// Keep this list in step with Apply, whose last branch treats any name it does not test for as
// --module: a name added only here would silently set the module path.
bool TakesValue(const std::string& option) {
  for (const char* name :
       {"-l", "--level", "-s", "--size", "-o", "--out", "--lang", "--locale", "--module"}) {
    if (option == name) return true;
  }
  return false;
}

// Stores one option's value; false when the value does not fit the option.
bool Apply(const std::string& option, const std::u16string& value, Options& options) {
  const std::string text = hostsim::ToUtf8(value);
  if (option == "-l" || option == "--level") {
    const auto level = ParseLevel(text);
    if (level) options.level = *level;
    return level.has_value();
  }
  if (option == "-s" || option == "--size") {
    const auto size = ParseInteger(text);
    if (size) options.size = *size;
    return size.has_value();
  }
  if (option == "-o" || option == "--out") {
    options.out = value;
  } else if (option == "--lang") {
    // Stored before it is checked, which does no harm: a false return makes ParseArguments drop
    // these options and report the error.
    options.lang = text;
    return text == "en" || text == "ru";
  } else if (option == "--locale") {
    options.locale = value;
  } else {
    options.module = PathOf(value);
  }
  return true;
}

}  // namespace

Request ParseArguments(const std::vector<std::u16string>& args) {
  Options options;
  bool haveText = false;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string arg = hostsim::ToUtf8(args[i]);
    // A lone "-" is too short to be an option, so it counts as TEXT and can stand for standard
    // input. An empty argument is TEXT as well.
    const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
    if (!isOption) {
      // A flag rather than a test for empty text, so that "" followed by "a" is still reported as
      // two texts.
      if (haveText) return UsageError{"more than one TEXT: " + arg};
      options.text = args[i];
      haveText = true;
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      return ShowHelp{};
    } else if (arg == "--version") {
      return ShowVersion{};
    } else if (arg == "--show") {
      options.show = true;
    } else if (!TakesValue(arg)) {
      return UsageError{"unknown option " + arg};
    } else if (i + 1 == args.size()) {
      // Tested before Apply, whose call reads args[i + 1].
      return UsageError{arg + " needs a value"};
    } else if (!Apply(arg, args[i + 1], options)) {
      // The next argument is the value whatever it looks like: "--size -5" yields -5, and "-o
      // --show" names a file "--show".
      return UsageError{"invalid value for " + arg + ": " + hostsim::ToUtf8(args[i + 1])};
    } else {
      // Steps over the value just used: in "-s 300 hi", i goes from 0 to 1 here and the loop
      // carries on at "hi".
      ++i;
    }
  }
  if (!haveText) return UsageError{"no TEXT given"};
  return options;
}

const char* Usage() { return kUsage; }

std::filesystem::path PathOf(const std::u16string& text) {
#if defined(_WIN32)
  // wchar_t is 16 bits wide on Windows, so the UTF-16 units carry over one for one, surrogate
  // pairs included.
  return std::filesystem::path(std::wstring(text.begin(), text.end()));
#else
  return std::filesystem::path(hostsim::ToUtf8(text));
#endif
}

}  // namespace tool
