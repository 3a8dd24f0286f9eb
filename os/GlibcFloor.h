// Included ahead of every source of the Linux modules (-include; not in the sanitizer builds,
// see CMakeLists.txt), so that each object's calls bind to symbol versions that old C libraries
// have.
#pragma once

#if defined(__x86_64__)
// glibc 2.14 gave memcpy a new version, for programs that passed it overlapping buffers. Copies
// go to memmove instead, which every glibc has had under one version: the same code as memcpy
// there, picked for the processor, where the first memcpy is a plain SSE2 copy.
__asm__(".symver memcpy,memmove@GLIBC_2.2.5");
#endif
