// Drives Miravelle objects through the same surface as the host platform: the exports and the
// interface operations, with arbitrary names, tags, integers, texts, argument counts, FileName
// values inside a scratch folder, and host allocations refused on the way. The input decides the
// sequence of calls. Besides the sanitizers, every call is checked against what the host may
// expect: results that match the arguments, only catalogue messages, no host block left behind
// or released twice, result records untouched on failure, and the file copy equal to the result.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "addin/HostInterfaces.h"
#include "addin/Miravelle.h"
#include "hostsim/ReadFile.h"
#include "os/Platform.h"
#include "qr/Encoder.h"
#include "tests/addin/ExpectedMessages.h"
#include "tests/support/BitCharacters.h"

extern "C" long GetClassObject(const char16_t* className, IComponentBase** object);
extern "C" long DestroyObject(IComponentBase** object);
extern "C" const char16_t* GetClassNames();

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

using addin_test::kLevelRange;
using addin_test::kLevelType;
using addin_test::kSizeRange;
using addin_test::kSizeType;
using addin_test::kTooLong;
using addin_test::kTooSmall;

constexpr std::u16string_view kPropertyNames[] = {u"FileName", u"ИмяФайла"};
constexpr std::u16string_view kMethodNames[] = {u"GenerateQRCode", u"СоздатьQRКод"};

// The host's memory manager: blocks filled with 0xCD, refusals planned by the input.
class FuzzMemory final : public HostMemoryManager {
 public:
  bool AllocateBlock(void** block, uint32_t size) override {
    CHECK(block != nullptr);
    ++requests_;
    if (refuseAll_ || requests_ == refuseAt_) {
      ++refusals_;
      return false;
    }
    auto storage = std::make_unique_for_overwrite<unsigned char[]>(size == 0 ? 1 : size);
    std::memset(storage.get(), 0xCD, size);
    void* granted = storage.get();
    blocks_[granted] = {std::move(storage), size};
    *block = granted;
    return true;
  }

  void ReleaseBlock(void** block) override {
    CHECK(block != nullptr);
    CHECK(blocks_.erase(*block) == 1);  // a block of ours, released once
    *block = nullptr;
  }

  // The k-th request from now fails (0: none); or every request fails.
  void RefuseNth(uint32_t k) { refuseAt_ = k == 0 ? 0 : requests_ + k; }
  void RefuseAll(bool refuse) { refuseAll_ = refuse; }
  uint64_t Refusals() const { return refusals_; }
  size_t Outstanding() const { return blocks_.size(); }

  // The host takes a block it was handed: its size, then it is freed.
  std::optional<uint32_t> Take(const void* block) {
    auto entry = blocks_.find(block);
    if (entry == blocks_.end()) return std::nullopt;
    const uint32_t size = entry->second.size;
    blocks_.erase(entry);
    return size;
  }
  std::optional<uint32_t> SizeOf(const void* block) const {
    auto entry = blocks_.find(block);
    if (entry == blocks_.end()) return std::nullopt;
    return entry->second.size;
  }

 private:
  struct Block {
    std::unique_ptr<unsigned char[]> storage;
    uint32_t size;
  };
  std::map<const void*, Block> blocks_;
  uint64_t requests_ = 0;
  uint64_t refuseAt_ = 0;
  uint64_t refusals_ = 0;
  bool refuseAll_ = false;
};

class FuzzConnection final : public HostConnection {
 public:
  bool ReportError(uint16_t code, const char16_t* source, const char16_t* description,
                   int32_t status) override {
    CHECK(code == 1005 && status == 1005);
    CHECK(source != nullptr && std::u16string_view(source) == u"QR Code");
    CHECK(description != nullptr);
    std::string utf8;
    CHECK(os::Utf16ToUtf8(description, utf8));
    reports.push_back(std::move(utf8));
    return true;
  }
  std::vector<std::string> reports;
};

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
  IComponentBase* component = nullptr;
  bool connected = false;
  bool hasMemory = false;
  std::u16string fileName;  // what a ReadProperty must give back
  bool fileNameWritable = false;

  ILanguageExtenderBase* Extender() const { return component; }
  IInitDoneBase* InitDone() const { return component; }
  LocaleBase* Locale() const { return component; }
};

class Session {
 public:
  explicit Session(FuzzedDataProvider& input) : in_(input) {}

  ~Session() {
    for (Object& object : objects_) {
      if (object.component != nullptr) CHECK(DestroyObject(&object.component) == 0);
    }
    CHECK(memory_.Outstanding() == 0);
  }

  void Run() {
    Create(objects_[0], u"Miravelle");
    Connect(objects_[0], !in_.ConsumeBool(), !in_.ConsumeBool());
    for (int operation = 0; operation < kMaxOperations && in_.remaining_bytes() > 0; ++operation) {
      Step();
      // Every block the component asked for was either handed over (and taken right away) or
      // given back.
      CHECK(memory_.Outstanding() == 0);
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
    IComponentBase* before = object.component;
    const long result = GetClassObject(className, &object.component);
    if (occupied) {
      CHECK(result == 1 && object.component == before);
      return;
    }
    CHECK(result != 0 && result != 1 && object.component != nullptr);
    IComponentBase* created = object.component;
    object = Object();
    object.component = created;
  }

  void Connect(Object& object, bool connection, bool memory) {
    if (object.component == nullptr) return;
    CHECK(object.InitDone()->AcceptConnection(connection ? &connection_ : nullptr) == connection);
    CHECK(object.InitDone()->AcceptMemoryManager(memory ? &memory_ : nullptr) == memory);
    object.connected = connection;
    object.hasMemory = memory;
  }

  // A text the host takes from a name operation: NUL-terminated inside its block.
  std::optional<std::u16string> TakeName(const char16_t* text) {
    if (text == nullptr) return std::nullopt;
    const auto size = memory_.SizeOf(text);
    CHECK(size.has_value());
    const size_t units = *size / 2;
    const char16_t* end = std::find(text, text + units, u'\0');
    CHECK(end != text + units);
    std::u16string name(text, end);
    memory_.Take(text);
    return name;
  }

  void Step() {
    const uint64_t refusalsBefore = memory_.Refusals();
    auto refused = [&] { return memory_.Refusals() != refusalsBefore; };
    connection_.reports.clear();

    Object& object = Pick();
    const int operation = in_.ConsumeIntegralInRange(0, 15);
    if (operation == 0) {
      Create(object, Utf16Text(12).c_str());
      return;
    }
    if (operation == 1) {
      const bool live = object.component != nullptr;
      CHECK(DestroyObject(&object.component) == (live ? 0 : -1));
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
      CHECK(DestroyObject(&object.component) == -1);
      return;
    }

    ILanguageExtenderBase& extender = *object.Extender();
    switch (operation) {
      case 3:
        Connect(object, in_.ConsumeBool(), in_.ConsumeIntegralInRange(0, 5) != 0);
        break;
      case 4: {
        const std::u16string name = Name(kPropertyNames);
        const int32_t found = extender.LookupProperty(name.c_str());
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
        CHECK(extender.LookupMethod(name.c_str()) == (known ? 0 : -1));
        break;
      }
      case 6: {
        const int32_t index = in_.ConsumeIntegralInRange(-2, 2);
        const int32_t language = in_.ConsumeIntegralInRange(-2, 3);
        const int kind = in_.ConsumeIntegralInRange(0, 2);
        const char16_t* text =
            kind == 0 ? extender.PropertyName(index, language)
            : kind == 1
                ? extender.MethodName(index, language)
                : static_cast<Miravelle*>(object.component)->MakePropertyName(index, language);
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
        std::memset(&value, 0xEE, sizeof value);
        const int32_t index = in_.ConsumeIntegralInRange(-1, 1);
        const bool ok = extender.ReadProperty(index, &value);
        if (index != 0) {
          CHECK(!ok);
          break;
        }
        CHECK(value.type == kVariantWideText);
        CHECK(ok == (object.hasMemory && !refused()));
        if (!ok) break;
        const auto size = memory_.SizeOf(value.value);
        CHECK(size.has_value() && *size == value.length * 2);
        CHECK(value.length == object.fileName.size());
        CHECK(value.length == 0 ||
              std::memcmp(value.value, object.fileName.data(), value.length * 2) == 0);
        memory_.Take(value.value);
        break;
      }
      case 8: {
        bool writable = false;
        const std::u16string text = FileNameValue(writable);
        HostVariant value;
        std::memset(&value, 0, sizeof value);
        value.type = in_.ConsumeIntegralInRange(0, 5) == 0 ? in_.ConsumeIntegral<uint16_t>()
                                                           : uint16_t{kVariantWideText};
        const bool null = in_.ConsumeIntegralInRange(0, 7) == 0;
        if (value.type == kVariantWideText) {
          value.value = null ? nullptr : const_cast<char16_t*>(text.c_str());
        } else {
          const uint64_t bits = in_.ConsumeIntegral<uint64_t>();
          std::memcpy(&value, &bits, sizeof(void*));
        }
        const int32_t index = in_.ConsumeIntegralInRange(-1, 1);
        const bool accepted = index == 0 && value.type == kVariantWideText && !null;
        CHECK(extender.WriteProperty(index, &value) == accepted);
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
        const bool ok = extender.ExtensionName(&name);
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
        object.Locale()->ApplyLocale(Utf16Text(20).c_str());
        break;
      case 12: {
        const int32_t index = in_.ConsumeIntegral<int32_t>();
        HostVariant value;
        std::memset(&value, 0xEE, sizeof value);
        CHECK(extender.ParameterDefault(index, in_.ConsumeIntegral<int32_t>(), &value));
        CHECK(value.type == kVariantEmpty);
        CHECK(extender.ParameterCount(index) == (index == 0 ? 3 : 0));
        CHECK(extender.MethodHasResult(index) == (index == 0));
        CHECK(extender.CanReadProperty(index) && extender.CanWriteProperty(index));
        HostVariant arguments[3] = {};
        CHECK(!extender.InvokeProcedure(index, arguments, in_.ConsumeIntegralInRange(0, 3)));
        break;
      }
      case 13:
        CHECK(extender.PropertyCount() == 1 && extender.MethodCount() == 1);
        CHECK(object.InitDone()->InterfaceVersion() == 2000);
        object.InitDone()->Finish();
        CHECK(std::u16string_view(GetClassNames()) == u"Miravelle");
        break;
      default:
        Generate(object, refused);
        break;
    }
    if (operation != 9 && operation < 14) CHECK(connection_.reports.empty());
  }

  // One argument record: a tag, and a value that matches it wherever the tag means a pointer.
  HostVariant Argument(std::vector<std::u16string>& wide, std::vector<std::string>& narrow,
                       int role) {
    HostVariant value;
    std::memset(&value, 0, sizeof value);
    const uint16_t tags[] = {kVariantInt32,      kVariantInt16, kVariantWideText,
                             kVariantNarrowText, kVariantEmpty, kVariantBlob};
    uint16_t tag = in_.ConsumeIntegralInRange(0, 3) != 0
                       ? (role == 0 ? uint16_t{kVariantWideText} : uint16_t{kVariantInt32})
                       : in_.PickValueInArray(tags);
    if (in_.ConsumeIntegralInRange(0, 15) == 0) tag = in_.ConsumeIntegral<uint16_t>();
    value.type = tag;
    if (tag == kVariantWideText) {
      wide.push_back(Utf16Text(in_.ConsumeBool() ? 40 : kMaxTextUnits));
      value.value = in_.ConsumeIntegralInRange(0, 15) == 0 ? nullptr : wide.back().data();
    } else if (tag == kVariantNarrowText) {
      std::string text;
      if (in_.ConsumeBool()) {
        // Bit characters, mostly whole octets.
        const size_t count = in_.ConsumeIntegralInRange<size_t>(0, 400);
        for (size_t i = 0; i < count; ++i) text.push_back(in_.ConsumeBool() ? '1' : '0');
      } else {
        text = in_.ConsumeRandomLengthString(64);
      }
      narrow.push_back(std::move(text));
      value.value = in_.ConsumeIntegralInRange(0, 15) == 0 ? nullptr : narrow.back().data();
    } else {
      int32_t integer = in_.ConsumeIntegral<int32_t>();
      if (role == 1 && in_.ConsumeBool()) integer = in_.ConsumeIntegralInRange(-1, 4);
      if (role == 2 && integer > kLargestFuzzedImage) integer = 1 + integer % kLargestFuzzedImage;
      std::memcpy(&value, &integer, sizeof integer);
      const uint32_t rest = in_.ConsumeIntegral<uint32_t>();
      std::memcpy(reinterpret_cast<unsigned char*>(&value) + sizeof integer, &rest, sizeof rest);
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
    std::memset(&result, in_.ConsumeIntegral<uint8_t>(), sizeof result);
    const HostVariant before = result;
    const bool ok = object.Extender()->InvokeFunction(method, &result,
                                                      noArray ? nullptr : arguments.data(), count);
    const auto& reports = connection_.reports;
    CHECK(reports.size() <= 1);
    if (!object.connected) CHECK(reports.empty());
    if (!ok) CHECK(std::memcmp(&result, &before, sizeof result) == 0);

    // What the arguments decide before the pipeline runs.
    auto reported = [&](const addin_test::Message& message) {
      CHECK(!ok);
      CHECK(reports.empty() ? !object.connected : reports[0] == message.english);
    };
    if (method != 0 || noArray || count < 3) {
      CHECK(!ok && reports.empty());
      return;
    }
    const HostVariant& text = arguments[0];
    const HostVariant& level = arguments[1];
    const HostVariant& size = arguments[2];
    size_t bytes = 0;
    if (text.value == nullptr ||
        (text.type != kVariantWideText && text.type != kVariantNarrowText)) {
      CHECK(!ok && reports.empty());
      return;
    }
    if (text.type == kVariantNarrowText) {
      const std::string_view bits(static_cast<const char*>(text.value));
      if (bits.size() % 8 != 0 || bits.find_first_not_of("01") != std::string_view::npos) {
        CHECK(!ok && reports.empty());
        return;
      }
      bytes = bits.size() / 8;
    }
    auto isInteger = [](const HostVariant& v) {
      return v.type == kVariantInt32 || v.type == kVariantInt16;
    };
    auto integerOf = [](const HostVariant& v) {
      int32_t integer;
      std::memcpy(&integer, &v, sizeof integer);
      return integer;
    };
    if (!isInteger(level)) return reported(kLevelType);
    if (integerOf(level) < 0 || integerOf(level) > 3) return reported(kLevelRange);
    if (!isInteger(size)) return reported(kSizeType);
    if (integerOf(size) <= 0) return reported(kSizeRange);

    // The pipeline.
    const size_t mostBytes = kMostBytes[integerOf(level)];
    if (text.type == kVariantNarrowText) {
      if (bytes > mostBytes) return reported(kTooLong);
      if (integerOf(size) < kSmallestSymbol) return reported(kTooSmall);
    } else if (std::u16string_view(static_cast<const char16_t*>(text.value)).size() > mostBytes) {
      // Every UTF-16 unit is at least one UTF-8 byte.
      return reported(kTooLong);
    }
    const BuildFailure failure = ExpectedFailure(text, integerOf(level), integerOf(size));
    if (!ok) {
      // A failed build, reported as such when there is a connection; or the result's block was
      // not to be had.
      if (!reports.empty()) {
        CHECK((reports[0] == kTooLong.english && failure == BuildFailure::kTooLong) ||
              (reports[0] == kTooSmall.english && failure == BuildFailure::kTooSmall));
        if (reports[0] == kTooSmall.english) CHECK(integerOf(size) < kLargestSymbol);
        return;
      }
      const bool buildFailed = !object.connected && failure != BuildFailure::kNone;
      CHECK(buildFailed || !object.hasMemory || refused());
      return;
    }
    CHECK(reports.empty() && failure == BuildFailure::kNone);
    CHECK(object.hasMemory && result.type == kVariantBlob && result.length > 33);
    const auto blockSize = memory_.SizeOf(result.value);
    CHECK(blockSize.has_value() && *blockSize == result.length);
    const auto* png = static_cast<const uint8_t*>(result.value);
    CHECK(std::memcmp(png, "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) == 0);
    const uint32_t width =
        uint32_t{png[16]} << 24 | uint32_t{png[17]} << 16 | uint32_t{png[18]} << 8 | png[19];
    CHECK(std::memcmp(png + 16, png + 20, 4) == 0);
    CHECK(width >= static_cast<uint32_t>(kSmallestSymbol) &&
          width <= static_cast<uint32_t>(integerOf(size)));
    if (object.fileNameWritable) {
      const auto copy = ReadFile(std::filesystem::path(std::u16string_view(object.fileName)));
      CHECK(copy.has_value() && copy->size() == result.length &&
            std::memcmp(copy->data(), png, copy->size()) == 0);
    }
    memory_.Take(result.value);
  }

  enum class BuildFailure { kNone, kTooLong, kTooSmall };

  // What the build should make of valid arguments, asked of the encoder directly: the component
  // cannot say so without a connection.
  static BuildFailure ExpectedFailure(const HostVariant& text, int32_t level, int32_t size) {
    std::string bytes;
    if (text.type == kVariantNarrowText) {
      bytes = BytesOfBitCharacters(static_cast<const char*>(text.value));
    } else if (!os::Utf16ToUtf8(static_cast<const char16_t*>(text.value), bytes)) {
      return BuildFailure::kNone;
    }
    const EncodeResult encoded = EncodeSymbol(bytes, static_cast<CorrectionLevel>(level));
    const auto* symbol = std::get_if<QrSymbol>(&encoded);
    if (symbol == nullptr) return BuildFailure::kTooLong;
    return std::min(size, int32_t{32767}) < symbol->matrix.side ? BuildFailure::kTooSmall
                                                                : BuildFailure::kNone;
  }

  FuzzedDataProvider& in_;
  FuzzMemory memory_;
  FuzzConnection connection_;
  std::array<Object, kMaxObjects> objects_{};
};

}  // namespace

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
