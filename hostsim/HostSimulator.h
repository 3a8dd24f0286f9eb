// A stand-in for the host platform: loads an add-in module by path, hands its objects a recording
// memory manager and connection, and calls their interface slots by number in the layout the
// platform uses on this target. It knows the module only through that binary interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace hostsim {

// Entries that a virtual destructor takes at the head of every interface table: MSVC's single
// deleting destructor on Windows, the Itanium pair (complete, deleting) on Linux.
#if defined(_WIN32)
inline constexpr int kDestructorEntries = 1;
#else
inline constexpr int kDestructorEntries = 2;
#endif

// The platform's calling convention for interface slots: thiscall on i386 Windows (the object in
// ECX, the callee removes its stack arguments), the C one elsewhere. On i386 Windows every call
// into the component goes through a thunk that checks the callee left the stack pointer where that
// convention says.
#if defined(_WIN32) && defined(__i386__)
#define HOSTSIM_SLOT_CALL __attribute__((thiscall))
#define HOSTSIM_STACK_CHECK 1
#else
#define HOSTSIM_SLOT_CALL
#define HOSTSIM_STACK_CHECK 0
#endif

// Index in the function-pointer table of operation `slot` (slot 0 being the destructor).
constexpr int TableIndex(int slot) { return slot == 0 ? 0 : slot + kDestructorEntries - 1; }

// The platform's value record: 48 bytes, value at byte 0, length (uint32) right after the
// pointer, type tag (uint16) at byte 44. Kept as raw bytes so that no compiler layout rule can
// move a field.
class HostVariant {
 public:
  static constexpr size_t kLengthOffset = sizeof(void*);
  static constexpr size_t kTagOffset = 44;

  // Type tags.
  static constexpr uint16_t kEmpty = 0;
  static constexpr uint16_t kInt16 = 2;
  static constexpr uint16_t kInt32 = 3;
  static constexpr uint16_t kNarrowText = 8;
  static constexpr uint16_t kText = 22;
  static constexpr uint16_t kBlob = 23;

  static HostVariant Integer(int32_t value, uint16_t tag = kInt32);
  // The text must outlive every call that reads the record.
  static HostVariant Text(const char16_t* text);
  static HostVariant NarrowText(const char* text);

  void* Pointer() const { return Read<void*>(0); }
  void SetPointer(const void* pointer) { Write(0, pointer); }
  int32_t Int32() const { return Read<int32_t>(0); }
  void SetInt32(int32_t value) { Write(0, value); }
  uint32_t Length() const { return Read<uint32_t>(kLengthOffset); }
  void SetLength(uint32_t length) { Write(kLengthOffset, length); }
  uint16_t Tag() const { return Read<uint16_t>(kTagOffset); }
  void SetTag(uint16_t tag) { Write(kTagOffset, tag); }

  std::array<unsigned char, 48>& Bytes() { return bytes_; }
  const std::array<unsigned char, 48>& Bytes() const { return bytes_; }
  bool operator==(const HostVariant&) const = default;

 private:
  template <class T>
  T Read(size_t offset) const {
    T value;
    std::memcpy(&value, bytes_.data() + offset, sizeof value);
    return value;
  }
  template <class T>
  void Write(size_t offset, T value) {
    std::memcpy(bytes_.data() + offset, &value, sizeof value);
  }

  alignas(8) std::array<unsigned char, 48> bytes_{};
};
static_assert(sizeof(HostVariant) == 48);

using SlotFunction = void (*)();

#if HOSTSIM_STACK_CHECK
// A callee that took a different number of argument bytes off the stack than its convention
// says. The thunk restores the stack pointer, so the caller can go on and report it.
class StackImbalance : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

namespace stack_check {

// Pushes `count` 32-bit words (the last first), puts `self` in ECX, calls `function`, stores in
// `removed` the bytes the callee took off the stack and returns EAX.
extern "C" uint32_t hostsim_checked_call(SlotFunction function, void* self, const uint32_t* words,
                                         uint32_t count, uint32_t* removed);

// Throws StackImbalance naming the call unless the callee removed `expected` bytes.
void Check(const std::string& call, uint32_t removed, uint32_t expected);

template <class T>
uint32_t Word(T value) {
  static_assert(sizeof(T) <= sizeof(uint32_t), "every argument is one stack word");
  if constexpr (std::is_null_pointer_v<T>) {
    return 0;
  } else if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<uint32_t>(value);
  } else {
    return static_cast<uint32_t>(value);
  }
}

// MSVC's i386 conventions return bool in AL, the rest (32 bits at most here) in EAX.
template <class R>
R Result(uint32_t eax) {
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_same_v<R, bool>) {
    return (eax & 0xFF) != 0;
  } else if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<R>(eax);
  } else {
    static_assert(sizeof(R) <= sizeof(uint32_t));
    return static_cast<R>(eax);
  }
}

// A thiscall slot removes its stack arguments; a C export leaves them to the caller.
template <class R, class... A>
R Call(const char* what, int slot, SlotFunction function, void* self, bool calleeRemoves,
       A... args) {
  const uint32_t words[] = {Word(args)..., 0};
  uint32_t removed = 0;
  const uint32_t eax = hostsim_checked_call(function, self, words, sizeof...(A), &removed);
  const uint32_t expected = calleeRemoves ? sizeof...(A) * sizeof(uint32_t) : 0;
  if (removed != expected) {
    Check(std::string(what) + (slot >= 0 ? " slot " + std::to_string(slot) : std::string()),
          removed, expected);
  }
  return Result<R>(eax);
}

}  // namespace stack_check
#endif

// The platform's objects: the first word points at the function table; the rest is ours.
struct RawHostObject {
  const SlotFunction* table;
  void* owner;
};

// For writing such objects: a table entry from a function taking the object first, and the C++
// object behind the `self` pointer that the component passes back.
template <class F>
SlotFunction Slot(F function) {
  return reinterpret_cast<SlotFunction>(function);
}

// A host object's function table: the destructor entries (one or two, see kDestructorEntries),
// then the operations from slot 1 on.
template <class... Operations>
std::array<SlotFunction, kDestructorEntries + sizeof...(Operations)> HostTable(
    SlotFunction destructor, Operations... operations) {
  std::array<SlotFunction, kDestructorEntries + sizeof...(Operations)> table{};
  size_t at = 0;
  while (at < static_cast<size_t>(kDestructorEntries)) table[at++] = destructor;
  ((table[at++] = operations), ...);
  return table;
}

template <class Self>
Self& Owner(void* self) {
  return *static_cast<Self*>(static_cast<RawHostObject*>(self)->owner);
}

// The host's memory manager. Records every block it grants and every block handed back, and can
// refuse allocations on request. Blocks are filled with 0xCD and followed by guard bytes, so that
// a component relying on zeroed memory or writing past a block shows.
class HostMemory {
 public:
  struct Request {
    uint32_t size;
    bool granted;
    const void* block;
  };

  HostMemory();
  ~HostMemory();
  HostMemory(const HostMemory&) = delete;
  HostMemory& operator=(const HostMemory&) = delete;

  // The HostMemoryManager pointer to hand to a component.
  void* Interface() { return &raw_; }

  // The k-th AllocateBlock call from now (1 = the next one) fails.
  void RefuseNth(size_t k) { refuseAt_ = requests_.size() + k; }
  void RefuseAll(bool refuse) { refuseAll_ = refuse; }

  const std::vector<Request>& Requests() const { return requests_; }
  // Blocks that the component gave back through ReleaseBlock.
  size_t ReleaseCount() const { return releases_; }
  // Blocks granted and neither given back nor discarded by the host.
  size_t Outstanding() const { return blocks_.size(); }
  bool IsLive(const void* block) const { return blocks_.contains(block); }
  std::optional<uint32_t> SizeOf(const void* block) const;
  // Double releases, releases of unknown blocks, writes past a block, destructor calls.
  std::vector<std::string> Faults() const;

  // The host is done with a block it was handed: reads it and frees it.
  std::u16string TakeText(const char16_t* text);
  std::u16string TakeText(const char16_t* text, size_t units);
  std::vector<uint8_t> TakeBytes(const void* block, uint32_t length);
  void Discard(const void* block);

 private:
  struct Block {
    std::vector<unsigned char> storage;
    uint32_t size;
  };

  // Slots: the object comes first, in ECX on i386 Windows (GCC calls the attribute on a function
  // that is not a member pedantic, yet honours it).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
  static void HOSTSIM_SLOT_CALL Destroyed(void* self, unsigned int flags);
  static bool HOSTSIM_SLOT_CALL AllocateBlock(void* self, void** block, uint32_t size);
  static void HOSTSIM_SLOT_CALL ReleaseBlock(void* self, void** block);
#pragma GCC diagnostic pop
  bool Allocate(void** block, uint32_t size);
  void Release(void** block);
  void CheckGuard(const void* block, const Block& entry, std::vector<std::string>& faults) const;
  void Free(const void* block, bool byComponent);

  RawHostObject raw_;
  std::map<const void*, Block> blocks_;
  std::set<const void*> released_;
  std::vector<Request> requests_;
  std::vector<std::string> faults_;
  size_t releases_ = 0;
  size_t refuseAt_ = 0;
  bool refuseAll_ = false;
};

struct ErrorReport {
  uint16_t code;
  std::u16string source;
  std::u16string description;
  int32_t status;
};

// The host's connection: records every error report.
class HostConnection {
 public:
  HostConnection();
  HostConnection(const HostConnection&) = delete;
  HostConnection& operator=(const HostConnection&) = delete;

  void* Interface() { return &raw_; }
  const std::vector<ErrorReport>& Reports() const { return reports_; }
  void Clear() { reports_.clear(); }
  std::vector<std::string> Faults() const { return faults_; }

 private:
  // Slots: the object comes first, in ECX on i386 Windows (GCC calls the attribute on a function
  // that is not a member pedantic, yet honours it).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
  static void HOSTSIM_SLOT_CALL Destroyed(void* self, unsigned int flags);
  static bool HOSTSIM_SLOT_CALL ReportError(void* self, uint16_t code, const char16_t* source,
                                            const char16_t* description, int32_t status);
#pragma GCC diagnostic pop

  RawHostObject raw_;
  std::vector<ErrorReport> reports_;
  std::vector<std::string> faults_;
};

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

// The three interface parts of an object, in the order of its table pointers.
enum class Part { InitDone = 0, LanguageExtender = 1, Locale = 2 };

struct Invocation {
  bool ok;
  HostVariant result;
};

// One component object, created by GetClassObject and destroyed by DestroyObject. Every
// operation goes through its slot number.
class Component {
 public:
  explicit Component(const Module& module, const char16_t* className = u"Miravelle");
  // Takes over the object at *object (made by the module's GetClassObject) and clears *object.
  Component(const Module& module, void** object);
  ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  void* Object() const { return object_; }

  template <class R, class... A>
  R Call(Part part, int slot, A... args) const {
    auto* self = static_cast<unsigned char*>(object_) + static_cast<size_t>(part) * sizeof(void*);
    const SlotFunction* table;
    std::memcpy(&table, self, sizeof table);
#if HOSTSIM_STACK_CHECK
    static constexpr const char* kParts[] = {"IInitDoneBase", "ILanguageExtenderBase",
                                             "LocaleBase"};
    return stack_check::Call<R>(kParts[static_cast<int>(part)], slot, table[TableIndex(slot)], self,
                                true, args...);
#else
    auto function = reinterpret_cast<R (*)(void*, A...)>(table[TableIndex(slot)]);
    return function(self, args...);
#endif
  }

  // IInitDoneBase part.
  bool AcceptConnection(void* connection) { return Call<bool>(Part::InitDone, 1, connection); }
  bool AcceptMemoryManager(void* memory) { return Call<bool>(Part::InitDone, 2, memory); }
  int32_t InterfaceVersion() { return Call<int32_t>(Part::InitDone, 3); }
  void Finish() { Call<void>(Part::InitDone, 4); }
  char16_t* MakePropertyName(int32_t index, int32_t language) {
    return Call<char16_t*>(Part::InitDone, 5, index, language);
  }

  // ILanguageExtenderBase part.
  bool ExtensionName(char16_t** name) { return Call<bool>(Part::LanguageExtender, 1, name); }
  int32_t PropertyCount() { return Call<int32_t>(Part::LanguageExtender, 2); }
  int32_t LookupProperty(const char16_t* name) {
    return Call<int32_t>(Part::LanguageExtender, 3, name);
  }
  char16_t* PropertyName(int32_t index, int32_t language) {
    return Call<char16_t*>(Part::LanguageExtender, 4, index, language);
  }
  bool ReadProperty(int32_t index, HostVariant* value) {
    return Call<bool>(Part::LanguageExtender, 5, index, value);
  }
  bool WriteProperty(int32_t index, HostVariant* value) {
    return Call<bool>(Part::LanguageExtender, 6, index, value);
  }
  bool CanReadProperty(int32_t index) { return Call<bool>(Part::LanguageExtender, 7, index); }
  bool CanWriteProperty(int32_t index) { return Call<bool>(Part::LanguageExtender, 8, index); }
  int32_t MethodCount() { return Call<int32_t>(Part::LanguageExtender, 9); }
  int32_t LookupMethod(const char16_t* name) {
    return Call<int32_t>(Part::LanguageExtender, 10, name);
  }
  char16_t* MethodName(int32_t index, int32_t language) {
    return Call<char16_t*>(Part::LanguageExtender, 11, index, language);
  }
  int32_t ParameterCount(int32_t method) {
    return Call<int32_t>(Part::LanguageExtender, 12, method);
  }
  bool ParameterDefault(int32_t method, int32_t parameter, HostVariant* value) {
    return Call<bool>(Part::LanguageExtender, 13, method, parameter, value);
  }
  bool MethodHasResult(int32_t method) { return Call<bool>(Part::LanguageExtender, 14, method); }
  bool InvokeProcedure(int32_t method, HostVariant* args, int32_t count) {
    return Call<bool>(Part::LanguageExtender, 15, method, args, count);
  }
  bool InvokeFunction(int32_t method, HostVariant* result, HostVariant* args, int32_t count) {
    return Call<bool>(Part::LanguageExtender, 16, method, result, args, count);
  }

  // LocaleBase part.
  void ApplyLocale(const char16_t* locale) { Call<void>(Part::Locale, 1, locale); }

  // Conveniences built on the slots above.
  void Connect(HostConnection& connection, HostMemory& memory);
  bool SetFileName(std::u16string_view fileName);
  // The property's value, its host block given back to memory; nothing when the read fails.
  std::optional<std::u16string> FileName(HostMemory& memory);
  // GenerateQRCode with records as given (any tags); the result record starts out empty.
  Invocation GenerateQRCode(std::span<HostVariant> args);
  Invocation GenerateQRCode(const HostVariant& text, const HostVariant& level,
                            const HostVariant& size);
  Invocation GenerateQRCode(std::u16string_view text, int32_t level, int32_t size);

 private:
  const Module& module_;
  void* object_ = nullptr;
};

// Sets the calling thread's message language for as long as it lives, the way a user's session
// would: a thread locale on Linux (LC_MESSAGES), the thread locale on Windows. Names are
// language_TERRITORY, e.g. "ru_RU".
class ScopedMessageLanguage {
 public:
  explicit ScopedMessageLanguage(std::string_view name);
  ~ScopedMessageLanguage();
  ScopedMessageLanguage(const ScopedMessageLanguage&) = delete;
  ScopedMessageLanguage& operator=(const ScopedMessageLanguage&) = delete;

  // False when this system lacks the locale; the thread is then unchanged.
  bool Applied() const { return applied_; }

 private:
  bool applied_ = false;
  void* previous_ = nullptr;
  void* own_ = nullptr;
  uint32_t previousId_ = 0;
};

// The simulator's own UTF-8 conversions, not the component's os::Utf16ToUtf8: a host that shared
// the converter under test could not catch its faults.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// Width and height from a PNG's IHDR chunk; nothing when the bytes do not start a PNG.
std::optional<std::array<uint32_t, 2>> PngDimensions(std::span<const uint8_t> png);

}  // namespace hostsim
