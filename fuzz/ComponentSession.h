// The component fuzzer's session: up to three objects on one recording host, and a twin object
// on a host that never refuses, which tells what a build alone gives. Each operation the input can
// choose is one member function; ComponentFuzzer.cpp holds the table that names them.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "HostInput.h"
#include "HostSimulator.h"
#include "support/ComponentFacts.h"

namespace component_fuzz {

// Loaded once, before the first input, so that libFuzzer sees its coverage from the start; kept
// until the process ends, as the platform does.
extern const hostsim::Module* module;

// A scratch folder of this process for the file copies; emptied before every input.
const std::filesystem::path& Scratch();

// No fault seen by the host's side: blocks released once and not written past, texts with a NUL,
// reports with their texts, and every report in the component's one form.
void CheckHost(const hostsim::RecordingMemory& memory,
               const hostsim::RecordingConnection& connection);

struct Object {
  void* component = nullptr;
  bool connected = false;
  bool hasMemory = false;
  std::u16string fileName;  // what a ReadProperty must give back
  bool fileNameWritable = false;
};

inline constexpr int kMaxObjects = 3;

class Session {
 public:
  explicit Session(FuzzedDataProvider& input);

  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Creates and connects the first object, then runs the operations the input chooses.
  void Run();

  // The operations, one function each (ComponentOperations.cpp).
  void Create(Object& object);
  void Destroy(Object& object);
  void RefuseMemory(Object& object);
  void Connect(Object& object);
  void LookupProperty(Object& object);
  void LookupMethod(Object& object);
  void Names(Object& object);
  void ReadFileName(Object& object);
  void WriteFileName(Object& object);
  void ExtensionName(Object& object);
  void ApplyLocale(Object& object);
  void MethodQueries(Object& object);
  void FixedAnswers(Object& object);
  void Generate(Object& object);

 private:
  void Step();
  Object& Pick() { return objects_[in_->ConsumeIntegralInRange(0, kMaxObjects - 1)]; }
  void MakeObject(Object& object, const char16_t* className);
  void ConnectObject(Object& object, bool connection, bool memory);
  // Whether the host refused a block since the operation began.
  bool Refused() const;
  std::optional<std::u16string> TakeName(const char16_t* text);
  void CheckPipeline(const Object& object, bool ok, const hostsim::HostValue& result,
                     const std::vector<hostsim::HostValue>& arguments);
  std::optional<std::u16string> TwinBuildFailure(std::vector<hostsim::HostValue> arguments);

  HostInput in_;
  hostsim::RecordingMemory memory_;
  hostsim::RecordingConnection connection_;
  std::array<Object, kMaxObjects> objects_{};
  size_t requestsBefore_ = 0;
  hostsim::RecordingMemory twinMemory_;
  hostsim::RecordingConnection twinConnection_;
  hostsim::Component twin_;
};

// One operation the input can choose: its name, whether it needs a live object (without one the
// input only sees DestroyObject refuse the empty slot), and what it does and checks.
struct Operation {
  const char* name;
  bool onObject;
  void (Session::*run)(Object&);
};

}  // namespace component_fuzz
