// The Windows module's resources, read back the way Explorer's file properties and installers
// read them: the version block, and the string table the messages come from.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "LumvaroVersion.h"

namespace {

std::wstring Widen(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

// The module beside this program, as the build placed it.
std::wstring ModulePath() {
  std::vector<wchar_t> path(MAX_PATH);
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  std::wstring self(path.data(), length);
  return self.substr(0, self.find_last_of(L"\\/") + 1) + Widen(LUMVARO_MODULE_FILE_NAME);
}

class VersionResource : public testing::Test {
 protected:
  void SetUp() override {
    const std::wstring path = ModulePath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_NE(size, 0u) << "no version resource in " << LUMVARO_MODULE_FILE_NAME;
    block_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block_.data()));
  }

  const void* Query(const std::wstring& key, UINT& length) {
    void* value = nullptr;
    length = 0;
    if (!VerQueryValueW(block_.data(), key.c_str(), &value, &length)) return nullptr;
    return value;
  }

  std::vector<unsigned char> block_;
};

TEST_F(VersionResource, FixedPartCarriesTheProjectVersion) {
  UINT length = 0;
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(Query(L"\\", length));
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
  const DWORD high = MAKELONG(LUMVARO_VERSION_MINOR, LUMVARO_VERSION_MAJOR);
  const DWORD low = MAKELONG(0, LUMVARO_VERSION_PATCH);
  EXPECT_EQ(info->dwFileVersionMS, high);
  EXPECT_EQ(info->dwFileVersionLS, low);
  EXPECT_EQ(info->dwProductVersionMS, high);
  EXPECT_EQ(info->dwProductVersionLS, low);
  EXPECT_EQ(info->dwFileType, static_cast<DWORD>(VFT_DLL));
  EXPECT_EQ(info->dwFileFlags & info->dwFileFlagsMask, 0u) << "no debug or pre-release flags";
}

TEST_F(VersionResource, TextsAreInTheDeclaredLanguage) {
  UINT length = 0;
  const auto* translation = static_cast<const WORD*>(Query(L"\\VarFileInfo\\Translation", length));
  ASSERT_NE(translation, nullptr);
  ASSERT_EQ(length, 2 * sizeof(WORD));
  EXPECT_EQ(translation[0], 0x0409);  // English (United States)
  EXPECT_EQ(translation[1], 1200);    // UTF-16

  const struct {
    const wchar_t* name;
    std::wstring expected;
  } cases[] = {
      {L"FileVersion", Widen(LUMVARO_VERSION)},
      {L"ProductVersion", Widen(LUMVARO_VERSION)},
      {L"FileDescription", L"QR Code add-in component"},
      {L"ProductName", L"Lumvaro"},
      {L"OriginalFilename", Widen(LUMVARO_MODULE_FILE_NAME)},
      {L"InternalName", Widen(LUMVARO_MODULE_NAME)},
      // The license the modules are given under (LICENSE), named where file properties show it.
      {L"LegalCopyright", L"Copyright (C) 2026 The Lumvaro developers. MIT License"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(std::string(entry.name, entry.name + wcslen(entry.name)));
    const auto* text = static_cast<const wchar_t*>(
        Query(std::wstring(L"\\StringFileInfo\\040904B0\\") + entry.name, length));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::wstring(text), entry.expected);
  }
}

// Stdcall on i386, so a free function rather than a lambda.
BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR languages) {
  reinterpret_cast<std::vector<WORD>*>(languages)->push_back(language);
  return TRUE;
}

// The messages are looked up without a language, so the table must stay in Russian alone:
// a second copy under another language could be the one found.
TEST(StringTable, StaysInRussianOnly) {
  const HMODULE module = LoadLibraryExW(ModulePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  std::vector<WORD> languages;
  for (const int firstId : {101, 112}) {  // the two blocks of the messages
    languages.clear();
    EnumResourceLanguagesW(module, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(firstId / 16 + 1),
                           CollectLanguage, reinterpret_cast<LONG_PTR>(&languages));
    EXPECT_EQ(languages, std::vector<WORD>{MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT)}) << firstId;
  }
  FreeLibrary(module);
}

}  // namespace
