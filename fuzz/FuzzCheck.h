// The fuzzers' check: a failed condition names its file and line and aborts, which libFuzzer
// reports as a crash and keeps the input for.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz_check {

[[noreturn]] inline void Fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: %s\n", file, line, what);
  std::abort();
}

}  // namespace fuzz_check

#define CHECK(condition) \
  ((condition) ? void(0) : fuzz_check::Fail(__FILE_NAME__, __LINE__, #condition))
