/*
 * Switches the calling thread's locale on construction and puts the old one back on destruction.
 * An object must therefore end on the thread that made it, and nested ones in reverse order. When
 * the locale cannot be set, applied_ stays false and the destructor does nothing.
 */
#include "MessageLanguage.h"

#include <string>

#if defined(_WIN32)
#include <windows.h>

#include <algorithm>
#include <iterator>
#else
#include <locale.h>
#endif

namespace hostsim {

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
  if (known == std::end(kLocales)) return;
  previousId_ = GetThreadLocale();
  applied_ = SetThreadLocale(known->id) && GetThreadLocale() == known->id;
  if (!applied_) SetThreadLocale(previousId_);
}

ScopedMessageLanguage::~ScopedMessageLanguage() {
  if (applied_) SetThreadLocale(previousId_);
}
#else
ScopedMessageLanguage::ScopedMessageLanguage(std::string_view name) {
  const std::string full = std::string(name) + ".UTF-8";
  // With no base locale given, the categories outside LC_MESSAGES come from the POSIX locale.
  locale_t own = newlocale(LC_MESSAGES_MASK, full.c_str(), nullptr);
  if (own == nullptr) return;
  own_ = own;
  previous_ = uselocale(own);
  applied_ = true;
}

ScopedMessageLanguage::~ScopedMessageLanguage() {
  if (!applied_) return;
  // The thread must leave the locale before it is freed.
  uselocale(static_cast<locale_t>(previous_));
  freelocale(static_cast<locale_t>(own_));
}
#endif

}  // namespace hostsim
