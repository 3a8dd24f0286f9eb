/*
 * Loads a module, finds its exports and drives one object through its slots. A Component keeps a
 * reference to its Module and destroys its object through it, so the Module must outlive it.
 * Constructors throw when they have nothing to hold, so a constructed object has a loaded module
 * or a live component behind it.
 */
#include "Module.h"

#include <array>
#include <stdexcept>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hostsim {

Module::Module(const std::filesystem::path& path) {
#if defined(_WIN32)
  HMODULE module = LoadLibraryW(path.c_str());
  if (module == nullptr) {
    throw std::runtime_error("cannot load " + path.string() + ": error " +
                             std::to_string(GetLastError()));
  }
  handle_ = module;
  auto find = [module](const char* name) {
    return reinterpret_cast<SlotFunction>(GetProcAddress(module, name));
  };
#else
  // RTLD_NOW makes an unresolved symbol fail here instead of at some later call.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(dlerror());
  auto find = [this](const char* name) {
    return reinterpret_cast<SlotFunction>(dlsym(handle_, name));
  };
#endif
  auto names = find("GetClassNames");
  auto create = find("GetClassObject");
  auto destroy = find("DestroyObject");
  // The module is unloaded by hand before the throw, because the destructor does not run for an
  // object whose constructor throws.
  if (names == nullptr || create == nullptr || destroy == nullptr) {
#if defined(_WIN32)
    FreeLibrary(module);
#else
    dlclose(handle_);
#endif
    throw std::runtime_error(path.string() + " lacks one of the three exports");
  }
  getClassNames_ = reinterpret_cast<GetClassNamesFn>(names);
  getClassObject_ = reinterpret_cast<GetClassObjectFn>(create);
  destroyObject_ = reinterpret_cast<DestroyObjectFn>(destroy);
}

Module::~Module() {
  if (handle_ == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
  handle_ = nullptr;
}

std::filesystem::path DefaultModulePath() {
  std::filesystem::path program;
  std::error_code error;
#if defined(_WIN32)
  std::wstring buffer(32768, L'\0');
  // The returned length leaves out the terminator, so the resize trims the buffer to the path. A
  // failure returns 0, which leaves program empty and leads to the working directory.
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), buffer.size());
  buffer.resize(length);
  program = buffer;
#else
  // With the error argument a failure gives an empty path, not an exception.
  program = std::filesystem::read_symlink("/proc/self/exe", error);
#endif
  if (!program.empty()) {
    auto beside = program.parent_path() / LUMVARO_MODULE_FILE;
    if (std::filesystem::exists(beside, error)) return beside;
  }
  // Not checked for existence; a missing file shows up when Module tries to load it.
  return std::filesystem::current_path() / LUMVARO_MODULE_FILE;
}

Component::Component(const Module& module, const char16_t* className) : module_(module) {
  // The returned code is ignored: object_ starts null, and whether it was filled in decides
  // success.
  module_.GetClassObject(className, &object_);
  if (object_ == nullptr) throw std::runtime_error("GetClassObject created no object");
}

// Clearing the caller's pointer leaves this object as the one owner, so the object is not
// destroyed twice.
Component::Component(const Module& module, void** object)
    : module_(module), object_(std::exchange(*object, nullptr)) {
  if (object_ == nullptr) throw std::runtime_error("no object to take over");
}

Component::~Component() {
  if (object_ != nullptr) module_.DestroyObject(&object_);
}

// Drops both results; a caller that needs them calls the two slots itself.
void Component::Connect(RecordingConnection& connection, RecordingMemory& memory) {
  AcceptConnection(connection.Interface());
  AcceptMemoryManager(memory.Interface());
}

bool Component::SetFileName(std::u16string_view fileName) {
  // The view may lack a terminating NUL, and the record carries no length; the copy supplies the
  // NUL and lives until the slot returns.
  const std::u16string text(fileName);
  HostValue value = HostValue::Text(text.c_str());
  return WriteProperty(0, &value);
}

std::optional<std::u16string> Component::FileName(RecordingMemory& memory) {
  HostValue value;
  if (!ReadProperty(0, &value) || value.Tag() != HostValue::kText) return std::nullopt;
  // Copies the text and frees its block. A length beyond the block yields an empty string and a
  // recorded fault, not nullopt.
  return memory.TakeText(static_cast<const char16_t*>(value.Pointer()), value.Length());
}

Invocation Component::GenerateQRCode(std::span<HostValue> args) {
  Invocation call{false, {}};
  call.ok = InvokeFunction(0, &call.result, args.data(), static_cast<int32_t>(args.size()));
  return call;
}

Invocation Component::GenerateQRCode(const HostValue& text, const HostValue& level,
                                     const HostValue& size) {
  // The records are copied, so what the component writes into them does not reach the caller's
  // own.
  std::array args = {text, level, size};
  return GenerateQRCode(args);
}

Invocation Component::GenerateQRCode(std::u16string_view text, int32_t level, int32_t size) {
  const std::u16string copy(text);
  return GenerateQRCode(HostValue::Text(copy.c_str()), HostValue::Integer(level),
                        HostValue::Integer(size));
}

}  // namespace hostsim
