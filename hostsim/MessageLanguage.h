// The calling thread's message language, set the way a user's session sets it.
#pragma once

#include <cstdint>
#include <string_view>

namespace hostsim {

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

}  // namespace hostsim
