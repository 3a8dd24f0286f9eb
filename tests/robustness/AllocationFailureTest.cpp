// Allocation failure at every point of every host-facing operation: the host refusing its k-th
// block, and the component's own heap failing its k-th allocation (once, or from then on). Each
// failing call must give what the host may expect for a failure, report nothing else, and leave
// nothing behind: no host block, no component allocation.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReadFile.h"
#include "robustness/ComponentHeap.h"
#include "robustness/RobustnessTest.h"

namespace robustness {
namespace {

using hostsim::HostValue;

using facts::kLevelRange;
using facts::kTooLong;
using facts::kTooSmall;

// Where the k-th allocation fails.
enum class Source { None, Host, Component };

struct Plan {
  Source source = Source::None;
  size_t k = 0;
  Failure failure = Failure::None;
};

// One connected component and its host, with the planned failure applied to the calls made
// through Call.
class Host {
 public:
  explicit Host(Plan plan) : plan_(plan) {
    ComponentHeap::Forget();
    addin_.emplace(TheModule());
    addin_->AcceptConnection(marked_.Connection());
    addin_->AcceptMemoryManager(marked_.Memory());
  }

  hostsim::Component& Addin() { return *addin_; }
  hostsim::RecordingMemory& Memory() { return memory_; }
  std::vector<std::string> Reports() const { return Descriptions(connection_); }

  // Runs the component's operation under the plan.
  template <class F>
  auto Call(F operation) {
    const size_t requestsBefore = memory_.Requests().size();
    if (plan_.source == Source::Host) memory_.RefuseNth(plan_.k);
    ComponentHeap::Arm(plan_.k, plan_.source == Source::Component ? plan_.failure : Failure::None);
    auto result = operation();
    ComponentHeap::Disarm();
    componentAllocations_ += ComponentHeap::Count();
    failed_ = failed_ || ComponentHeap::Failed();
    for (size_t i = requestsBefore; i < memory_.Requests().size(); ++i) {
      ++hostRequests_;
      failed_ = failed_ || !memory_.Requests()[i].granted;
    }
    memory_.RefuseNth(0);
    return result;
  }

  // Whether a planned failure happened in the calls so far.
  bool Failed() const { return failed_; }
  size_t ComponentAllocations() const { return componentAllocations_; }
  size_t HostRequests() const { return hostRequests_; }

  // The object is destroyed; nothing of the component's or of the host's may be left.
  void Finish() {
    addin_.reset();
    EXPECT_EQ(ComponentHeap::Live(), 0u) << "component allocations never freed";
    EXPECT_EQ(ComponentHeap::Untracked(), 0u);
    EXPECT_EQ(memory_.Outstanding(), 0u) << "host blocks neither given back nor handed over";
    for (const auto& fault : memory_.Faults()) ADD_FAILURE() << fault;
    for (const auto& fault : connection_.Faults()) ADD_FAILURE() << fault;
  }

 private:
  Plan plan_;
  hostsim::RecordingMemory memory_;
  hostsim::RecordingConnection connection_;
  MarkedHost marked_{memory_, connection_};
  std::optional<hostsim::Component> addin_;
  bool failed_ = false;
  size_t componentAllocations_ = 0;
  size_t hostRequests_ = 0;
};

// GenerateQRCode that makes a PNG: without a failure the host gets it (and so does the file);
// with one, false, no report and the result record as it was.
void ExpectPngOrCleanFailure(Host& host, std::span<HostValue> args,
                             const std::filesystem::path& copy = {}) {
  HostValue result;
  const bool ok = host.Call([&] {
    return host.Addin().InvokeFunction(0, &result, args.data(), static_cast<int32_t>(args.size()));
  });
  EXPECT_TRUE(host.Reports().empty()) << host.Reports().front();
  if (host.Failed()) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(result, HostValue());
    return;
  }
  ASSERT_TRUE(ok);
  ASSERT_EQ(result.Tag(), HostValue::kBlob);
  const auto png = host.Memory().TakeBytes(result.Pointer(), result.Length());
  EXPECT_TRUE(hostsim::PngDimensions(png).has_value());
  if (!copy.empty()) {
    EXPECT_EQ(ReadFile(copy), png);
  }
}

// GenerateQRCode that fails with a message: with an allocation failure as well, still false,
// and the message or nothing.
void ExpectMessage(Host& host, std::span<HostValue> args, const std::string& message) {
  HostValue result;
  const bool ok = host.Call([&] {
    return host.Addin().InvokeFunction(0, &result, args.data(), static_cast<int32_t>(args.size()));
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(result, HostValue());
  const auto reports = host.Reports();
  if (host.Failed()) {
    EXPECT_LE(reports.size(), 1u);
    if (!reports.empty()) {
      EXPECT_EQ(reports[0], message);
    }
  } else {
    EXPECT_EQ(reports, std::vector<std::string>{message});
  }
}

// GenerateQRCode(text, level, size) that fails with `message`, as an operation of the table.
std::function<void(Host&)> FailsWith(std::u16string text, int32_t level, int32_t size,
                                     const facts::Message& message) {
  return [=](Host& host) {
    HostValue args[] = {HostValue::Text(text.c_str()), HostValue::Integer(level),
                        HostValue::Integer(size)};
    ExpectMessage(host, args, message.english);
  };
}

// A name the host takes from the component: the name itself, or null after a failure.
void ExpectName(Host& host, const char16_t* name, const std::u16string& expected) {
  if (host.Failed()) {
    EXPECT_EQ(name, nullptr);
    return;
  }
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(host.Memory().TakeText(name), expected);
}

// A name operation for index 0 in `language`, as an operation of the table.
std::function<void(Host&)> GivesName(char16_t* (hostsim::Component::*operation)(int32_t, int32_t),
                                     int32_t language, const char16_t* expected) {
  return [=](Host& host) {
    ExpectName(host, host.Call([&] { return (host.Addin().*operation)(0, language); }), expected);
  };
}

struct Operation {
  const char* name;
  std::function<void(Host&)> run;
};

const std::vector<Operation>& Operations() {
  static const std::vector<Operation> operations = {
      {"GenerateQRCode, UTF-16 text and a file copy",
       [](Host& host) {
         const addin_test::ScratchDirectory folder;
         const auto copy = folder / "copy.png";
         ASSERT_TRUE(host.Addin().SetFileName(HostPath(copy)));
         const std::u16string text = u"Robustness: сбой памяти, 42";
         HostValue args[] = {HostValue::Text(text.c_str()), HostValue::Integer(2),
                             HostValue::Integer(150, HostValue::kInt16)};
         ExpectPngOrCleanFailure(host, args, copy);
       }},
      {"GenerateQRCode, 8-bit text and a large image",
       [](Host& host) {
         const std::string bits = "0011000100110010001100110011010000110101";  // "12345"
         HostValue args[] = {HostValue::NarrowText(bits.c_str()), HostValue::Integer(3),
                             HostValue::Integer(2400)};
         ExpectPngOrCleanFailure(host, args);
       }},
      {"GenerateQRCode, a level out of range", FailsWith(u"level", 4, 100, kLevelRange)},
      {"GenerateQRCode, a text too long",
       FailsWith(std::u16string(facts::kMostBytes[0] + 1, u'x'), 0, 1000, kTooLong)},
      {"GenerateQRCode, an image too small",
       FailsWith(u"small image", 1, facts::kSmallestImage - 1, kTooSmall)},
      {"WriteProperty",
       [](Host& host) {
         ASSERT_TRUE(host.Addin().SetFileName(u"before.png"));
         const std::u16string text = u"a file name longer than any short-string buffer.png";
         HostValue value = HostValue::Text(text.c_str());
         const bool ok = host.Call([&] { return host.Addin().WriteProperty(0, &value); });
         EXPECT_EQ(ok, !host.Failed());
         EXPECT_EQ(host.Addin().FileName(host.Memory()), ok ? text : u"before.png");
       }},
      {"ReadProperty",
       [](Host& host) {
         ASSERT_TRUE(host.Addin().SetFileName(u"kept.png"));
         HostValue value;
         const bool ok = host.Call([&] { return host.Addin().ReadProperty(0, &value); });
         EXPECT_EQ(ok, !host.Failed());
         if (!ok) {
           // A failed read leaves the value as it was.
           EXPECT_EQ(value, HostValue());
         } else {
           EXPECT_EQ(value.Tag(), HostValue::kText);
           EXPECT_EQ(host.Memory().TakeText(static_cast<const char16_t*>(value.Pointer()),
                                            value.Length()),
                     u"kept.png");
         }
       }},
      {"LookupProperty, Russian name",
       [](Host& host) {
         const int32_t index =
             host.Call([&] { return host.Addin().LookupProperty(facts::kFileName.russian); });
         // The Russian name's own block or text may be the one that failed.
         EXPECT_TRUE(index == 0 || (index == -1 && host.Failed())) << index;
       }},
      {"PropertyName, Russian",
       GivesName(&hostsim::Component::PropertyName, 1, facts::kFileName.russian)},
      {"MakePropertyName, English",
       GivesName(&hostsim::Component::MakePropertyName, 0, facts::kFileName.english)},
      {"MethodName, Russian",
       GivesName(&hostsim::Component::MethodName, 1, facts::kGenerateQRCode.russian)},
      {"ExtensionName",
       [](Host& host) {
         char16_t* name = nullptr;
         const bool ok = host.Call([&] { return host.Addin().ExtensionName(&name); });
         EXPECT_EQ(ok, !host.Failed());
         ExpectName(host, ok ? name : nullptr, facts::kExtensionName);
       }},
  };
  return operations;
}

// One run of an operation under a plan; what it counted.
struct Counts {
  size_t componentAllocations;
  size_t hostRequests;
};

Counts RunUnder(const Operation& operation, Plan plan) {
  Host host(plan);
  operation.run(host);
  if (plan.source == Source::None) {
    EXPECT_FALSE(host.Failed());
  } else {
    EXPECT_TRUE(host.Failed()) << "the planned failure did not happen";
  }
  host.Finish();
  return {host.ComponentAllocations(), host.HostRequests()};
}

// What the module builds once and keeps (its string table) is built before anything is counted.
void WarmUp() {
  for (const Operation& operation : Operations()) {
    Host host({});
    operation.run(host);
  }
}

TEST(AllocationFailure, EveryHostBlockOfEveryOperationRefused) {
  WarmUp();
  size_t tried = 0;
  for (const Operation& operation : Operations()) {
    SCOPED_TRACE(operation.name);
    const Counts clean = RunUnder(operation, {});
    for (size_t k = 1; k <= clean.hostRequests; ++k) {
      SCOPED_TRACE("host block " + std::to_string(k) + " refused");
      RunUnder(operation, {Source::Host, k, Failure::Once});
      ++tried;
      if (HasFailure()) return;
    }
  }
  std::printf("host blocks refused: %zu points\n", tried);
  RecordProperty("points", static_cast<int>(tried));
}

TEST(AllocationFailure, EveryComponentAllocationOfEveryOperationFailed) {
  WarmUp();
  size_t tried = 0;
  for (const Operation& operation : Operations()) {
    SCOPED_TRACE(operation.name);
    const Counts clean = RunUnder(operation, {});
    // Seen only if the module's allocations come through the replaced heap; without them this
    // test would try nothing.
    if (std::string_view(operation.name).starts_with("GenerateQRCode")) {
      ASSERT_GT(clean.componentAllocations, 0u);
    }
    std::printf("%s: %zu allocations\n", operation.name, clean.componentAllocations);
    for (const Failure failure : {Failure::Once, Failure::FromThenOn}) {
      for (size_t k = 1; k <= clean.componentAllocations; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) +
                     (failure == Failure::Once ? " fails" : " and every later one fail"));
        RunUnder(operation, {Source::Component, k, failure});
        ++tried;
        if (HasFailure()) return;
      }
    }
  }
  std::printf("component allocations failed: %zu points\n", tried);
  RecordProperty("points", static_cast<int>(tried));
}

TEST(AllocationFailure, NoObjectWhenItsAllocationFails) {
  void* object = nullptr;
  ComponentHeap::Forget();
  ComponentHeap::Arm(1, Failure::Once);
  const long result = TheModule().GetClassObject(facts::kClassName, &object);
  ComponentHeap::Disarm();
  EXPECT_TRUE(ComponentHeap::Failed());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(ComponentHeap::Live(), 0u);

  // The next attempt, with memory to be had, makes a working object.
  ASSERT_NE(TheModule().GetClassObject(facts::kClassName, &object), 0);
  hostsim::Component addin(TheModule(), &object);
  EXPECT_EQ(addin.InterfaceVersion(), facts::kInterfaceVersion);
}

}  // namespace
}  // namespace robustness
