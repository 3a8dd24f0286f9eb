// Invariant checks inside the pipeline. Test builds (LUMVARO_CHECKS) stop the process at the
// first broken invariant, naming it; shipped builds compile them away, condition and all.
#pragma once

#if LUMVARO_CHECKS
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void LumvaroCheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}
#define LUMVARO_CHECK(condition) \
  ((condition) ? void(0) : LumvaroCheckFailed(#condition, __FILE__, __LINE__))
#else
#define LUMVARO_CHECK(condition) void(0)
#endif
