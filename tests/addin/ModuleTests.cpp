// The module's three exports and the lifetime of the objects they make.
#include <cstdint>
#include <string>

#include "AddinTest.h"

namespace addin_test {
namespace {

using hostsim::Component;

TEST(ModuleExports, ClassNamesAreOneNameBuiltOnce) {
  const char16_t* names = TheModule().GetClassNames();
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(std::u16string(names), facts::kClassName);
  // Both sides are `const char16_t*`, so this compares addresses, where the check above compares
  // characters. A second call has to return the same buffer, not an equal copy.
  EXPECT_EQ(TheModule().GetClassNames(), names);
}

TEST(ModuleExports, AnyClassNameCreatesAWorkingObject) {
  // The name plays no part in what is created: the right one, an empty one, an unknown one and a
  // null pointer all have to give an object.
  const char16_t* names[] = {facts::kClassName, u"", u"NoSuchClass", nullptr};
  for (const char16_t* name : names) {
    SCOPED_TRACE(name == nullptr ? "null name" : hostsim::ToUtf8(name));
    void* object = nullptr;
    const long result = TheModule().GetClassObject(name, &object);
    ASSERT_NE(object, nullptr);
    // 0 and 1 mean "nothing created" and "already set" to the host, whatever the address.
    EXPECT_NE(result, 0);
    EXPECT_NE(result, 1);
    // The returned number can equal the address only where `long` is as wide as a pointer, as on
    // 64-bit Linux. On 64-bit Windows `long` has 4 bytes and a pointer 8, so there only the two
    // checks above apply.
    if constexpr (sizeof(long) == sizeof(void*)) {
      EXPECT_EQ(result, static_cast<long>(reinterpret_cast<intptr_t>(object)));
    }
    Component addin(TheModule(), &object);
    EXPECT_EQ(addin.InterfaceVersion(), facts::kInterfaceVersion);
    EXPECT_EQ(addin.LookupMethod(facts::kGenerateQRCode.english), 0);
  }
}

TEST(ModuleExports, CreatingIntoASetPointerChangesNothing) {
  Component existing(TheModule());
  ASSERT_TRUE(existing.SetFileName(u"kept.png"));
  void* object = existing.Object();
  // The pointer is already set on entry, so the call answers 1 and must leave it as it was.
  EXPECT_EQ(TheModule().GetClassObject(facts::kClassName, &object), 1);
  EXPECT_EQ(object, existing.Object());

  // The memory manager is connected only now, because reading the name back needs host memory
  // while setting it did not. Finding the earlier name shows that the object's state survived the
  // refused call, not just its address.
  hostsim::RecordingMemory memory;
  existing.AcceptMemoryManager(memory.Interface());
  EXPECT_EQ(existing.FileName(memory), u"kept.png");
}

TEST(ModuleExports, DestroyObjectClearsThePointerAndRefusesNull) {
  void* object = nullptr;
  EXPECT_EQ(TheModule().DestroyObject(&object), -1);

  TheModule().GetClassObject(facts::kClassName, &object);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(TheModule().DestroyObject(&object), 0);
  EXPECT_EQ(object, nullptr);
  // The successful call nulled the pointer, so destroying through it again takes the null path and
  // returns -1 instead of freeing the object twice.
  EXPECT_EQ(TheModule().DestroyObject(&object), -1);
}

TEST(ModuleExports, DestroyingAnObjectLeavesTheHostAlone) {
  hostsim::RecordingMemory memory;
  hostsim::RecordingConnection connection;
  void* object = nullptr;
  TheModule().GetClassObject(facts::kClassName, &object);
  {
    Component addin(TheModule(), &object);
    addin.Connect(connection, memory);
    ASSERT_TRUE(addin.SetFileName(u"some file name long enough to live on the heap.png"));
  }
  // These checks run after the inner block has ended the component, so they cover connecting,
  // setting the name and destruction together.
  EXPECT_TRUE(memory.Requests().empty());
  EXPECT_TRUE(connection.Reports().empty());
  EXPECT_TRUE(memory.Faults().empty());
  EXPECT_TRUE(connection.Faults().empty());
}

TEST(ModuleExports, ObjectsKeepTheirOwnStateAndHost) {
  hostsim::RecordingMemory firstMemory, secondMemory;
  hostsim::RecordingConnection firstConnection, secondConnection;
  Component first(TheModule()), second(TheModule());
  first.Connect(firstConnection, firstMemory);
  second.Connect(secondConnection, secondMemory);
  ASSERT_TRUE(first.SetFileName(u"first.png"));
  ASSERT_TRUE(second.SetFileName(u"second.png"));

  EXPECT_EQ(first.FileName(firstMemory), u"first.png");
  // The count is taken after the first object's own read, so any growth by the check below could
  // come only from the second object using the wrong host's memory.
  const auto requestsBefore = firstMemory.Requests().size();
  EXPECT_EQ(second.FileName(secondMemory), u"second.png");
  EXPECT_EQ(firstMemory.Requests().size(), requestsBefore);

  // Level 9 is outside 0 to 3, which gives exactly one report, and it must reach the second
  // connection alone.
  EXPECT_FALSE(second.GenerateQRCode(u"A", 9, 100).ok);
  EXPECT_TRUE(firstConnection.Reports().empty());
  EXPECT_EQ(secondConnection.Reports().size(), 1u);
}

// The result block belongs to the host from the moment it is handed over.
TEST(ModuleExports, TheResultOutlivesItsObject) {
  hostsim::RecordingMemory memory;
  hostsim::RecordingConnection connection;
  // Declared outside the block so that the result can be examined once the component is gone.
  hostsim::Invocation call{};
  {
    Component addin(TheModule());
    addin.Connect(connection, memory);
    call = addin.GenerateQRCode(u"A", 0, 100);
  }
  ASSERT_TRUE(call.ok);
  ASSERT_TRUE(memory.IsLive(call.result.Pointer()));
  // Checked before `TakeBytes`, which gives the block up: until then nothing, the component's
  // destruction included, may have released it.
  EXPECT_EQ(memory.ReleaseCount(), 0u);
  const auto png = memory.TakeBytes(call.result.Pointer(), call.result.Length());
  EXPECT_TRUE(hostsim::PngDimensions(png).has_value());
  EXPECT_TRUE(memory.Faults().empty());
}

}  // namespace
}  // namespace addin_test
