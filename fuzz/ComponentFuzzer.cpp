// Drives Miravelle objects through the same surface as the host platform: the module is loaded
// by path and reached only through its exports and its interface slots by number, with arbitrary
// names, tags, integers, texts, argument counts, FileName values inside a scratch folder, and host
// allocations refused on the way. The input decides the sequence of calls. Besides the
// sanitizers, every call is checked against what the host may expect: results that match the
// arguments, only catalogue messages, no host block left behind, released twice or written past,
// result records untouched on failure, and the file copy equal to the result.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "HostSimulator.h"
#include "ReadFile.h"

namespace {

[[noreturn]] void Fail(const char* what, int line) {
  std::fprintf(stderr, "ComponentFuzzer.cpp:%d: %s\n", line, what);
  std::abort();
}
#define CHECK(condition) \
  if (!(condition)) Fail(#condition, __LINE__)

constexpr int kMaxOperations = 48;
constexpr int kMaxObjects = 3;
// Images stay small enough that every input runs in milliseconds; the largest ones are the soak's
// and the unit tests' business.
constexpr int32_t kLargestFuzzedImage = 1500;
constexpr size_t kMaxTextUnits = 3200;
// Bytes of the largest symbol, version 40, at levels L, M, Q, H.
constexpr size_t kMostBytes[] = {2953, 2331, 1663, 1273};
// Side of the largest symbol with its quiet zone, and of the smallest.
constexpr int32_t kLargestSymbol = 177 + 8;
constexpr int32_t kSmallestSymbol = 21 + 8;

constexpr std::u16string_view kTooLong = u"Maximal string length exceeded!";
constexpr std::u16string_view kTooSmall = u"Destined place is too small!";
constexpr std::u16string_view kLevelRange =
    u"Wrong correction level!\n The only acceptable values are: 0, 1, 2, 3";
constexpr std::u16string_view kLevelType =
    u"Error correction parameter must be int or short int\n and the only acceptable values are: "
    u"0, 1, 2, 3";
constexpr std::u16string_view kSizeRange = u"Image size must be more than 0";
constexpr std::u16string_view kSizeType = u"Image size parameter must be int or short int";

constexpr std::u16string_view kPropertyNames[] = {u"FileName", u"ИмяФайла"};
constexpr std::u16string_view kMethodNames[] = {u"GenerateQRCode", u"СоздатьQRКод"};

using hostsim::HostVariant;
using hostsim::Part;

// Loaded once, before the first input, so that libFuzzer sees its coverage from the start; kept
// until the process ends, as the platform does.
const hostsim::Module* module = nullptr;

// An object's slot, by part and number, as the platform calls it.
template <class R, class... A>
R Call(void* object, Part part, int slot, A... args) {
  auto* self = static_cast<unsigned char*>(object) + static_cast<size_t>(part) * sizeof(void*);
  const hostsim::SlotFunction* table;
  std::memcpy(&table, self, sizeof table);
  return reinterpret_cast<R (*)(void*, A...)>(table[hostsim::TableIndex(slot)])(self, args...);
}

// No fault seen by the host's side: blocks released once and not written past, texts with a NUL,
// reports with their texts, and every report in the component's one form.
void CheckHost(const hostsim::HostMemory& memory, const hostsim::HostConnection& connection) {
  CHECK(memory.Faults().empty());
  CHECK(connection.Faults().empty());
  for (const auto& report : connection.Reports()) {
    CHECK(report.code == 1005 && report.status == 1005);
    CHECK(report.source == u"QR Code");
  }
}

// A scratch folder of this process for the file copies; emptied before every input.
const std::filesystem::path& Scratch() {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() /
                ("lumvaro-fuzz-" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(path);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Scratch(), ignored);
    });
    return path;
  }();
  return folder;
}

std::u16string Utf16Of(const std::string& utf8) {
  std::u16string text;
  for (const unsigned char c : utf8) text.push_back(c);  // the scratch path is ASCII
  return text;
}

struct Object {
  void* component = nullptr;
  bool connected = false;
  bool hasMemory = false;
  std::u16string fileName;  // what a ReadProperty must give back
  bool fileNameWritable = false;
};

class Session {
 public:
  explicit Session(FuzzedDataProvider& input) : in_(input), twin_(*module) {
    twin_.Connect(twinConnection_, twinMemory_);
  }

  ~Session() {
    for (Object& object : objects_) {
      if (object.component != nullptr) CHECK(module->DestroyObject(&object.component) == 0);
    }
    CHECK(memory_.Outstanding() == 0);
    CheckHost(memory_, connection_);
  }

  void Run() {
    Create(objects_[0], u"Miravelle");
    Connect(objects_[0], !in_.ConsumeBool(), !in_.ConsumeBool());
    for (int operation = 0; operation < kMaxOperations && in_.remaining_bytes() > 0; ++operation) {
      Step();
      // Every block the component asked for was either handed over (and taken right away) or
      // given back.
      CHECK(memory_.Outstanding() == 0);
      CheckHost(memory_, connection_);
    }
  }

 private:
  Object& Pick() { return objects_[in_.ConsumeIntegralInRange(0, kMaxObjects - 1)]; }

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

  // A FileName value: empty, or a name inside the scratch folder (never a way out of it).
  std::u16string FileNameValue(bool& writable) {
    writable = false;
    const std::u16string folder = Utf16Of(Scratch().string()) + u"/";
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

  void Create(Object& object, const char16_t* className) {
    const bool occupied = object.component != nullptr;
    void* before = object.component;
    const long result = module->GetClassObject(className, &object.component);
    if (occupied) {
      CHECK(result == 1 && object.component == before);
      return;
    }
    CHECK(result != 0 && result != 1 && object.component != nullptr);
    void* created = object.component;
    object = Object();
    object.component = created;
  }

  void Connect(Object& object, bool connection, bool memory) {
    if (object.component == nullptr) return;
    CHECK(Call<bool>(object.component, Part::InitDone, 1,
                     connection ? connection_.Interface() : nullptr) == connection);
    CHECK(Call<bool>(object.component, Part::InitDone, 2, memory ? memory_.Interface() : nullptr) ==
          memory);
    object.connected = connection;
    object.hasMemory = memory;
  }

  // A text the host takes from a name operation: NUL-terminated inside its block.
  std::optional<std::u16string> TakeName(const char16_t* text) {
    if (text == nullptr) return std::nullopt;
    CHECK(memory_.SizeOf(text).has_value());
    std::u16string name = memory_.TakeText(text);
    CHECK(memory_.Faults().empty());  // the NUL lies inside the block
    return name;
  }

  void Step() {
    const size_t requestsBefore = memory_.Requests().size();
    auto refused = [&] {
      const auto& requests = memory_.Requests();
      return std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(requestsBefore),
                         requests.end(), [](const auto& request) { return !request.granted; });
    };
    connection_.Clear();

    Object& object = Pick();
    const int operation = in_.ConsumeIntegralInRange(0, 15);
    if (operation == 0) {
      Create(object, Utf16Text(12).c_str());
      return;
    }
    if (operation == 1) {
      const bool live = object.component != nullptr;
      CHECK(module->DestroyObject(&object.component) == (live ? 0 : -1));
      CHECK(object.component == nullptr);
      return;
    }
    if (operation == 2) {
      const uint32_t k = in_.ConsumeIntegralInRange<uint32_t>(0, 4);
      memory_.RefuseNth(k);
      memory_.RefuseAll(in_.ConsumeIntegralInRange(0, 7) == 0);
      return;
    }
    if (object.component == nullptr) {
      CHECK(module->DestroyObject(&object.component) == -1);
      return;
    }

    void* const self = object.component;
    constexpr Part kExtender = Part::LanguageExtender;
    switch (operation) {
      case 3:
        Connect(object, in_.ConsumeBool(), in_.ConsumeIntegralInRange(0, 5) != 0);
        break;
      case 4: {
        const std::u16string name = Name(kPropertyNames);
        const auto found = Call<int32_t>(self, kExtender, 3, name.c_str());
        const bool known = name == kPropertyNames[0] || name == kPropertyNames[1];
        if (!known || !object.hasMemory) {
          CHECK(found == -1);
        } else {
          CHECK(found == 0 || (found == -1 && refused()));
        }
        break;
      }
      case 5: {
        const std::u16string name = Name(kMethodNames);
        const bool known = name == kMethodNames[0] || name == kMethodNames[1];
        CHECK(Call<int32_t>(self, kExtender, 10, name.c_str()) == (known ? 0 : -1));
        break;
      }
      case 6: {
        const int32_t index = in_.ConsumeIntegralInRange(-2, 2);
        const int32_t language = in_.ConsumeIntegralInRange(-2, 3);
        const int kind = in_.ConsumeIntegralInRange(0, 2);
        // PropertyName, MethodName, and MakePropertyName at the end of the first table.
        const char16_t* text =
            kind == 0   ? Call<const char16_t*>(self, kExtender, 4, index, language)
            : kind == 1 ? Call<const char16_t*>(self, kExtender, 11, index, language)
                        : Call<const char16_t*>(self, Part::InitDone, 5, index, language);
        const auto name = TakeName(text);
        const bool exists = index == 0 && (language == 0 || language == 1);
        if (!exists || !object.hasMemory) {
          CHECK(!name.has_value());
        } else if (name.has_value()) {
          CHECK(*name == (kind == 1 ? kMethodNames : kPropertyNames)[language]);
        } else {
          CHECK(refused());
        }
        break;
      }
      case 7: {
        HostVariant value;
        value.Bytes().fill(0xEE);
        const HostVariant before = value;
        const int32_t index = in_.ConsumeIntegralInRange(-1, 1);
        const bool ok = Call<bool>(self, kExtender, 5, index, &value);
        // A read that fails leaves the value as it was.
        if (!ok) CHECK(value == before);
        if (index != 0) {
          CHECK(!ok);
          break;
        }
        CHECK(ok == (object.hasMemory && !refused()));
        if (!ok) break;
        CHECK(value.Tag() == HostVariant::kText);
        const auto size = memory_.SizeOf(value.Pointer());
        CHECK(size.has_value() && *size == value.Length() * 2);
        CHECK(value.Length() == object.fileName.size());
        CHECK(memory_.TakeText(static_cast<const char16_t*>(value.Pointer()), value.Length()) ==
              object.fileName);
        break;
      }
      case 8: {
        bool writable = false;
        const std::u16string text = FileNameValue(writable);
        HostVariant value;
        value.SetTag(in_.ConsumeIntegralInRange(0, 5) == 0 ? in_.ConsumeIntegral<uint16_t>()
                                                           : HostVariant::kText);
        const bool null = in_.ConsumeIntegralInRange(0, 7) == 0;
        if (value.Tag() == HostVariant::kText) {
          value.SetPointer(null ? nullptr : text.c_str());
        } else {
          const uint64_t bits = in_.ConsumeIntegral<uint64_t>();
          std::memcpy(value.Bytes().data(), &bits, sizeof(void*));
        }
        const int32_t index = in_.ConsumeIntegralInRange(-1, 1);
        const bool accepted = index == 0 && value.Tag() == HostVariant::kText && !null;
        CHECK(Call<bool>(self, kExtender, 6, index, &value) == accepted);
        if (accepted) {
          object.fileName = std::u16string(text.c_str());
          object.fileNameWritable = writable;
        }
        break;
      }
      case 9:
        Generate(object, refused);
        break;
      case 10: {
        char16_t* name = reinterpret_cast<char16_t*>(uintptr_t{0x5A5A});
        const bool ok = Call<bool>(self, kExtender, 1, &name);
        if (!object.hasMemory) {
          CHECK(!ok);
        } else if (ok) {
          CHECK(TakeName(name) == u"Korvane");
        } else {
          CHECK(refused());
        }
        break;
      }
      case 11:
        Call<void>(self, Part::Locale, 1, Utf16Text(20).c_str());
        break;
      case 12: {
        const int32_t index = in_.ConsumeIntegral<int32_t>();
        HostVariant value;
        value.Bytes().fill(0xEE);
        CHECK(Call<bool>(self, kExtender, 13, index, in_.ConsumeIntegral<int32_t>(), &value));
        CHECK(value.Tag() == HostVariant::kEmpty);
        CHECK(Call<int32_t>(self, kExtender, 12, index) == (index == 0 ? 3 : 0));
        CHECK(Call<bool>(self, kExtender, 14, index) == (index == 0));
        CHECK(Call<bool>(self, kExtender, 7, index) && Call<bool>(self, kExtender, 8, index));
        HostVariant arguments[3] = {};
        CHECK(!Call<bool>(self, kExtender, 15, index, arguments, in_.ConsumeIntegralInRange(0, 3)));
        break;
      }
      case 13:
        CHECK(Call<int32_t>(self, kExtender, 2) == 1 && Call<int32_t>(self, kExtender, 9) == 1);
        CHECK(Call<int32_t>(self, Part::InitDone, 3) == 2000);
        Call<void>(self, Part::InitDone, 4);
        CHECK(std::u16string_view(module->GetClassNames()) == u"Miravelle");
        break;
      default:
        Generate(object, refused);
        break;
    }
    if (operation != 9 && operation < 14) CHECK(connection_.Reports().empty());
  }

  // One argument record: a tag, and a value that matches it wherever the tag means a pointer.
  HostVariant Argument(std::vector<std::u16string>& wide, std::vector<std::string>& narrow,
                       int role) {
    HostVariant value;
    const uint16_t tags[] = {HostVariant::kInt32,      HostVariant::kInt16, HostVariant::kText,
                             HostVariant::kNarrowText, HostVariant::kEmpty, HostVariant::kBlob};
    uint16_t tag = in_.ConsumeIntegralInRange(0, 3) != 0
                       ? (role == 0 ? HostVariant::kText : HostVariant::kInt32)
                       : in_.PickValueInArray(tags);
    if (in_.ConsumeIntegralInRange(0, 15) == 0) tag = in_.ConsumeIntegral<uint16_t>();
    value.SetTag(tag);
    if (tag == HostVariant::kText) {
      wide.push_back(Utf16Text(in_.ConsumeBool() ? 40 : kMaxTextUnits));
      value.SetPointer(in_.ConsumeIntegralInRange(0, 15) == 0 ? nullptr : wide.back().data());
    } else if (tag == HostVariant::kNarrowText) {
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

  // GenerateQRCode, and what the host may expect of it.
  template <class Refused>
  void Generate(Object& object, Refused refused) {
    std::vector<std::u16string> wide;
    std::vector<std::string> narrow;
    wide.reserve(8);
    narrow.reserve(8);
    const int32_t count = in_.ConsumeIntegralInRange(-1, 5);
    std::vector<HostVariant> arguments;
    for (int32_t i = 0; i < std::max(count, 3); ++i) arguments.push_back(Argument(wide, narrow, i));
    const bool noArray = count <= 0 && in_.ConsumeBool();
    const int32_t method =
        in_.ConsumeIntegralInRange(0, 9) == 0 ? in_.ConsumeIntegral<int32_t>() : 0;

    HostVariant result;
    result.Bytes().fill(in_.ConsumeIntegral<uint8_t>());
    const HostVariant before = result;
    const bool ok = Call<bool>(object.component, Part::LanguageExtender, 16, method, &result,
                               noArray ? nullptr : arguments.data(), count);
    const auto& reports = connection_.Reports();
    CHECK(reports.size() <= 1);
    if (!object.connected) CHECK(reports.empty());
    if (!ok) CHECK(result == before);

    // What the arguments decide before the pipeline runs.
    auto reported = [&](std::u16string_view message) {
      CHECK(!ok);
      CHECK(reports.empty() ? !object.connected : reports[0].description == message);
    };
    if (method != 0 || noArray || count < 3) {
      CHECK(!ok && reports.empty());
      return;
    }
    const HostVariant& text = arguments[0];
    const HostVariant& level = arguments[1];
    const HostVariant& size = arguments[2];
    size_t bytes = 0;
    if (text.Pointer() == nullptr ||
        (text.Tag() != HostVariant::kText && text.Tag() != HostVariant::kNarrowText)) {
      CHECK(!ok && reports.empty());
      return;
    }
    if (text.Tag() == HostVariant::kNarrowText) {
      const std::string_view bits(static_cast<const char*>(text.Pointer()));
      if (bits.size() % 8 != 0 || bits.find_first_not_of("01") != std::string_view::npos) {
        CHECK(!ok && reports.empty());
        return;
      }
      bytes = bits.size() / 8;
    }
    auto isInteger = [](const HostVariant& v) {
      return v.Tag() == HostVariant::kInt32 || v.Tag() == HostVariant::kInt16;
    };
    auto integerOf = [](const HostVariant& v) { return v.Int32(); };
    if (!isInteger(level)) return reported(kLevelType);
    if (integerOf(level) < 0 || integerOf(level) > 3) return reported(kLevelRange);
    if (!isInteger(size)) return reported(kSizeType);
    if (integerOf(size) <= 0) return reported(kSizeRange);

    // The pipeline.
    const size_t mostBytes = kMostBytes[integerOf(level)];
    if (text.Tag() == HostVariant::kNarrowText) {
      if (bytes > mostBytes) return reported(kTooLong);
      if (integerOf(size) < kSmallestSymbol) return reported(kTooSmall);
    } else if (std::u16string_view(static_cast<const char16_t*>(text.Pointer())).size() >
               mostBytes) {
      // Every UTF-16 unit is at least one UTF-8 byte.
      return reported(kTooLong);
    }
    if (!ok) {
      // A failed build, reported as such when there is a connection, and the same for the twin;
      // or the result's block was not to be had, which the twin never refuses.
      const std::optional<std::u16string> buildFailure = TwinBuildFailure(arguments);
      if (!reports.empty()) {
        CHECK(reports[0].description == kTooLong || reports[0].description == kTooSmall);
        CHECK(buildFailure == reports[0].description);
        if (reports[0].description == kTooSmall) CHECK(integerOf(size) < kLargestSymbol);
        return;
      }
      const bool buildFailed = !object.connected && buildFailure.has_value();
      CHECK(buildFailed || !object.hasMemory || refused());
      return;
    }
    CHECK(reports.empty());
    CHECK(object.hasMemory && result.Tag() == HostVariant::kBlob && result.Length() > 33);
    const auto blockSize = memory_.SizeOf(result.Pointer());
    CHECK(blockSize.has_value() && *blockSize == result.Length());
    const auto* png = static_cast<const uint8_t*>(result.Pointer());
    CHECK(std::memcmp(png, "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) == 0);
    const uint32_t width =
        uint32_t{png[16]} << 24 | uint32_t{png[17]} << 16 | uint32_t{png[18]} << 8 | png[19];
    CHECK(std::memcmp(png + 16, png + 20, 4) == 0);
    CHECK(width >= static_cast<uint32_t>(kSmallestSymbol) &&
          width <= static_cast<uint32_t>(integerOf(size)));
    if (object.fileNameWritable) {
      const std::vector<uint8_t> copy =
          ReadFile(std::filesystem::path(std::u16string_view(object.fileName)))
              .value_or(std::vector<uint8_t>{});
      CHECK(copy.size() == result.Length() && std::memcmp(copy.data(), png, copy.size()) == 0);
    }
    memory_.Discard(result.Pointer());
  }

  // The same call on an object that is connected, has memory that is never refused and writes no
  // file: the message of a failed build, or nothing when the build succeeds.
  std::optional<std::u16string> TwinBuildFailure(std::vector<HostVariant> arguments) {
    twinConnection_.Clear();
    const auto call = twin_.GenerateQRCode(arguments);
    if (call.ok) twinMemory_.Discard(call.result.Pointer());
    CheckHost(twinMemory_, twinConnection_);
    CHECK(twinMemory_.Outstanding() == 0);
    const auto& reports = twinConnection_.Reports();
    CHECK(call.ok == reports.empty());
    if (reports.empty()) return std::nullopt;
    return reports[0].description;
  }

  FuzzedDataProvider& in_;
  hostsim::HostMemory memory_;
  hostsim::HostConnection connection_;
  std::array<Object, kMaxObjects> objects_{};
  hostsim::HostMemory twinMemory_;
  hostsim::HostConnection twinConnection_;
  hostsim::Component twin_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  module = std::make_unique<hostsim::Module>(hostsim::DefaultModulePath()).release();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(Scratch(), ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
  FuzzedDataProvider input(data, size);
  Session session(input);
  session.Run();
  return 0;
}
