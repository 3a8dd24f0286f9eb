// Multi-byte values read from and written to byte buffers, at any alignment, named for the order
// of their bytes: LoadLe64 takes byte j of the buffer for bits 8j to 8j + 7 of the word, StoreBe32
// puts the word's highest byte first. Every file that reads or writes a value wider than a byte
// goes through these; none shifts bytes into place or swaps them for order by hand.
//
// Every target (x86-64 and i386, Windows and Linux) is little-endian: a little-endian load is
// one unaligned load, a big-endian one is that load and a byte swap. A second path for the other
// order would be code that no build compiles or tests, so a big-endian build stops here.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the pipeline loads and stores bytes as little-endian words");

inline uint32_t LoadLe32(const void* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

inline uint64_t LoadLe64(const void* bytes) {
  uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

inline uint32_t LoadBe32(const void* bytes) { return __builtin_bswap32(LoadLe32(bytes)); }

inline uint64_t LoadBe64(const void* bytes) { return __builtin_bswap64(LoadLe64(bytes)); }

inline void StoreLe32(void* bytes, uint32_t value) { std::memcpy(bytes, &value, sizeof value); }

inline void StoreLe64(void* bytes, uint64_t value) { std::memcpy(bytes, &value, sizeof value); }

inline void StoreBe32(void* bytes, uint32_t value) { StoreLe32(bytes, __builtin_bswap32(value)); }

inline void StoreBe64(void* bytes, uint64_t value) { StoreLe64(bytes, __builtin_bswap64(value)); }
