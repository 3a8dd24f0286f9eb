// What the add-in tests share: the module, loaded once, and a component connected to a recording
// host that checks, after every test, that no block was released twice, written past its end or
// left behind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HostSimulator.h"
#include "support/ComponentFacts.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace addin_test {

// The messages under the names every add-in test uses.
using facts::kLevelRange;
using facts::kLevelType;
using facts::kSizeRange;
using facts::kSizeType;
using facts::kTooLong;
using facts::kTooSmall;
using facts::Message;

// A name or message as the host shows it, UTF-8.
inline std::string Utf8(const char16_t* text) { return hostsim::ToUtf8(text); }

// Loaded once and, like the platform does, kept until the process ends.
inline const hostsim::Module& TheModule() {
  static const hostsim::Module& module =
      *std::make_unique<hostsim::Module>(hostsim::DefaultModulePath()).release();
  return module;
}

// Every error report as the host shows it, UTF-8.
inline std::vector<std::string> Descriptions(const hostsim::RecordingConnection& connection) {
  std::vector<std::string> texts;
  for (const auto& report : connection.Reports())
    texts.push_back(hostsim::ToUtf8(report.description));
  return texts;
}

// A path as the host passes it to the component: UTF-16.
inline std::u16string HostPath(const std::filesystem::path& path) {
#if defined(_WIN32)
  const std::wstring text = path.wstring();
  return std::u16string(text.begin(), text.end());
#else
  return hostsim::FromUtf8(path.string());
#endif
}

// A fresh directory for one test's files, removed with it. The process id keeps the builds of
// several targets, tested at once, out of each other's way.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name() + "." +
                       std::to_string(ProcessId());
    std::replace(name.begin(), name.end(), '/', '_');
    path_ = std::filesystem::temp_directory_path() / "lumvaro-addin-tests" / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  static long ProcessId() {
#if defined(_WIN32)
    return _getpid();
#else
    return getpid();
#endif
  }

  std::filesystem::path path_;
};

class HostTest : public ::testing::Test {
 protected:
  HostTest() { addin.Connect(connection, memory); }

  void TearDown() override {
    for (const auto& fault : memory.Faults()) ADD_FAILURE() << fault;
    for (const auto& fault : connection.Faults()) ADD_FAILURE() << fault;
    EXPECT_EQ(memory.Outstanding(), 0u)
        << "host blocks neither given back by the component nor handed to the host";
  }

  // The host takes a successful call's PNG out of its block.
  std::vector<uint8_t> TakePng(const hostsim::Invocation& call) {
    if (!call.ok || call.result.Tag() != hostsim::HostValue::kBlob) return {};
    return memory.TakeBytes(call.result.Pointer(), call.result.Length());
  }

  hostsim::RecordingMemory memory;
  hostsim::RecordingConnection connection;
  hostsim::Component addin{TheModule()};
};

}  // namespace addin_test
