// The module as the platform loads it, and a component object reached only through its exports
// and its slots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "HostValue.h"
#include "RecordingHost.h"
#include "Slots.h"
#include "StackCheck.h"

namespace hostsim {

// A loaded module and its three exports. Throws std::runtime_error when the module or an export
// cannot be found.
class Module {
 public:
  using GetClassNamesFn = const char16_t* (*)();
  using GetClassObjectFn = long (*)(const char16_t*, void**);
  using DestroyObjectFn = long (*)(void**);

  explicit Module(const std::filesystem::path& path);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

#if HOSTSIM_STACK_CHECK
  const char16_t* GetClassNames() const {
    return stack_check::Call<const char16_t*>("GetClassNames", -1, Raw(getClassNames_), nullptr,
                                              false);
  }
  long GetClassObject(const char16_t* name, void** object) const {
    return stack_check::Call<long>("GetClassObject", -1, Raw(getClassObject_), nullptr, false, name,
                                   object);
  }
  long DestroyObject(void** object) const {
    return stack_check::Call<long>("DestroyObject", -1, Raw(destroyObject_), nullptr, false,
                                   object);
  }
#else
  const char16_t* GetClassNames() const { return getClassNames_(); }
  long GetClassObject(const char16_t* name, void** object) const {
    return getClassObject_(name, object);
  }
  long DestroyObject(void** object) const { return destroyObject_(object); }
#endif

 private:
#if HOSTSIM_STACK_CHECK
  template <class F>
  static SlotFunction Raw(F function) {
    return reinterpret_cast<SlotFunction>(function);
  }
#endif

  void* handle_ = nullptr;
  GetClassNamesFn getClassNames_ = nullptr;
  GetClassObjectFn getClassObject_ = nullptr;
  DestroyObjectFn destroyObject_ = nullptr;
};

// The module built with this simulator: beside the running program, else in the working
// directory.
std::filesystem::path DefaultModulePath();

struct Invocation {
  bool ok;
  HostValue result;
};

// One component object, created by GetClassObject and destroyed by DestroyObject. Every
// operation goes through its named slot.
class Component {
 public:
  explicit Component(const Module& module, const char16_t* className = u"Miravelle");
  // Takes over the object at *object (made by the module's GetClassObject) and clears *object.
  Component(const Module& module, void** object);
  ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  void* Object() const { return object_; }

  // The object's `slot`, as the platform calls it.
  template <class R, class S, class... A>
  R Call(S slot, A... args) const {
    return CallSlot<R>(object_, slot, args...);
  }

  // IInitDoneBase part.
  bool AcceptConnection(void* connection) {
    return Call<bool>(InitDoneSlot::AcceptConnection, connection);
  }
  bool AcceptMemoryManager(void* memory) {
    return Call<bool>(InitDoneSlot::AcceptMemoryManager, memory);
  }
  int32_t InterfaceVersion() { return Call<int32_t>(InitDoneSlot::InterfaceVersion); }
  void Finish() { Call<void>(InitDoneSlot::Finish); }
  char16_t* MakePropertyName(int32_t index, int32_t language) {
    return Call<char16_t*>(InitDoneSlot::MakePropertyName, index, language);
  }

  // ILanguageExtenderBase part.
  bool ExtensionName(char16_t** name) { return Call<bool>(ExtenderSlot::ExtensionName, name); }
  int32_t PropertyCount() { return Call<int32_t>(ExtenderSlot::PropertyCount); }
  int32_t LookupProperty(const char16_t* name) {
    return Call<int32_t>(ExtenderSlot::LookupProperty, name);
  }
  char16_t* PropertyName(int32_t index, int32_t language) {
    return Call<char16_t*>(ExtenderSlot::PropertyName, index, language);
  }
  bool ReadProperty(int32_t index, HostValue* value) {
    return Call<bool>(ExtenderSlot::ReadProperty, index, value);
  }
  bool WriteProperty(int32_t index, HostValue* value) {
    return Call<bool>(ExtenderSlot::WriteProperty, index, value);
  }
  bool CanReadProperty(int32_t index) { return Call<bool>(ExtenderSlot::CanReadProperty, index); }
  bool CanWriteProperty(int32_t index) { return Call<bool>(ExtenderSlot::CanWriteProperty, index); }
  int32_t MethodCount() { return Call<int32_t>(ExtenderSlot::MethodCount); }
  int32_t LookupMethod(const char16_t* name) {
    return Call<int32_t>(ExtenderSlot::LookupMethod, name);
  }
  char16_t* MethodName(int32_t index, int32_t language) {
    return Call<char16_t*>(ExtenderSlot::MethodName, index, language);
  }
  int32_t ParameterCount(int32_t method) {
    return Call<int32_t>(ExtenderSlot::ParameterCount, method);
  }
  bool ParameterDefault(int32_t method, int32_t parameter, HostValue* value) {
    return Call<bool>(ExtenderSlot::ParameterDefault, method, parameter, value);
  }
  bool MethodHasResult(int32_t method) { return Call<bool>(ExtenderSlot::MethodHasResult, method); }
  bool InvokeProcedure(int32_t method, HostValue* args, int32_t count) {
    return Call<bool>(ExtenderSlot::InvokeProcedure, method, args, count);
  }
  bool InvokeFunction(int32_t method, HostValue* result, HostValue* args, int32_t count) {
    return Call<bool>(ExtenderSlot::InvokeFunction, method, result, args, count);
  }

  // LocaleBase part.
  void ApplyLocale(const char16_t* locale) { Call<void>(LocaleSlot::ApplyLocale, locale); }

  // Conveniences built on the slots above.
  void Connect(RecordingConnection& connection, RecordingMemory& memory);
  bool SetFileName(std::u16string_view fileName);
  // The property's value, its host block given back to memory; nothing when the read fails.
  std::optional<std::u16string> FileName(RecordingMemory& memory);
  // GenerateQRCode with records as given (any tags); the result record starts out empty.
  Invocation GenerateQRCode(std::span<HostValue> args);
  Invocation GenerateQRCode(const HostValue& text, const HostValue& level, const HostValue& size);
  Invocation GenerateQRCode(std::u16string_view text, int32_t level, int32_t size);

 private:
  const Module& module_;
  void* object_ = nullptr;
};

}  // namespace hostsim
