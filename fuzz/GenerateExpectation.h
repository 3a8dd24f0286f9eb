// What a GenerateQRCode call must do, worked out from its arguments alone, before it is made and
// apart from the checks: fail silently, fail with a given message, or leave it to the pipeline
// (whose "too long" and "too small" for UTF-16 texts depend on the UTF-8 length and the version).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "HostSimulator.h"
#include "support/ComponentFacts.h"

namespace component_fuzz {

struct GenerateCall {
  std::span<const hostsim::HostValue> arguments;  // at least three, whatever `count` says
  int32_t count;
  bool noArray;  // the argument pointer is null
  int32_t method;
};

struct GenerateExpectation {
  enum class Kind {
    kSilentFailure,  // fails, reports nothing
    kReported,       // fails, reports `message` when connected
    kPipeline,       // the arguments are good: the pipeline decides
  };
  Kind kind;
  const char* message = nullptr;  // English: the fuzzer runs in the C locale
};

inline bool IsInteger(const hostsim::HostValue& value) {
  return value.Tag() == hostsim::HostValue::kInt32 || value.Tag() == hostsim::HostValue::kInt16;
}

inline GenerateExpectation Expect(const GenerateCall& call) {
  using hostsim::HostValue;
  using Kind = GenerateExpectation::Kind;
  const GenerateExpectation silent{Kind::kSilentFailure};
  auto reported = [](const facts::Message& message) {
    return GenerateExpectation{Kind::kReported, message.english};
  };
  if (call.method != 0 || call.noArray || call.count < 3) return silent;
  const HostValue& text = call.arguments[0];
  const HostValue& level = call.arguments[1];
  const HostValue& size = call.arguments[2];

  // The text, then the level, then the size.
  size_t bytes = 0;
  if (text.Pointer() == nullptr ||
      (text.Tag() != HostValue::kText && text.Tag() != HostValue::kNarrowText)) {
    return silent;
  }
  if (text.Tag() == HostValue::kNarrowText) {
    const std::string_view bits(static_cast<const char*>(text.Pointer()));
    if (bits.size() % 8 != 0 || bits.find_first_not_of("01") != std::string_view::npos) {
      return silent;
    }
    bytes = bits.size() / 8;
  }
  if (!IsInteger(level)) return reported(facts::kLevelType);
  if (level.Int32() < 0 || level.Int32() >= facts::kLevels) return reported(facts::kLevelRange);
  if (!IsInteger(size)) return reported(facts::kSizeType);
  if (size.Int32() <= 0) return reported(facts::kSizeRange);

  // What the pipeline's outcome is sure to be without encoding.
  const size_t mostBytes = facts::kMostBytes[static_cast<size_t>(level.Int32())];
  if (text.Tag() == HostValue::kNarrowText) {
    if (bytes > mostBytes) return reported(facts::kTooLong);
    if (size.Int32() < facts::kSmallestImage) return reported(facts::kTooSmall);
  } else if (std::u16string_view(static_cast<const char16_t*>(text.Pointer())).size() > mostBytes) {
    // Every UTF-16 unit is at least one UTF-8 byte.
    return reported(facts::kTooLong);
  }
  return {Kind::kPipeline};
}

}  // namespace component_fuzz
