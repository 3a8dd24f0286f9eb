// Drives Miravelle objects through the same surface as the host platform: the module is loaded
// by path and reached only through its exports and its named interface slots, with arbitrary
// names, tags, integers, texts, argument counts, FileName values inside a scratch folder, and host
// allocations refused on the way. The input chooses the operations from the table below. Besides
// the sanitizers, every call is checked against what the host may expect: results that match the
// arguments, only catalogue messages, no host block left behind, released twice or written past,
// result records untouched on failure, and the file copy equal to the result.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "ComponentSession.h"

namespace component_fuzz {

const hostsim::Module* module = nullptr;

namespace {

constexpr int kMaxOperations = 48;

// The operations, by the number the input chooses. GenerateQRCode has three of the sixteen
// numbers, as the call that matters most; the seed corpus relies on this order.
constexpr Operation kOperations[] = {
    {"GetClassObject", false, &Session::Create},
    {"DestroyObject", false, &Session::Destroy},
    {"refuse host memory", false, &Session::RefuseMemory},
    {"AcceptConnection and AcceptMemoryManager", true, &Session::Connect},
    {"LookupProperty", true, &Session::LookupProperty},
    {"LookupMethod", true, &Session::LookupMethod},
    {"PropertyName, MethodName or MakePropertyName", true, &Session::Names},
    {"ReadProperty", true, &Session::ReadFileName},
    {"WriteProperty", true, &Session::WriteFileName},
    {"GenerateQRCode", true, &Session::Generate},
    {"ExtensionName", true, &Session::ExtensionName},
    {"ApplyLocale", true, &Session::ApplyLocale},
    {"method queries and InvokeProcedure", true, &Session::MethodQueries},
    {"counts, InterfaceVersion, Finish, GetClassNames", true, &Session::FixedAnswers},
    {"GenerateQRCode", true, &Session::Generate},
    {"GenerateQRCode", true, &Session::Generate},
};
constexpr int kOperationCount = static_cast<int>(std::size(kOperations));
static_assert(kOperationCount == 16, "the seed corpus chooses among sixteen operations");

}  // namespace

const std::filesystem::path& Scratch() {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() /
                ("lumvaro-fuzz-" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(path);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Scratch(), ignored);
    });
    return path;
  }();
  return folder;
}

void CheckHost(const hostsim::RecordingMemory& memory,
               const hostsim::RecordingConnection& connection) {
  CHECK(memory.Faults().empty());
  CHECK(connection.Faults().empty());
  for (const auto& report : connection.Reports()) {
    CHECK(report.code == facts::kErrorCode && report.status == facts::kErrorStatus);
    CHECK(report.source == facts::kErrorSource);
  }
}

Session::Session(FuzzedDataProvider& input) : in_(input), twin_(*module) {
  twin_.Connect(twinConnection_, twinMemory_);
}

Session::~Session() {
  for (Object& object : objects_) {
    if (object.component != nullptr) CHECK(module->DestroyObject(&object.component) == 0);
  }
  CHECK(memory_.Outstanding() == 0);
  CheckHost(memory_, connection_);
}

void Session::Run() {
  MakeObject(objects_[0], facts::kClassName);
  ConnectObject(objects_[0], !in_->ConsumeBool(), !in_->ConsumeBool());
  for (int operation = 0; operation < kMaxOperations && in_->remaining_bytes() > 0; ++operation) {
    Step();
    // Every block the component asked for was either handed over (and taken right away) or
    // given back.
    CHECK(memory_.Outstanding() == 0);
    CheckHost(memory_, connection_);
  }
}

void Session::Step() {
  requestsBefore_ = memory_.Requests().size();
  connection_.Clear();
  Object& object = Pick();
  const Operation& operation = kOperations[in_->ConsumeIntegralInRange(0, kOperationCount - 1)];
  if (operation.onObject && object.component == nullptr) {
    CHECK(module->DestroyObject(&object.component) == -1);
    return;
  }
  (this->*operation.run)(object);
  // Only GenerateQRCode reports errors.
  if (operation.run != &Session::Generate) CHECK(connection_.Reports().empty());
}

bool Session::Refused() const {
  const auto& requests = memory_.Requests();
  return std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(requestsBefore_),
                     requests.end(), [](const auto& request) { return !request.granted; });
}

}  // namespace component_fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  component_fuzz::module =
      std::make_unique<hostsim::Module>(hostsim::DefaultModulePath()).release();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::directory_iterator(component_fuzz::Scratch(), ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
  FuzzedDataProvider input(data, size);
  component_fuzz::Session session(input);
  session.Run();
  return 0;
}
