// The component fuzzer's GenerateQRCode operation: arguments drawn from the input, what must
// happen worked out from them alone (GenerateExpectation.h), then the call and its checks.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ComponentSession.h"
#include "GenerateExpectation.h"
#include "ReadFile.h"

namespace component_fuzz {
namespace {

using hostsim::CallSlot;
using hostsim::ExtenderSlot;
using hostsim::HostValue;

bool IsMessage(std::u16string_view description, const facts::Message& message) {
  return hostsim::ToUtf8(description) == message.english;
}

}  // namespace

// GenerateQRCode with arguments drawn from the input, and what the host may expect of it.
void Session::Generate(Object& object) {
  std::vector<std::u16string> wide;
  std::vector<std::string> narrow;
  wide.reserve(8);
  narrow.reserve(8);
  const int32_t count = in_->ConsumeIntegralInRange(-1, 5);
  std::vector<HostValue> arguments;
  for (int32_t i = 0; i < std::max(count, 3); ++i) {
    arguments.push_back(in_.Argument(wide, narrow, i));
  }
  const bool noArray = count <= 0 && in_->ConsumeBool();
  const int32_t method =
      in_->ConsumeIntegralInRange(0, 9) == 0 ? in_->ConsumeIntegral<int32_t>() : 0;
  const GenerateExpectation expected = Expect({arguments, count, noArray, method});

  HostValue result;
  result.Bytes().fill(in_->ConsumeIntegral<uint8_t>());
  const HostValue before = result;
  const bool ok = CallSlot<bool>(object.component, ExtenderSlot::InvokeFunction, method, &result,
                                 noArray ? nullptr : arguments.data(), count);

  // Whatever the arguments: one report at most, none without a connection, and a failure leaves
  // the result record as it was.
  const auto& reports = connection_.Reports();
  CHECK(reports.size() <= 1);
  if (!object.connected) CHECK(reports.empty());
  if (!ok) CHECK(result == before);
  switch (expected.kind) {
    case GenerateExpectation::Kind::kSilentFailure:
      CHECK(!ok && reports.empty());
      return;
    case GenerateExpectation::Kind::kReported:
      CHECK(!ok);
      CHECK(reports.empty() ? !object.connected
                            : hostsim::ToUtf8(reports[0].description) == expected.message);
      return;
    case GenerateExpectation::Kind::kPipeline:
      CheckPipeline(object, ok, result, arguments);
      return;
  }
}

// A call whose arguments are good: a PNG of a symbol that fits, or a failed build that the twin
// confirms, or a result block the host did not grant.
void Session::CheckPipeline(const Object& object, bool ok, const HostValue& result,
                            const std::vector<HostValue>& arguments) {
  const auto& reports = connection_.Reports();
  const int32_t size = arguments[2].Int32();
  if (!ok) {
    // A failed build, reported as such when there is a connection, and the same for the twin;
    // or the result's block was not to be had, which the twin never refuses.
    const std::optional<std::u16string> buildFailure = TwinBuildFailure(arguments);
    if (!reports.empty()) {
      const bool tooSmall = IsMessage(reports[0].description, facts::kTooSmall);
      CHECK(IsMessage(reports[0].description, facts::kTooLong) || tooSmall);
      CHECK(buildFailure == reports[0].description);
      if (tooSmall) CHECK(size < facts::kLargestSymbolImage);
      return;
    }
    const bool buildFailed = !object.connected && buildFailure.has_value();
    CHECK(buildFailed || !object.hasMemory || Refused());
    return;
  }
  CHECK(reports.empty());
  CHECK(object.hasMemory && result.Tag() == HostValue::kBlob && result.Length() > 33);
  const auto blockSize = memory_.SizeOf(result.Pointer());
  CHECK(blockSize.has_value() && *blockSize == result.Length());
  const auto* png = static_cast<const uint8_t*>(result.Pointer());
  CHECK(std::memcmp(png, "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) == 0);
  const uint32_t width =
      uint32_t{png[16]} << 24 | uint32_t{png[17]} << 16 | uint32_t{png[18]} << 8 | png[19];
  CHECK(std::memcmp(png + 16, png + 20, 4) == 0);
  CHECK(width >= static_cast<uint32_t>(facts::kSmallestImage) &&
        width <= static_cast<uint32_t>(size));
  if (object.fileNameWritable) {
    const std::vector<uint8_t> copy =
        ReadFile(std::filesystem::path(std::u16string_view(object.fileName)))
            .value_or(std::vector<uint8_t>{});
    CHECK(copy.size() == result.Length() && std::memcmp(copy.data(), png, copy.size()) == 0);
  }
  memory_.Discard(result.Pointer());
}

// The same call on an object that is connected, has memory that is never refused and writes no
// file: the message of a failed build, or nothing when the build succeeds.
std::optional<std::u16string> Session::TwinBuildFailure(std::vector<HostValue> arguments) {
  twinConnection_.Clear();
  const auto call = twin_.GenerateQRCode(arguments);
  if (call.ok) twinMemory_.Discard(call.result.Pointer());
  CheckHost(twinMemory_, twinConnection_);
  CHECK(twinMemory_.Outstanding() == 0);
  const auto& reports = twinConnection_.Reports();
  CHECK(call.ok == reports.empty());
  if (reports.empty()) return std::nullopt;
  return reports[0].description;
}

}  // namespace component_fuzz
