// What the lumvaro-qr tests share: a scratch folder that is the tool's working folder, and calls
// of the tool in it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolRun.h"
#include "addin/AddinTest.h"

namespace cli_test {

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class CliTest : public ::testing::Test {
 protected:
  ToolRun Run(std::vector<std::string> args, std::string input = {}) const {
    return RunTool({std::move(args), std::move(input), directory.Path()});
  }

  // The PNG the tool writes to standard output for these arguments, which must succeed.
  std::vector<uint8_t> PngOnStandardOutput(std::vector<std::string> args,
                                           std::string input = {}) const {
    args.insert(args.begin(), {"--out", "-"});
    const ToolRun run = Run(std::move(args), std::move(input));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.OutBytes();
  }

  const addin_test::ScratchDirectory directory;
};

}  // namespace cli_test
