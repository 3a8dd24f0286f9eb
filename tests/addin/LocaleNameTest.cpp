// On Linux the message language comes from the name of the calling thread's LC_MESSAGES locale
// (or the process's, where the thread has none of its own). A session's locale name takes several
// forms: the language alone, or followed by a territory, a codeset or a modifier. Russian is the
// language "ru" exactly, whatever follows it; a language that only begins with "ru" is not.
// Every name here carries the same Russian locale data, compiled into a scratch folder that
// LOCPATH names, so only the name decides.
#if !defined(_WIN32)
#include <locale.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "AddinTest.h"

#if defined(__SANITIZE_ADDRESS__)
#define LUMVARO_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMVARO_LEAK_CHECKED 1
#endif
#endif
#if defined(LUMVARO_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

namespace addin_test {
namespace {

struct NameCase {
  const char* name;
  bool russian;
};

constexpr NameCase kNames[] = {
    {"ru", true},          {"ru_RU", true},         {"ru.UTF-8", true},      {"ru@latin", true},
    {"ru_UA.UTF-8", true}, {"ru_RU.UTF-8@x", true}, {"rue_SK.UTF-8", false}, {"run", false},
    {"ru-RU", false},      {"rus_RU", false},       {"en_US.UTF-8", false},
};

// Sets an environment variable for as long as it lives.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// glibc's newlocale keeps its own list of LOCPATH's folders and never frees it: a leak of the C
// library's, not of the component's, kept out of the leak checker's report.
locale_t NewMessagesLocale(const char* name) {
#if defined(LUMVARO_LEAK_CHECKED)
  __lsan_disable();
#endif
  const locale_t made = newlocale(LC_MESSAGES_MASK, name, nullptr);
#if defined(LUMVARO_LEAK_CHECKED)
  __lsan_enable();
#endif
  return made;
}

class LocaleNameTest : public HostTest {
 protected:
  // The level-range message the component reports now.
  std::string Reported() {
    connection.Clear();
    EXPECT_FALSE(addin.GenerateQRCode(u"A", 4, 100).ok);
    const auto texts = Descriptions(connection);
    return texts.empty() ? std::string() : texts.front();
  }
};

TEST_F(LocaleNameTest, RussianOnlyForTheLanguageRu) {
  const ScratchDirectory locales;
  const std::string compiled = (locales / "ru").string();
  ASSERT_EQ(std::system(("localedef -i ru_RU -f UTF-8 '" + compiled + "' >/dev/null 2>&1").c_str()),
            0)
      << "localedef could not compile ru_RU";
  for (const NameCase& c : kNames) {
    if (std::string(c.name) != "ru")
      std::filesystem::create_directory_symlink("ru", locales / c.name);
  }
  const ScopedEnvironment path("LOCPATH", locales.Path().string());

  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.name);
    const std::string expected = c.russian ? kLevelRange.russian : kLevelRange.english;

    // The thread's own locale.
    locale_t own = NewMessagesLocale(c.name);
    ASSERT_NE(own, nullptr);
    const locale_t previous = uselocale(own);
    EXPECT_EQ(Reported(), expected) << "thread locale";
    uselocale(previous);
    freelocale(own);

    // The process's locale, the thread having none of its own.
    const std::string before = setlocale(LC_MESSAGES, nullptr);
    const locale_t threadBefore = uselocale(LC_GLOBAL_LOCALE);
    ASSERT_NE(setlocale(LC_MESSAGES, c.name), nullptr);
    EXPECT_EQ(Reported(), expected) << "process locale";
    setlocale(LC_MESSAGES, before.c_str());
    uselocale(threadBefore);
  }
}

}  // namespace
}  // namespace addin_test
#endif
