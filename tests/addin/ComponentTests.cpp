// The component object's slots: connection, names, lookups, the FileName property and the locale.
#include <clocale>
#include <functional>
#include <optional>
#include <string>

#include "AddinTest.h"

namespace addin_test {
namespace {

using hostsim::HostValue;

// Drives one component, connected afresh for each test, through its slots and compares the answers
// with the expected facts and with what the recording memory and connection of HostTest noted.
// Names and property texts arrive in blocks from that memory, so a test has to take out what it
// obtains, or the teardown finds the block outstanding. Failures are provoked with null
// interfaces, indexes out of range and refused allocations, then checked for stray requests,
// leftover blocks or altered values.
class ComponentTest : public HostTest {
 protected:
  // A name handed over by the component, taken out of its block.
  std::optional<std::string> TakeName(char16_t* name) {
    // A null name becomes nullopt, so one comparison can expect either a name or a refusal.
    if (name == nullptr) return std::nullopt;
    return hostsim::ToUtf8(memory.TakeText(name));
  }
  // A pointer without a recorded size counts as 0 bytes, which fails an exact size check.
  uint32_t BlockSize(const void* block) { return memory.SizeOf(block).value_or(0); }
};

TEST_F(ComponentTest, FixedAnswers) {
  EXPECT_EQ(addin.InterfaceVersion(), facts::kInterfaceVersion);
  EXPECT_EQ(addin.PropertyCount(), 1);
  EXPECT_EQ(addin.MethodCount(), 1);

  struct Method {
    int32_t index;
    int32_t parameters;
    bool hasResult;
  };
  // Index 0 is the only method, with 3 parameters and a result; 1 (just past the end), -1 and 1000
  // must answer 0 and false.
  for (const Method m :
       {Method{0, 3, true}, Method{1, 0, false}, Method{-1, 0, false}, Method{1000, 0, false}}) {
    SCOPED_TRACE(m.index);
    EXPECT_EQ(addin.ParameterCount(m.index), m.parameters);
    EXPECT_EQ(addin.MethodHasResult(m.index), m.hasResult);
    // The 7 is a marker: the tag turns into kEmpty only if the call stores an empty value, which
    // it must do even for a method that does not exist.
    HostValue value = HostValue::Integer(7);
    EXPECT_TRUE(addin.ParameterDefault(m.index, 1, &value));
    EXPECT_EQ(value.Tag(), HostValue::kEmpty);
    // These answers ignore the index: with a single property they are still true for 1, -1 and
    // 1000.
    EXPECT_TRUE(addin.CanReadProperty(m.index));
    EXPECT_TRUE(addin.CanWriteProperty(m.index));
  }

  const std::u16string text = u"A";
  HostValue args[] = {HostValue::Text(text.c_str()), HostValue::Integer(0),
                      HostValue::Integer(100)};
  // A method with a result cannot be called as a procedure, even with three arguments supplied;
  // this refusal and the one for index 1 must neither allocate nor report.
  EXPECT_FALSE(addin.InvokeProcedure(0, args, 3));
  EXPECT_FALSE(addin.InvokeProcedure(1, nullptr, 0));
  EXPECT_TRUE(memory.Requests().empty());
  EXPECT_TRUE(connection.Reports().empty());
}

TEST_F(ComponentTest, AcceptingNullInterfacesReplacesTheOldOnes) {
  EXPECT_TRUE(addin.AcceptConnection(connection.Interface()));
  EXPECT_TRUE(addin.AcceptMemoryManager(memory.Interface()));

  EXPECT_FALSE(addin.AcceptConnection(nullptr));
  // Level 4 lies outside 0 to 3, so the call fails and would normally be reported; the empty list
  // shows that the earlier connection is no longer used.
  EXPECT_FALSE(addin.GenerateQRCode(u"A", 4, 100).ok);
  EXPECT_TRUE(connection.Reports().empty());

  EXPECT_FALSE(addin.AcceptMemoryManager(nullptr));
  // A name needs a host block, so null without a recorded request shows that the earlier memory
  // manager is no longer used.
  EXPECT_EQ(addin.MethodName(0, 0), nullptr);
  EXPECT_TRUE(memory.Requests().empty());
}

TEST_F(ComponentTest, FinishEndsNothing) {
  addin.Finish();
  EXPECT_EQ(TakeName(addin.MethodName(0, 0)), Utf8(facts::kGenerateQRCode.english));
  // The invalid level is deliberate: its one report proves the connection outlives Finish, as the
  // name above proves for the memory manager.
  EXPECT_FALSE(addin.GenerateQRCode(u"A", 4, 100).ok);
  EXPECT_EQ(connection.Reports().size(), 1u);
}

TEST_F(ComponentTest, ExtensionName) {
  char16_t* name = nullptr;
  ASSERT_TRUE(addin.ExtensionName(&name));
  // 16 bytes are 8 UTF-16 units, the terminating NUL included.
  EXPECT_EQ(BlockSize(name), 16u);
  EXPECT_EQ(TakeName(name), Utf8(facts::kExtensionName));
}

// Names come in host blocks of exactly the name and its NUL; anything else gives null.
TEST_F(ComponentTest, NamesByIndexAndLanguage) {
  enum Slot { kPropertyName, kMakePropertyName, kMethodName };
  const std::string fileName = Utf8(facts::kFileName.english);
  const std::string russianFileName = Utf8(facts::kFileName.russian);
  const std::string generate = Utf8(facts::kGenerateQRCode.english);
  const std::string russianGenerate = Utf8(facts::kGenerateQRCode.russian);
  // Language 0 is English and 1 is Russian; any other language or index in the table expects
  // nullopt.
  struct Case {
    Slot slot;
    int32_t index;
    int32_t language;
    std::optional<std::string> name;
  } cases[] = {
      {kPropertyName, 0, 0, fileName},         {kPropertyName, 0, 1, russianFileName},
      {kPropertyName, 0, 2, std::nullopt},     {kPropertyName, 0, -1, std::nullopt},
      {kPropertyName, 1, 0, std::nullopt},     {kPropertyName, -1, 0, std::nullopt},
      {kMakePropertyName, 0, 0, fileName},     {kMakePropertyName, 0, 1, russianFileName},
      {kMakePropertyName, 0, 2, std::nullopt}, {kMakePropertyName, 1, 0, std::nullopt},
      {kMethodName, 0, 0, generate},           {kMethodName, 0, 1, russianGenerate},
      {kMethodName, 0, 2, std::nullopt},       {kMethodName, 1, 0, std::nullopt},
      {kMethodName, -1, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "slot kind " << c.slot << ", index " << c.index << ", language " << c.language);
    char16_t* name = c.slot == kPropertyName       ? addin.PropertyName(c.index, c.language)
                     : c.slot == kMakePropertyName ? addin.MakePropertyName(c.index, c.language)
                                                   : addin.MethodName(c.index, c.language);
    if (c.name) {
      ASSERT_NE(name, nullptr);
      // An 8-unit name needs (8 + 1) * 2 = 18 bytes. Converting back to UTF-16 first matters for
      // the Russian names, whose UTF-8 form has more bytes than the name has units.
      EXPECT_EQ(BlockSize(name), (hostsim::FromUtf8(*c.name).size() + 1) * 2);
    }
    EXPECT_EQ(TakeName(name), c.name);
  }
}

TEST_F(ComponentTest, LookupsCompareWholeTextsExactly) {
  // -1 means not found. The near misses differ in case, add a trailing space, stop short or are
  // empty, and a name of one kind must not be found by the other lookup.
  struct Case {
    std::u16string name;
    int32_t property;
    int32_t method;
  } cases[] = {
      {facts::kFileName.english, 0, -1},
      {facts::kFileName.russian, 0, -1},
      {facts::kGenerateQRCode.english, -1, 0},
      {facts::kGenerateQRCode.russian, -1, 0},
      {u"filename", -1, -1},
      {u"FILENAME", -1, -1},
      {u"ИМЯФАЙЛА", -1, -1},
      {u"generateqrcode", -1, -1},
      {u"FileName ", -1, -1},
      {u"GenerateQRCode ", -1, -1},
      {u"File", -1, -1},
      {u"GenerateQR", -1, -1},
      {u"", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hostsim::ToUtf8(c.name));
    EXPECT_EQ(addin.LookupProperty(c.name.c_str()), c.property);
    // Counted after the property lookup, which obtains host blocks of its own, so that only the
    // method lookup could change the number.
    const auto requests = memory.Requests().size();
    EXPECT_EQ(addin.LookupMethod(c.name.c_str()), c.method);
    EXPECT_EQ(memory.Requests().size(), requests) << "the method lookup needs no host memory";
  }
  // Every name the property lookup obtained was given back.
  EXPECT_EQ(memory.ReleaseCount(), memory.Requests().size());
}

TEST_F(ComponentTest, WithoutAMemoryManagerOnlyTheMethodLookupWorks) {
  hostsim::Component bare(TheModule());
  bare.AcceptConnection(connection.Interface());

  char16_t* name = nullptr;
  EXPECT_FALSE(bare.ExtensionName(&name));
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(bare.PropertyName(0, 0), nullptr);
  EXPECT_EQ(bare.MakePropertyName(0, 1), nullptr);
  EXPECT_EQ(bare.MethodName(0, 0), nullptr);
  // The property lookup compares against names in host blocks, so without memory even a correct
  // name gives -1.
  EXPECT_EQ(bare.LookupProperty(facts::kFileName.english), -1);
  EXPECT_EQ(bare.LookupMethod(facts::kGenerateQRCode.russian), 0);
  // Recognisable contents, so that the comparison below catches a read that touches the value
  // before it fails.
  HostValue value = HostValue::Integer(12345, 77);
  EXPECT_FALSE(bare.ReadProperty(0, &value));
  EXPECT_EQ(value, HostValue::Integer(12345, 77));
}

// The k-th host allocation of an operation is refused: the operation fails cleanly.
TEST_F(ComponentTest, RefusedAllocationInEachNameOperation) {
  struct Case {
    const char* what;
    // Which request to refuse, counted from 1 within the operation. The Russian property lookup
    // uses 2, so its first request is granted and the failure comes midway.
    size_t refused;
    std::function<bool()> fails;
  } cases[] = {
      {"ExtensionName", 1,
       [this] {
         char16_t* name = nullptr;
         return !addin.ExtensionName(&name);
       }},
      {"PropertyName English", 1, [this] { return !addin.PropertyName(0, 0); }},
      {"PropertyName Russian", 1, [this] { return !addin.PropertyName(0, 1); }},
      {"MakePropertyName", 1, [this] { return !addin.MakePropertyName(0, 1); }},
      {"MethodName English", 1, [this] { return !addin.MethodName(0, 0); }},
      {"MethodName Russian", 1, [this] { return !addin.MethodName(0, 1); }},
      {"LookupProperty English", 1,
       [this] { return addin.LookupProperty(facts::kFileName.english) == -1; }},
      {"LookupProperty Russian", 2,
       [this] { return addin.LookupProperty(facts::kFileName.russian) == -1; }},
      {"ReadProperty", 1,
       [this] {
         HostValue value;
         return !addin.ReadProperty(0, &value);
       }},
  };
  ASSERT_TRUE(addin.SetFileName(u"out.png"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = memory.Requests().size();
    memory.RefuseNth(c.refused);
    EXPECT_TRUE(c.fails());
    // Requests pile up over the whole test, so each case counts from its own start: with before 5
    // and refused 2, at least 7 must exist and entry 6 is the refused one. The assertion also
    // keeps that index in range.
    ASSERT_GE(memory.Requests().size(), before + c.refused);
    EXPECT_FALSE(memory.Requests()[before + c.refused - 1].granted);
    // Blocks granted before the refusal must already be given back by the operation itself.
    EXPECT_EQ(memory.Outstanding(), 0u);
  }
  // The object goes on working once memory is to be had again.
  EXPECT_EQ(TakeName(addin.PropertyName(0, 1)), Utf8(facts::kFileName.russian));
  EXPECT_EQ(addin.LookupProperty(facts::kFileName.russian), 0);
}

TEST_F(ComponentTest, FileNameRoundTrip) {
  const std::u16string names[] = {
      u"C:\\Users\\Public\\qr.png",
      u"/tmp/Код товара.png",
      u"\U0001F600 two units.png",  // a surrogate pair
      u"",
  };
  for (const auto& name : names) {
    SCOPED_TRACE(hostsim::ToUtf8(name));
    ASSERT_TRUE(addin.SetFileName(name));
    HostValue value;
    ASSERT_TRUE(addin.ReadProperty(0, &value));
    EXPECT_EQ(value.Tag(), HostValue::kText);
    // The length counts UTF-16 units: the third name has 16, two of them for the surrogate pair,
    // and so takes 32 bytes.
    EXPECT_EQ(value.Length(), name.size());
    // Exactly the units, no NUL: the block's guard bytes catch a terminator written past it.
    EXPECT_EQ(memory.Requests().back().size, name.size() * 2);
    EXPECT_EQ(memory.TakeText(static_cast<const char16_t*>(value.Pointer()), value.Length()), name);
  }
}

TEST_F(ComponentTest, FileNameIsACopyOfTheWholeText) {
  std::u16string buffer = u"first.png";
  HostValue value = HostValue::Text(buffer.c_str());
  value.SetLength(2);  // the length is the host's business; the text runs to its NUL
  ASSERT_TRUE(addin.WriteProperty(0, &value));
  // Changes the caller's text after the write; a component that kept only the pointer would now
  // return xxxxx.png.
  buffer.replace(0, 5, u"xxxxx");
  EXPECT_EQ(addin.FileName(memory), u"first.png");
}

TEST_F(ComponentTest, RefusedWritesLeaveTheFileName) {
  ASSERT_TRUE(addin.SetFileName(u"kept.png"));
  const std::u16string other = u"other.png";
  // Each case has a single reason to be refused: the first three offer an unusable value at the
  // valid index, the last two a usable text at an index that does not exist.
  struct Case {
    const char* what;
    int32_t index;
    HostValue value;
  } cases[] = {
      {"8-bit text", 0, HostValue::NarrowText("other.png")},
      {"integer", 0, HostValue::Integer(5)},
      {"null text", 0, HostValue::Text(nullptr)},
      {"index 1", 1, HostValue::Text(other.c_str())},
      {"index -1", -1, HostValue::Text(other.c_str())},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(addin.WriteProperty(c.index, &c.value));
    EXPECT_EQ(addin.FileName(memory), u"kept.png");
  }
}

// A read that fails leaves every byte of the host's value as it was.
TEST_F(ComponentTest, AFailedReadLeavesTheValue) {
  ASSERT_TRUE(addin.SetFileName(u"kept.png"));
  HostValue value = HostValue::Integer(12345, 77);
  const HostValue before = value;
  EXPECT_FALSE(addin.ReadProperty(1, &value));
  EXPECT_FALSE(addin.ReadProperty(-1, &value));
  // A wrong index must be refused before any block is requested.
  EXPECT_TRUE(memory.Requests().empty());
  memory.RefuseNth(1);
  EXPECT_FALSE(addin.ReadProperty(0, &value));
  // One request shows that the valid read got as far as its allocation and did not try again.
  EXPECT_EQ(memory.Requests().size(), 1u);
  EXPECT_EQ(value, before);
}

// The locale slot takes any name and changes nothing the rest of the process shares: the C
// runtime's locale (on Windows msvcrt's, the host's own) stays as it was.
TEST_F(ComponentTest, ApplyLocaleLeavesTheProcessLocale) {
  // A null argument only queries the locale. The answer is copied because a later setlocale call
  // may overwrite it.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // The empty name is a case of its own: handed to setlocale, it would select the environment's
  // locale.
  for (const char16_t* name : {u"ru_RU", u"ru_RU.UTF-8", u"Russian_Russia.1251", u"rus", u"C.UTF-8",
                               u"", u"no such locale"}) {
    SCOPED_TRACE(hostsim::ToUtf8(name));
    addin.ApplyLocale(name);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
  }
  EXPECT_EQ(addin.InterfaceVersion(), facts::kInterfaceVersion);
}

}  // namespace
}  // namespace addin_test
