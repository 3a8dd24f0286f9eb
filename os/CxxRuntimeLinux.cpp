// The part of the C++ runtime that the Linux module carries itself, so that it needs no version
// of the system's libstdc++ newer than GCC 4.8's.
#include <new>

namespace std {

// GCC 12's allocators call this when asked for more elements than size_t can count; the
// runtime's own is new in GCC 11's libstdc++. bad_alloc, which bad_array_new_length derives
// from and which the module's callers catch, needs nothing newer. Hidden: the host's runtime
// never sees it.
[[noreturn]] __attribute__((visibility("hidden"))) void __throw_bad_array_new_length() {
  throw bad_alloc();
}

}  // namespace std
