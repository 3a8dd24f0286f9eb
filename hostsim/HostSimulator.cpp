/*
 * Plays the host for a component loaded from a shared library and records what the component does
 * with what it is given. Module finds the three exports, Component owns one object made through
 * them, and Connect gives that object the interfaces of a HostConnection and a HostMemory. Calls
 * back from the component arrive through raw function tables at static functions, which find the
 * C++ object through the owner word beside the table pointer. Misuse is added to a list of faults
 * and does not stop the run. Blocks granted by HostMemory stay in its books until the component
 * releases them or the host takes their contents. Helpers for the thread's message language, UTF-8
 * and PNG sizes complete it.
 */
#include "HostSimulator.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <locale.h>
#endif

namespace hostsim {

namespace {

// Each block is followed by this many guard bytes, so a 10-byte request takes 26 bytes of storage
// and a write at offset 10 shows.
constexpr size_t kGuardBytes = 16;
constexpr unsigned char kGuardByte = 0xA5;
// New blocks hold this non-zero value, so a component that counts on zeroed memory does not get
// it.
constexpr unsigned char kFillByte = 0xCD;
// Longest text the simulator reads from a pointer that has no block behind it.
constexpr size_t kMaxForeignText = 1 << 20;

// A null pointer and an empty text both give an empty result, so a caller that must tell them
// apart tests for null itself.
std::u16string ForeignText(const char16_t* text) {
  std::u16string result;
  if (text == nullptr) return result;
  for (size_t i = 0; i < kMaxForeignText && text[i] != 0; ++i) result.push_back(text[i]);
  return result;
}

// Digits come out from the lowest up and are put in front: 0x2f gives "f", then "2f". The loop
// tests at its end so that a null pointer still prints as "0x0".
std::string Hex(const void* pointer) {
  static constexpr char digits[] = "0123456789abcdef";
  auto value = reinterpret_cast<uintptr_t>(pointer);
  std::string text;
  do {
    text.insert(text.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return "0x" + text;
}

}  // namespace

HostVariant HostVariant::Integer(int32_t value, uint16_t tag) {
  HostVariant v;
  v.SetInt32(value);
  v.SetTag(tag);
  return v;
}

// The record holds just the pointer: the text must end in a NUL and outlive every call that gets
// the record.
HostVariant HostVariant::Text(const char16_t* text) {
  HostVariant v;
  v.SetPointer(text);
  v.SetTag(kText);
  return v;
}

HostVariant HostVariant::NarrowText(const char* text) {
  HostVariant v;
  v.SetPointer(text);
  v.SetTag(kNarrowText);
  return v;
}

// ---- Stack check ----

#if HOSTSIM_STACK_CHECK
// The words are pushed from a copy the callee cannot reach, and ESP is restored from EBP
// afterwards, so a callee that removes the wrong number of bytes cannot upset this caller.
asm(R"(
  .text
  .globl _hostsim_checked_call
_hostsim_checked_call:
  pushl %ebp
  movl %esp, %ebp
  pushl %esi
  pushl %edi
  movl 16(%ebp), %esi
  movl 20(%ebp), %ecx
1:
  testl %ecx, %ecx
  jz 2f
  decl %ecx
  pushl (%esi,%ecx,4)
  jmp 1b
2:
  movl %esp, %edi
  movl 12(%ebp), %ecx
  call *8(%ebp)
  movl %esp, %ecx
  subl %edi, %ecx
  movl 24(%ebp), %edx
  movl %ecx, (%edx)
  leal -8(%ebp), %esp
  popl %edi
  popl %esi
  popl %ebp
  ret
)");

// `removed` is how far the callee moved the stack pointer up, unsigned. It is printed as signed
// because a callee can also leave the pointer lower: 0xFFFFFFFC reads as -4.
void stack_check::Check(const std::string& call, uint32_t removed, uint32_t expected) {
  if (removed == expected) return;
  throw StackImbalance(call + " took " + std::to_string(static_cast<int32_t>(removed)) +
                       " argument bytes off the stack instead of " + std::to_string(expected));
}
#endif

// ---- Memory manager ----

HostMemory::HostMemory() {
  // Slot 0 (the destructor) is never to be called by a component.
  static const auto table =
      HostTable(Slot(&HostMemory::Destroyed), Slot(&HostMemory::AllocateBlock),
                Slot(&HostMemory::ReleaseBlock));
  // One static table serves all instances, and `this` in the owner word leads a callback to the
  // right one. The object must therefore stay at its address while a component holds the
  // interface.
  raw_ = {table.data(), this};
}

HostMemory::~HostMemory() = default;

// Fills every destructor entry of the table, one or two by platform. It notes the call and
// destroys nothing, since the host owns this object.
void HostMemory::Destroyed(void* self, unsigned int) {
  Owner<HostMemory>(self).faults_.push_back("the memory manager's destructor was called");
}

bool HostMemory::AllocateBlock(void* self, void** block, uint32_t size) {
  return Owner<HostMemory>(self).Allocate(block, size);
}

void HostMemory::ReleaseBlock(void* self, void** block) { Owner<HostMemory>(self).Release(block); }

bool HostMemory::Allocate(void** block, uint32_t size) {
  // The request about to be recorded has the number size() + 1, so a refuseAt_ of 3 refuses the
  // third request and 0 refuses none by number. This works because each path below adds exactly
  // one record to requests_, refused or not.
  const bool refused = refuseAll_ || requests_.size() + 1 == refuseAt_;
  if (block == nullptr) {
    faults_.push_back("AllocateBlock without a place for the block");
    requests_.push_back({size, false, nullptr});
    return false;
  }
  if (refused) {
    requests_.push_back({size, false, nullptr});
    return false;
  }
  Block entry;
  try {
    // The whole storage gets the guard value first; the fill below then overwrites the first
    // `size` bytes and leaves the guard behind them. Running out of memory here is answered like a
    // refusal, since no exception may cross into the component.
    entry.storage.assign(size_t{size} + kGuardBytes, kGuardByte);
  } catch (const std::bad_alloc&) {
    requests_.push_back({size, false, nullptr});
    return false;
  }
  std::fill_n(entry.storage.begin(), size, kFillByte);
  entry.size = size;
  void* granted = entry.storage.data();
  // The allocator may hand out an address that was released before. Dropping it here keeps an
  // address from counting as live and released at once.
  released_.erase(granted);
  // `granted` was taken before this move and stays good because the move passes the buffer on
  // without copying it.
  blocks_.emplace(granted, std::move(entry));
  requests_.push_back({size, true, granted});
  *block = granted;
  return true;
}

void HostMemory::Release(void** block) {
  if (block == nullptr) {
    faults_.push_back("ReleaseBlock without a block pointer");
    return;
  }
  // The caller's pointer is cleared below even when Free finds a fault. A null block ends up there
  // as one that was never granted.
  Free(*block, true);
  *block = nullptr;
}

// The common end of a block, whether the component releases it or the host has finished with it. A
// fault leaves the books as they are and frees nothing.
void HostMemory::Free(const void* block, bool byComponent) {
  const std::string who = byComponent ? "ReleaseBlock" : "host";
  auto entry = blocks_.find(block);
  if (entry == blocks_.end()) {
    faults_.push_back(
        who + (released_.contains(block) ? ": block released twice, " : ": block never granted, ") +
        Hex(block));
    return;
  }
  // The guard has to be read before the erase, which destroys the storage it lies in.
  CheckGuard(block, entry->second, faults_);
  blocks_.erase(entry);
  released_.insert(block);
  // Blocks the host takes over are left out, so this counts the component's own releases.
  if (byComponent) ++releases_;
}

// Writes to the list it is handed, not to faults_, so that the const Faults() can collect into its
// copy.
void HostMemory::CheckGuard(const void* block, const Block& entry,
                            std::vector<std::string>& faults) const {
  const auto guard = entry.storage.begin() + entry.size;
  if (std::any_of(guard, entry.storage.end(), [](unsigned char b) { return b != kGuardByte; })) {
    faults.push_back("written past the end of the " + std::to_string(entry.size) + "-byte block " +
                     Hex(block));
  }
}

// Finds a block by its exact start address: a released block, or a pointer into the middle of one,
// gives no size.
std::optional<uint32_t> HostMemory::SizeOf(const void* block) const {
  auto entry = blocks_.find(block);
  if (entry == blocks_.end()) return std::nullopt;
  return entry->second.size;
}

std::vector<std::string> HostMemory::Faults() const {
  std::vector<std::string> faults = faults_;
  // Blocks still outstanding are checked on each call and their overruns go to the copy alone, so
  // asking twice does not double them. Released blocks had their check in Free.
  for (const auto& [block, entry] : blocks_) CheckGuard(block, entry, faults);
  return faults;
}

// Takes over a text that ends in a NUL and frees its block. A pointer without a block is a fault,
// yet its text is still read so that the caller has something to compare.
std::u16string HostMemory::TakeText(const char16_t* text) {
  auto size = SizeOf(text);
  if (!size) {
    faults_.push_back("a text handed to the host is not a host block: " + Hex(text));
    return ForeignText(text);
  }
  // Bounds the search by the block: 7 bytes hold 3 whole units, and the odd byte is not looked at.
  // Without a NUL all whole units become the result.
  const size_t units = *size / sizeof(char16_t);
  const auto* end = std::find(text, text + units, u'\0');
  if (end == text + units) faults_.push_back("a text handed to the host has no NUL in its block");
  std::u16string result(text, end);
  Discard(text);
  return result;
}

// For texts with a known length, which need no NUL. If the block is too small nothing is read and
// it is not freed, so it still counts as outstanding.
std::u16string HostMemory::TakeText(const char16_t* text, size_t units) {
  auto size = SizeOf(text);
  if (!size || *size < units * sizeof(char16_t)) {
    faults_.push_back("a text handed to the host is longer than its block: " + Hex(text));
    return {};
  }
  std::u16string result(text, units);
  Discard(text);
  return result;
}

std::vector<uint8_t> HostMemory::TakeBytes(const void* block, uint32_t length) {
  auto size = SizeOf(block);
  if (!size || *size < length) {
    faults_.push_back("a result is longer than its block: " + Hex(block));
    return {};
  }
  const auto* bytes = static_cast<const uint8_t*>(block);
  // Copied before Discard, which frees the storage that `bytes` points into.
  std::vector<uint8_t> result(bytes, bytes + length);
  Discard(block);
  return result;
}

void HostMemory::Discard(const void* block) { Free(block, false); }

// ---- Connection ----

HostConnection::HostConnection() {
  // The place in this list is the slot number that the component calls by. ReportError is slot 1,
  // which is table index 1 on Windows and 2 on Linux behind the destructor pair.
  static const auto table =
      HostTable(Slot(&HostConnection::Destroyed), Slot(&HostConnection::ReportError));
  raw_ = {table.data(), this};
}

void HostConnection::Destroyed(void* self, unsigned int) {
  Owner<HostConnection>(self).faults_.push_back("the connection's destructor was called");
}

bool HostConnection::ReportError(void* self, uint16_t code, const char16_t* source,
                                 const char16_t* description, int32_t status) {
  auto& connection = Owner<HostConnection>(self);
  if (source == nullptr || description == nullptr) {
    connection.faults_.push_back("ReportError with a null text");
  }
  // The texts are copied now, as the component may free them once this call returns. A null text
  // is stored as empty, so the report still counts.
  connection.reports_.push_back({code, ForeignText(source), ForeignText(description), status});
  return true;
}

// ---- Module ----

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
  // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a later call;
  // RTLD_LOCAL keeps the module's symbols from serving other libraries.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(dlerror());
  auto find = [this](const char* name) {
    return reinterpret_cast<SlotFunction>(dlsym(handle_, name));
  };
#endif
  auto names = find("GetClassNames");
  auto create = find("GetClassObject");
  auto destroy = find("DestroyObject");
  // The destructor does not run for a constructor that throws, so the library is unloaded by hand
  // before the exception.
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

// Unloading takes the component's code away, so every Component made from this module must be
// destroyed first.
Module::~Module() {
  if (handle_ == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
  handle_ = nullptr;
}

// Prefers the module beside the running program, whatever the current directory is. The fallback
// path is returned without a look at whether it exists; loading it then reports the failure.
std::filesystem::path DefaultModulePath() {
  std::filesystem::path program;
  std::error_code error;
#if defined(_WIN32)
  // Room for the longest path Windows allows. On failure the length is 0, `program` stays empty
  // and the current directory is used.
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), buffer.size());
  buffer.resize(length);
  program = buffer;
#else
  program = std::filesystem::read_symlink("/proc/self/exe", error);
#endif
  if (!program.empty()) {
    auto beside = program.parent_path() / LUMVARO_MODULE_FILE;
    if (std::filesystem::exists(beside, error)) return beside;
  }
  return std::filesystem::current_path() / LUMVARO_MODULE_FILE;
}

// ---- Component ----

Component::Component(const Module& module, const char16_t* className) : module_(module) {
  // Success is judged by whether object_ was filled in. When this throws, there is no object to
  // destroy.
  module_.GetClassObject(className, &object_);
  if (object_ == nullptr) throw std::runtime_error("GetClassObject created no object");
}

// Takes ownership of an existing object. The caller's pointer is nulled in the same step, so that
// just one side destroys it.
Component::Component(const Module& module, void** object)
    : module_(module), object_(std::exchange(*object, nullptr)) {
  if (object_ == nullptr) throw std::runtime_error("no object to take over");
}

Component::~Component() {
  if (object_ != nullptr) module_.DestroyObject(&object_);
}

// The component gets bare interface pointers, so both host objects must live as long as it may use
// them.
void Component::Connect(HostConnection& connection, HostMemory& memory) {
  AcceptConnection(connection.Interface());
  AcceptMemoryManager(memory.Interface());
}

bool Component::SetFileName(std::u16string_view fileName) {
  // A view need not end in a NUL, but the component reads up to one; the copy supplies it and
  // lives until the property is written.
  const std::u16string text(fileName);
  HostVariant value = HostVariant::Text(text.c_str());
  return WriteProperty(0, &value);
}

// `memory` must be the manager this component was connected to, because the returned text is
// looked up and freed there. No value means that the read failed or gave another type.
std::optional<std::u16string> Component::FileName(HostMemory& memory) {
  HostVariant value;
  if (!ReadProperty(0, &value) || value.Tag() != HostVariant::kText) return std::nullopt;
  return memory.TakeText(static_cast<const char16_t*>(value.Pointer()), value.Length());
}

// Passes the records as they are, in any number, so that wrong counts and types can be tried too.
// The component gets the caller's own array, not a copy.
Invocation Component::GenerateQRCode(std::span<HostVariant> args) {
  Invocation call{false, {}};
  call.ok = InvokeFunction(0, &call.result, args.data(), static_cast<int32_t>(args.size()));
  return call;
}

Invocation Component::GenerateQRCode(const HostVariant& text, const HostVariant& level,
                                     const HostVariant& size) {
  // Copies of the records, so nothing the component writes to them reaches the caller.
  std::array args = {text, level, size};
  return GenerateQRCode(args);
}

Invocation Component::GenerateQRCode(std::u16string_view text, int32_t level, int32_t size) {
  const std::u16string copy(text);
  return GenerateQRCode(HostVariant::Text(copy.c_str()), HostVariant::Integer(level),
                        HostVariant::Integer(size));
}

// ---- Thread language ----

#if defined(_WIN32)
namespace {
struct KnownLocale {
  std::string_view name;
  LCID id;
};
constexpr KnownLocale kLocales[] = {
    {"ru_RU", 0x419}, {"ru_MD", 0x819}, {"en_US", 0x409},
    {"en_GB", 0x809}, {"de_DE", 0x407}, {"uk_UA", 0x422},
};
}  // namespace

ScopedMessageLanguage::ScopedMessageLanguage(std::string_view name) {
  auto known = std::find_if(std::begin(kLocales), std::end(kLocales),
                            [name](const KnownLocale& l) { return l.name == name; });
  // A name outside the table leaves the thread's locale alone and applied_ unset, which a caller
  // can use to skip a test.
  if (known == std::end(kLocales)) return;
  previousId_ = GetThreadLocale();
  // Reads the locale back, since a successful return alone does not show that it took effect. If
  // it did not, the old one is restored at once.
  applied_ = SetThreadLocale(known->id) && GetThreadLocale() == known->id;
  if (!applied_) SetThreadLocale(previousId_);
}

ScopedMessageLanguage::~ScopedMessageLanguage() {
  if (applied_) SetThreadLocale(previousId_);
}
#else
ScopedMessageLanguage::ScopedMessageLanguage(std::string_view name) {
  const std::string full = std::string(name) + ".UTF-8";
  // With a null base, the categories outside the mask come from the C locale, so just the messages
  // change language. An uninstalled locale gives null and leaves the thread as it was.
  locale_t own = newlocale(LC_MESSAGES_MASK, full.c_str(), nullptr);
  if (own == nullptr) return;
  own_ = own;
  // uselocale changes the calling thread alone, so the destructor must run on the same thread to
  // undo it.
  previous_ = uselocale(own);
  applied_ = true;
}

ScopedMessageLanguage::~ScopedMessageLanguage() {
  if (!applied_) return;
  // The thread must leave the locale before it is freed; freeing one still in use is undefined.
  uselocale(static_cast<locale_t>(previous_));
  freelocale(static_cast<locale_t>(own_));
}
#endif

// ---- Texts and PNG ----

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600, written below as F0 9F 98 80. A half without its partner becomes
    // U+FFFD, so the output stays valid UTF-8.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The number of bytes that follow the lead byte; -1 marks a continuation byte where a lead
    // belongs.
    const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    char32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 7;
    // The bound is tested before the loop reads ahead, so a sequence cut off by the end of the
    // text counts as invalid.
    bool valid = extra >= 0 && lead < 0xF5 && i + extra < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    // Skips one byte, not the whole sequence, so that good text right after a bad lead is kept. E2
    // 82 at the end of a text gives two U+FFFD, one for each byte.
    if (!valid || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    i += static_cast<size_t>(extra) + 1;
    if (c >= 0x10000) {
      // Splits into a surrogate pair: for 0x1F600 the rest is 0xF600, whose upper bits 0x3D give
      // D83D and whose low ten bits 0x200 give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::optional<std::array<uint32_t, 2>> PngDimensions(std::span<const uint8_t> png) {
  static constexpr uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The 24 bytes are the signature (8), the chunk's length (4), its type at 12, the width at 16
  // and the height at 20. The size test comes first because the comparisons and reads rely on it.
  // Checksums and image data are not looked at.
  if (png.size() < 24 || !std::equal(std::begin(signature), std::end(signature), png.begin()) ||
      !std::equal(png.begin() + 12, png.begin() + 16, "IHDR")) {
    return std::nullopt;
  }
  auto big = [&png](size_t at) {
    // PNG stores numbers with the high byte first. Widening before the shift keeps a byte of 0x80
    // or more from overflowing a signed int.
    return uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 |
           uint32_t{png[at + 3]};
  };
  return std::array{big(16), big(20)};
}

}  // namespace hostsim
