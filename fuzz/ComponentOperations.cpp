// The component fuzzer's operations but GenerateQRCode: each makes its calls through the named
// slots and checks what the host may expect of them.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ComponentSession.h"

namespace component_fuzz {
namespace {

using hostsim::CallSlot;
using hostsim::ExtenderSlot;
using hostsim::HostValue;
using hostsim::InitDoneSlot;

// English first, then Russian: Names uses the language number, 0 or 1, as the subscript here and
// in kMethodNames, so the order is part of the check.
constexpr std::u16string_view kPropertyNames[] = {facts::kFileName.english,
                                                  facts::kFileName.russian};
constexpr std::u16string_view kMethodNames[] = {facts::kGenerateQRCode.english,
                                                facts::kGenerateQRCode.russian};

}  // namespace

// The class name may be arbitrary text and creation must still succeed. An occupied slot must
// answer 1 and keep its pointer; an empty one must get a pointer and a result other than 0 and 1.
void Session::MakeObject(Object& object, const char16_t* className) {
  const bool occupied = object.component != nullptr;
  void* before = object.component;
  const long result = module->GetClassObject(className, &object.component);
  if (occupied) {
    CHECK(result == 1 && object.component == before);
    return;
  }
  CHECK(result != 0 && result != 1 && object.component != nullptr);
  void* created = object.component;
  // Destroy clears only the pointer, so the old file name and flags are dropped here; otherwise
  // they would be expected of the new object.
  object = Object();
  object.component = created;
}

// A false flag passes a null interface, which the slot must answer with false. The two flags are
// then kept, and hasMemory decides what later operations may expect.
void Session::ConnectObject(Object& object, bool connection, bool memory) {
  if (object.component == nullptr) return;
  CHECK(CallSlot<bool>(object.component, InitDoneSlot::AcceptConnection,
                       connection ? connection_.Interface() : nullptr) == connection);
  CHECK(CallSlot<bool>(object.component, InitDoneSlot::AcceptMemoryManager,
                       memory ? memory_.Interface() : nullptr) == memory);
  object.connected = connection;
  object.hasMemory = memory;
}

// A text the host takes from a name operation: NUL-terminated inside its block.
std::optional<std::u16string> Session::TakeName(const char16_t* text) {
  // Null is passed on as no name, leaving the caller to decide whether a refusal excuses it.
  if (text == nullptr) return std::nullopt;
  // Asked before TakeText, which gives the block up; Run expects no block outstanding after the
  // step.
  CHECK(memory_.SizeOf(text).has_value());
  std::u16string name = memory_.TakeText(text);
  CHECK(memory_.Faults().empty());  // the NUL lies inside the block
  return name;
}

void Session::Create(Object& object) { MakeObject(object, in_.Utf16Text(12).c_str()); }

// Runs on empty slots too: a live object gives 0, an empty slot -1, and the pointer is null after
// both.
void Session::Destroy(Object& object) {
  const bool live = object.component != nullptr;
  CHECK(module->DestroyObject(&object.component) == (live ? 0 : -1));
  CHECK(object.component == nullptr);
}

// Makes no call to the component: it only sets up refusals that later steps run into. Refusing
// everything is drawn for one value in eight.
void Session::RefuseMemory(Object&) {
  const uint32_t k = in_->ConsumeIntegralInRange<uint32_t>(0, 4);
  memory_.RefuseNth(k);
  memory_.RefuseAll(in_->ConsumeIntegralInRange(0, 7) == 0);
}

void Session::Connect(Object& object) {
  // Five of the six values hand over the memory manager, since without it names and reads can only
  // fail.
  ConnectObject(object, in_->ConsumeBool(), in_->ConsumeIntegralInRange(0, 5) != 0);
}

void Session::LookupProperty(Object& object) {
  const std::u16string name = in_.Name(kPropertyNames);
  const auto found =
      CallSlot<int32_t>(object.component, ExtenderSlot::LookupProperty, name.c_str());
  // Judged by the text itself, so a drawn name counts as known however it came about.
  const bool known = name == kPropertyNames[0] || name == kPropertyNames[1];
  if (!known || !object.hasMemory) {
    CHECK(found == -1);
  } else {
    // With memory at hand, -1 is excused only by a block refused during this step.
    CHECK(found == 0 || (found == -1 && Refused()));
  }
}

// Unlike LookupProperty, the answer may depend neither on host memory nor on refusals.
void Session::LookupMethod(Object& object) {
  const std::u16string name = in_.Name(kMethodNames);
  const bool known = name == kMethodNames[0] || name == kMethodNames[1];
  CHECK(CallSlot<int32_t>(object.component, ExtenderSlot::LookupMethod, name.c_str()) ==
        (known ? 0 : -1));
}

// PropertyName, MethodName, and MakePropertyName at the end of the first table.
void Session::Names(Object& object) {
  void* const self = object.component;
  const int32_t index = in_->ConsumeIntegralInRange(-2, 2);
  const int32_t language = in_->ConsumeIntegralInRange(-2, 3);
  const int kind = in_->ConsumeIntegralInRange(0, 2);
  const char16_t* text =
      kind == 0 ? CallSlot<const char16_t*>(self, ExtenderSlot::PropertyName, index, language)
      : kind == 1
          ? CallSlot<const char16_t*>(self, ExtenderSlot::MethodName, index, language)
          : CallSlot<const char16_t*>(self, InitDoneSlot::MakePropertyName, index, language);
  const auto name = TakeName(text);
  // This also guards the subscript below. For example, kind 1, index 0 and language 1 must give
  // kMethodNames[1], while language 2 must give no name.
  const bool exists = index == 0 && (language == 0 || language == 1);
  if (!exists || !object.hasMemory) {
    CHECK(!name.has_value());
  } else if (name.has_value()) {
    CHECK(*name == (kind == 1 ? kMethodNames : kPropertyNames)[language]);
  } else {
    CHECK(Refused());
  }
}

void Session::ReadFileName(Object& object) {
  HostValue value;
  // A known pattern makes even a partial write by a failing read show up in the comparison.
  value.Bytes().fill(0xEE);
  const HostValue before = value;
  const int32_t index = in_->ConsumeIntegralInRange(-1, 1);
  const bool ok = CallSlot<bool>(object.component, ExtenderSlot::ReadProperty, index, &value);
  // A read that fails leaves the value as it was.
  if (!ok) CHECK(value == before);
  if (index != 0) {
    CHECK(!ok);
    return;
  }
  // Stricter than the name operations: a single refusal in this step must make the read fail, and
  // without one it must succeed.
  CHECK(ok == (object.hasMemory && !Refused()));
  if (!ok) return;
  CHECK(value.Tag() == HostValue::kText);
  const auto size = memory_.SizeOf(value.Pointer());
  // The block holds exactly the text with no room for a NUL, so five characters take 10 bytes;
  // that is why TakeText is given the length below.
  CHECK(size.has_value() && *size == value.Length() * 2);
  CHECK(value.Length() == object.fileName.size());
  CHECK(memory_.TakeText(static_cast<const char16_t*>(value.Pointer()), value.Length()) ==
        object.fileName);
}

void Session::WriteFileName(Object& object) {
  bool writable = false;
  std::u16string folder;
  for (const unsigned char c : Scratch().string()) folder.push_back(c);  // the path is ASCII
  const std::u16string text = in_.FileNameValue(folder + u"/", writable);
  HostValue value;
  // An arbitrary tag can happen to be kText, so the code below tests the tag and not this draw.
  value.SetTag(in_->ConsumeIntegralInRange(0, 5) == 0 ? in_->ConsumeIntegral<uint16_t>()
                                                      : HostValue::kText);
  const bool null = in_->ConsumeIntegralInRange(0, 7) == 0;
  if (value.Tag() == HostValue::kText) {
    value.SetPointer(null ? nullptr : text.c_str());
  } else {
    // Under another tag the pointer bytes are arbitrary, so the component must refuse the value by
    // its tag without following them.
    const uint64_t bits = in_->ConsumeIntegral<uint64_t>();
    std::memcpy(value.Bytes().data(), &bits, sizeof(void*));
  }
  const int32_t index = in_->ConsumeIntegralInRange(-1, 1);
  // Host memory plays no part: a write must succeed even without a memory manager or while blocks
  // are refused.
  const bool accepted = index == 0 && value.Tag() == HostValue::kText && !null;
  CHECK(CallSlot<bool>(object.component, ExtenderSlot::WriteProperty, index, &value) == accepted);
  if (accepted) {
    // Only a pointer is passed, so the text ends at its first NUL: "a", NUL, "b" is remembered as
    // "a". ReadFileName later compares against this.
    object.fileName = std::u16string(text.c_str());
    object.fileNameWritable = writable;
  }
}

void Session::ExtensionName(Object& object) {
  // A recognisable non-null start value: if the slot reports success without setting the name,
  // TakeName finds no host block at this address.
  char16_t* name = reinterpret_cast<char16_t*>(uintptr_t{0x5A5A});
  const bool ok = CallSlot<bool>(object.component, ExtenderSlot::ExtensionName, &name);
  if (!object.hasMemory) {
    CHECK(!ok);
  } else if (ok) {
    CHECK(TakeName(name) == facts::kExtensionName);
  } else {
    CHECK(Refused());
  }
}

// There is no result to compare; the checks are those Step and Run make after each operation, for
// reports, blocks and host faults.
void Session::ApplyLocale(Object& object) {
  CallSlot<void>(object.component, hostsim::LocaleSlot::ApplyLocale, in_.Utf16Text(20).c_str());
}

void Session::MethodQueries(Object& object) {
  void* const self = object.component;
  // Drawn from the full int32_t range, so the queries must cope with negative and huge indexes as
  // well as 0.
  const int32_t index = in_->ConsumeIntegral<int32_t>();
  HostValue value;
  value.Bytes().fill(0xEE);
  CHECK(CallSlot<bool>(self, ExtenderSlot::ParameterDefault, index, in_->ConsumeIntegral<int32_t>(),
                       &value));
  CHECK(value.Tag() == HostValue::kEmpty);
  CHECK(CallSlot<int32_t>(self, ExtenderSlot::ParameterCount, index) ==
        (index == 0 ? facts::kGenerateQRCodeParameters : 0));
  CHECK(CallSlot<bool>(self, ExtenderSlot::MethodHasResult, index) == (index == 0));
  // Both answers must be true for any index, even those ReadProperty and WriteProperty refuse.
  CHECK(CallSlot<bool>(self, ExtenderSlot::CanReadProperty, index) &&
        CallSlot<bool>(self, ExtenderSlot::CanWriteProperty, index));
  // The count passed is at most 3, so it never exceeds the array. The call must fail even for
  // index 0, the method that has a result.
  HostValue arguments[3] = {};
  CHECK(!CallSlot<bool>(self, ExtenderSlot::InvokeProcedure, index, arguments,
                        in_->ConsumeIntegralInRange(0, 3)));
}

void Session::FixedAnswers(Object& object) {
  void* const self = object.component;
  CHECK(CallSlot<int32_t>(self, ExtenderSlot::PropertyCount) == 1 &&
        CallSlot<int32_t>(self, ExtenderSlot::MethodCount) == 1);
  CHECK(CallSlot<int32_t>(self, InitDoneSlot::InterfaceVersion) == facts::kInterfaceVersion);
  // The object's record stays as it is, so later steps still expect the object to work with its
  // file name and host memory after Finish.
  CallSlot<void>(self, InitDoneSlot::Finish);
  CHECK(std::u16string_view(module->GetClassNames()) == facts::kClassName);
}

}  // namespace component_fuzz
