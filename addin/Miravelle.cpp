/*
 * Answers the host's calls on the component: it publishes one property and one method by name,
 * keeps the property's text, and passes method calls on to GenerateQRCode. Names and property text
 * leave in blocks from the host's memory manager, so AcceptMemoryManager has to come before the
 * calls that return them; until then they fail. Text stored by WriteProperty is the file name that
 * later InvokeFunction calls pass along.
 */
#include "addin/Miravelle.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "addin/GenerateQRCode.h"
#include "addin/HostBlocks.h"
#include "addin/MessageCatalogue.h"

namespace {

constexpr int32_t kVersion = 2000;
// The language numbers are also the column indexes of kMethodNames, so the two must change
// together.
constexpr int32_t kEnglish = 0;
constexpr int32_t kRussian = 1;
constexpr int32_t kFileNameProperty = 0;
constexpr int32_t kGenerateQRCodeMethod = 0;
constexpr int32_t kGenerateQRCodeParameters = 3;

constexpr const char16_t* kExtensionName = u"Korvane";
constexpr const char16_t* kPropertyNameEnglish = u"FileName";
// Columns: English, Russian.
constexpr const char16_t* kMethodNames[][2] = {{u"GenerateQRCode", u"СоздатьQRКод"}};
constexpr int32_t kMethodCount = static_cast<int32_t>(std::size(kMethodNames));

bool LanguageKnown(int32_t language) { return language == kEnglish || language == kRussian; }

// Whole texts, unit by unit: case and spaces count.
bool SameText(const char16_t* a, const char16_t* b) {
  // A string view cannot be built from null, so a null name matches nothing.
  if (a == nullptr || b == nullptr) return false;
  return std::u16string_view(a) == std::u16string_view(b);
}

}  // namespace

#if defined(_WIN32)
// Bit 0 of flags asks for the memory to be freed too, as DestroyObject does by passing 1; without
// it only the destructor runs and the storage stays with the caller.
void* Miravelle::DeletingDestructor(unsigned int flags) {
  if (flags & 1) {
    delete this;
  } else {
    this->~Miravelle();
  }
  return this;
}
#endif

char16_t* Miravelle::CopyToHostBlock(const std::u16string& text) {
  void* block = nullptr;
  // The size counts the closing NUL: the 8 units of "FileName" take (8 + 1) * 2 = 18 bytes.
  const uint32_t bytes = static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t));
  if (!CopyToHost(memoryManager_, text.c_str(), bytes, block)) return nullptr;
  return static_cast<char16_t*>(block);
}

char16_t* Miravelle::MakePropertyName(int32_t property, int32_t language) {
  if (property != kFileNameProperty || !LanguageKnown(language) || memoryManager_ == nullptr) {
    return nullptr;
  }
  // Building the string can throw, and no exception may cross the interface into the host.
  try {
    const std::u16string name = language == kEnglish ? std::u16string(kPropertyNameEnglish)
                                                     : LoadMessageText(kPropertyNameRu);
    // A Russian name absent from the string table is reported as null, not as an empty text.
    if (name.empty()) return nullptr;
    return CopyToHostBlock(name);
  } catch (...) {
    return nullptr;
  }
}

bool Miravelle::AcceptConnection(HostConnection* newConnection) {
  // A null pointer is stored as well: it drops the earlier connection and the call returns false.
  connection_ = newConnection;
  return connection_ != nullptr;
}

bool Miravelle::AcceptMemoryManager(HostMemoryManager* newMemoryManager) {
  memoryManager_ = newMemoryManager;
  return memoryManager_ != nullptr;
}

int32_t Miravelle::InterfaceVersion() { return kVersion; }

void Miravelle::Finish() {}

bool Miravelle::ExtensionName(char16_t** name) {
  if (name == nullptr || memoryManager_ == nullptr) return false;
  try {
    char16_t* block = CopyToHostBlock(kExtensionName);
    if (block == nullptr) return false;
    *name = block;
    return true;
  } catch (...) {
    return false;
  }
}

int32_t Miravelle::PropertyCount() { return 1; }

int32_t Miravelle::LookupProperty(const char16_t* name) {
  // Deliberately borrows host blocks: each name is obtained as the host would and given back at
  // once (ComponentTest.LookupsCompareWholeTextsExactly, RefusedAllocationInEachNameOperation).
  if (name == nullptr) return -1;
  for (int32_t property = 0; property < PropertyCount(); ++property) {
    for (int32_t language : {kEnglish, kRussian}) {
      const char16_t* text = PropertyName(property, language);
      if (text == nullptr) continue;
      const bool found = SameText(name, text);
      void* block = const_cast<char16_t*>(text);
      // A non-null text proves that memoryManager_ is set, because MakePropertyName returns null
      // without it. The block is released before either outcome, so a match leaks nothing.
      memoryManager_->ReleaseBlock(&block);
      if (found) return property;
    }
  }
  return -1;
}

const char16_t* Miravelle::PropertyName(int32_t property, int32_t language) {
  if (property < 0 || property >= PropertyCount()) return nullptr;
  return MakePropertyName(property, language);
}

bool Miravelle::ReadProperty(int32_t property, HostVariant* value) {
  if (property != kFileNameProperty || value == nullptr) return false;
  // The value changes only once the text is in a host block: a failure leaves it as it was. The
  // host's value record counts in 32 bits: a longer name (possible only on 64 bits) is not cut.
  if (fileName_.size() > UINT32_MAX / sizeof(char16_t)) return false;
  // The copy has no closing NUL, and length counts units, not bytes: a name of 5 units takes 10
  // bytes and reports length 5. An empty name succeeds with length 0 and possibly a null block.
  const uint32_t bytes = static_cast<uint32_t>(fileName_.size() * sizeof(char16_t));
  if (!CopyToHost(memoryManager_, fileName_.data(), bytes, value->value)) return false;
  value->length = static_cast<uint32_t>(fileName_.size());
  value->type = kVariantWideText;
  return true;
}

bool Miravelle::WriteProperty(int32_t property, HostVariant* value) {
  if (property != kFileNameProperty || value == nullptr || value->type != kVariantWideText ||
      value->value == nullptr) {
    return false;
  }
  try {
    // The text is read up to its first NUL; the record's length is not consulted. If the
    // assignment throws, the old name stays.
    fileName_ = static_cast<const char16_t*>(value->value);
    return true;
  } catch (...) {
    return false;
  }
}

bool Miravelle::CanReadProperty(int32_t) { return true; }

bool Miravelle::CanWriteProperty(int32_t) { return true; }

int32_t Miravelle::MethodCount() { return kMethodCount; }

int32_t Miravelle::LookupMethod(const char16_t* name) {
  // Unlike LookupProperty, this compares with the static table directly, so it works without a
  // memory manager.
  for (int32_t language : {kEnglish, kRussian}) {
    for (int32_t method = 0; method < kMethodCount; ++method) {
      if (SameText(name, kMethodNames[method][language])) return method;
    }
  }
  return -1;
}

const char16_t* Miravelle::MethodName(int32_t method, int32_t language) {
  if (method < 0 || method >= MethodCount() || !LanguageKnown(language)) return nullptr;
  try {
    // The host gets its own copy, not a pointer into the static table.
    return CopyToHostBlock(kMethodNames[method][language]);
  } catch (...) {
    return nullptr;
  }
}

int32_t Miravelle::ParameterCount(int32_t method) {
  return method == kGenerateQRCodeMethod ? kGenerateQRCodeParameters : 0;
}

bool Miravelle::ParameterDefault(int32_t, int32_t, HostVariant* value) {
  if (value == nullptr) return false;
  // Only the tag is written: no parameter has a default value.
  value->type = kVariantEmpty;
  return true;
}

bool Miravelle::MethodHasResult(int32_t method) { return method == kGenerateQRCodeMethod; }

// The one method returns a result, so calling it as a procedure is refused.
bool Miravelle::InvokeProcedure(int32_t, HostVariant*, int32_t) { return false; }

bool Miravelle::InvokeFunction(int32_t method, HostVariant* result, HostVariant* arguments,
                               int32_t count) {
  if (method != kGenerateQRCodeMethod) return false;
  // The host's pointers and count go on unchecked here; GenerateQRCode rejects a null result, null
  // arguments or fewer than three of them.
  return GenerateQRCode(connection_, memoryManager_, fileName_, result, arguments, count);
}

// Nothing in the component depends on the C locale (paths and texts are converted exactly), and
// the runtime's locale is shared with the rest of the host process: the name is accepted and
// nothing changes.
void Miravelle::ApplyLocale(const char16_t*) {}
