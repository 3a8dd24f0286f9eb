// The scanline bytes the deflater still needs, and the hash chains that find earlier copies in
// them: one class, so that the matcher reads the ring it owns and no pointer into it can outlive
// a move of the ring. The words place, held, copies and left unread are those of Deflater.h.
//
// Places are inserted and searched through Chains (HeldChains), the ring and chains as locals,
// valid until the next Hold.
//
// The invariant, kept by Hold and relied on by the Chains' inserts and searches:
// - the byte at place p, for valid_ <= p < end_, lives at ring_[p & (ringSize_ - 1)], and the
//   ring's first readAhead_ bytes are repeated after its end, so that a line, a match, or the
//   bytes a hash reads can be read from any place without a wrap; except in the lines left
//   unread, which hold anything;
// - end_ is a line boundary, and everything from the caller's keepFrom to end_ is held;
// - chain heads are places plus kChainBias (0: none, which lies more than a window before any
//   place), links the distance back to the previous place with the same hash, at most 0xFFFF,
//   which is more than a window; a link that a later place has overwritten lies more than a
//   window back, and a search never follows one that far;
// - a held line's copy shift, set when its run of copies is known and cleared when the line is
//   held, leads from its places to its last copy, which lies between them and any later place.
//   Only inserted places, in held lines, are looked up; a line left unread keeps whatever its
//   entry held, a line a window or more away.
// When nothing held is needed any more (far into a long run of repeated lines), the window
// starts again at the needed line, and the lines in between are never asked for.
//
// The calling order for a run of copies, which test builds check where each call binds:
// 1. LeaveUnread, for lines not held yet (Hold would write them otherwise);
// 2. Hold, through the run's last copy and kHashReadAhead past the places to be inserted;
// 3. then NoteCopies, whose last copy must be held and read, or the insertion of the places after
//    it, whose bytes and read-ahead must be held. Every insertion and search comes after the Hold
//    that makes its bytes available, through Chains taken after that Hold.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/ByteOrder.h"
#include "base/Checks.h"
#include "image/deflate/ByteRuns.h"
#include "image/deflate/Deflater.h"
#include "image/deflate/Format.h"
#include "image/deflate/ScanlineReader.h"

namespace deflater {

// Chain heads hold a place plus this, so that "none" (0) and a link cut to 0xFFFF both lead more
// than a window back: the window's bound alone ends a search.
constexpr size_t kChainBias = kWindow + 1;

// A place's link to the one before it in its chain is kept until a place a window later takes
// its entry: no search follows a link that far.
constexpr size_t kPreviousMask = kWindow - 1;

// Hashing reads this many bytes from a place (two 64-bit loads), so a place can be inserted only
// once the window holds that many bytes after it; the longest key (figures: TUNABLES.md).
constexpr size_t kHashReadAhead = 16;

// What a back-reference's length and distance codes are taken to cost in bits, without the
// distance's extra bits, when a search weighs a longer copy against a nearer one (TUNABLES.md).
constexpr int kReferenceCodeBits = 14;

// The extra bits of distance `distance` (1 to kWindow): none up to 4, then one more for each
// doubling (RFC 1951, 3.2.5).
inline int DistanceExtraBitsOf(size_t distance) {
  return distance <= 4 ? 0 : static_cast<int>(std::bit_width(distance - 1)) - 2;
}

struct Found {
  int length = 0;
  uint32_t distance = 0;
};

// The shortest match worth a back-reference for these scanlines (see MatchWindow.cpp).
int MinMatchLength(ScanlineReader& reader);

class MatchWindow {
 public:
  // The bytes the window's memory takes for these scanlines: the chain heads, the copy shifts, the
  // links and the first ring.
  static size_t MemorySize(const ScanlineReader& reader);
  // `memory`: MemorySize(reader) bytes aligned for uint32_t, the call's (CallMemory.h).
  MatchWindow(ScanlineReader& reader, DeflateEffort effort, int minLength, uint8_t* memory);

  const uint8_t* At(size_t at) const { return ring_ + (at & (ringSize_ - 1)); }

  // Makes [keepFrom, end) available, end cut to the last line.
  void Hold(size_t keepFrom, size_t end);

  // Lines [fromLine, toLine), not yet held, will never be read: Hold leaves their bytes
  // unwritten. Test builds check every match's bytes against them.
  void LeaveUnread(size_t fromLine, size_t toLine) {
    LUMVARO_CHECK(fromLine * stride_ >= end_);
    unreadFrom_ = fromLine;
    unreadTo_ = toLine;
  }

#if LUMVARO_CHECKS
  // Whether the places [begin, end) are held and read (no line in them was left unread).
  bool Holds(size_t begin, size_t end) const {
    if (begin < valid_ || end > end_) return false;
    for (size_t line = begin / stride_; line * stride_ < end; ++line) {
      if (unread_[line & copyShiftMask_] != 0) return false;
    }
    return true;
  }
  // Whether the places [begin, end) can be inserted: held and read with the bytes their hashes
  // read after them.
  bool HoldsWithReadAhead(size_t begin, size_t end) const {
    return begin >= end || Holds(begin, std::min(end - 1 + kHashReadAhead, total_));
  }
#endif

  // The line that begins at `lineStart` is repeated up to `shift` bytes after it: a search
  // that reaches one of its places tries the same place in the last copy instead, which is
  // never inserted. The window holds that last copy.
  void NoteCopies(size_t lineStart, size_t shift) {
    LUMVARO_CHECK(shift <= kWindow && Holds(lineStart + shift, lineStart + shift + stride_));
    copyShift_[(lineStart / stride_) & copyShiftMask_] = static_cast<uint32_t>(shift);
    shiftedEnd_ = lineStart + stride_;
  }

 private:
  // Puts place `at` at the head of its chain. A link is kept as the distance back to the place
  // before (with no place before, back to "none"), cut to 0xFFFF: farther ones do not matter.
  static void Link(uint32_t& head, uint16_t* previous, size_t at) {
    const size_t back = at + kChainBias - head;
    previous[at & kPreviousMask] = static_cast<uint16_t>(std::min<size_t>(back, 0xFFFF));
    head = static_cast<uint32_t>(at + kChainBias);
  }

  // The first kHashReadAhead bytes of a place, as two words.
  struct Key {
    uint64_t low;
    uint64_t high;
  };
  static uint64_t LoadWord(const uint8_t* bytes) { return LoadLe64(bytes); }
  static Key LoadKey(const uint8_t* bytes) { return {LoadLe64(bytes), LoadLe64(bytes + 8)}; }

  // Fibonacci hashing: each word times an odd constant (2^64 / golden ratio for the first), whose
  // top bits spread keys that differ in any byte. A key of eight bytes or fewer hashes as its
  // first word alone.
  static constexpr uint64_t kFibonacciMultiplier = 0x9E3779B97F4A7C15u;
  static constexpr uint64_t kSecondMultiplier = 0xC2B2AE3D27D4EB4Fu;
  static uint64_t Mix(Key key, Key mask) {
    return (key.low & mask.low) * kFibonacciMultiplier ^ (key.high & mask.high) * kSecondMultiplier;
  }

 public:
  // The ring and the chains as locals, for loops that insert and search many places: members
  // would be reloaded after every store. Valid until the window's next Hold.
  struct Chains {
    const uint8_t* ring;
    size_t ringMask;
    Key mask;
    int shift;
    uint32_t* head;
    uint16_t* previous;
    size_t total;
    size_t valid;
    size_t stride;
    const uint32_t* copyShift;
    size_t copyShiftMask;
    size_t shiftedEnd;
    int minLength;
    int searchDepth;
    int searchEnough;
#if LUMVARO_CHECKS
    const MatchWindow* window;
#endif

    const uint8_t* At(size_t at) const { return ring + (at & ringMask); }

    // The end of the places whose keys lie whole in the image (kHashReadAhead bytes from them).
    size_t WholeKeysEnd() const { return total >= kHashReadAhead ? total - kHashReadAhead + 1 : 0; }

    // Inserts `at`, whose key the ring holds whole.
    void Insert(size_t at) const { Link(head[Mix(LoadKey(At(at)), mask) >> shift], previous, at); }

    // The key of place `at`, short for one of the image's last places.
    Key KeyAt(size_t at) const {
      return at + kHashReadAhead <= total ? LoadKey(At(at)) : TailKey(At(at), total - at);
    }

    // Inserts `at`, one of the image's last places, whose key may be short.
    void InsertNearEnd(size_t at) const {
      if (at + kMinMatch > total) return;
      Link(head[Mix(KeyAt(at), mask) >> shift], previous, at);
    }

    // Inserts the places [begin, end), oldest first; the window holds their bytes and
    // kHashReadAhead past them (or to the end).
    void Insert(size_t begin, size_t end) const {
      LUMVARO_CHECK(window->HoldsWithReadAhead(begin, end));
      const size_t fullEnd = std::min(end, WholeKeysEnd());
      size_t at = begin;
      for (; at < fullEnd; ++at) Insert(at);
      for (; at < end; ++at) InsertNearEnd(at);
    }

    // Inserts, oldest first, the searched places in [begin, end), which the window holds with
    // kHashReadAhead past them (or to the end); `next` is the reader's table of searched places
    // (ScanlineReader::NextSearchedTable).
    void InsertSearched(size_t begin, size_t end, const uint32_t* next) const {
      LUMVARO_CHECK(window->HoldsWithReadAhead(begin, end));
      const size_t fullEnd = std::min(end, WholeKeysEnd());
      size_t lineStart = begin - begin % stride;
      size_t offset = next[begin - lineStart];
      // The searched place after the one at `offset` (or, at the stride, the line's first).
      const auto advance = [&] {
        if (offset == stride) {
          lineStart += stride;
          offset = next[0];
        }
        return lineStart + offset;
      };
      size_t at = advance();
      for (; at < fullEnd; offset = next[offset + 1], at = advance()) Insert(at);
      // The image's last places, whose keys are short, one at a time.
      for (; at < end; offset = next[offset + 1], at = advance()) InsertNearEnd(at);
    }

    // Inserts `at`, whose key the ring holds whole, and returns its chain's head before it: a
    // place plus kChainBias, or a value that lies more than a window back (see InReach).
    uint32_t InsertAndHead(size_t at) const {
      uint32_t& chainHead = head[Mix(LoadKey(At(at)), mask) >> shift];
      const uint32_t stored = chainHead;
      Link(chainHead, previous, at);
      return stored;
    }
    // Whether a chain head read at `at` leads to a place a search reaches.
    static bool InReach(size_t at, uint32_t stored) {
      return at - (size_t{stored} - kChainBias) <= kWindow;  // wraps for "none": too far
    }

    // Inserts `at` (as Insert does) and returns the longest earlier copy of the
    // bytes there that is longer than `longerThan` and ends no later than `end`. The window holds
    // the last kWindow bytes before `at` and everything up to `end`. `nearFirst`: the place just
    // before is tried ahead of the chain. kEightOrMore: the window's shortest match is eight bytes
    // or more, so a search compares whole words from its first candidate on. kWeighDistance: a
    // farther copy is taken only where it covers more bytes for each bit (the greedy parser's
    // searches, which take what they find).
    template <bool kEightOrMore = false, bool kWeighDistance = false>
    Found InsertAndFind(size_t at, size_t end, int longerThan, bool nearFirst) const {
      LUMVARO_CHECK(end <= window->end_ && window->HoldsWithReadAhead(at, at + 1));
      if (at + kMinMatch > total) return {};
      uint32_t& chainHead = head[Mix(KeyAt(at), mask) >> shift];
      const uint32_t stored = chainHead;
      Link(chainHead, previous, at);
      return Find<kEightOrMore, kWeighDistance>(at, stored, end, longerThan, nearFirst);
    }

    // The longest earlier copy of the bytes at `at`, whose chain head before it was `stored`,
    // that is longer than `longerThan` and ends no later than `end` (as InsertAndFind returns).
    // Forced inline into the parsers' loops, where the chains stay in registers: out of line it
    // costs W4 4.2 %, W3 2.7 %, W2 1.9 % and W1 1.9 % more instructions a call.
    template <bool kEightOrMore = false, bool kWeighDistance = false>
    [[gnu::always_inline]] Found Find(size_t at, uint32_t stored, size_t end, int longerThan,
                                      bool nearFirst) const {
      LUMVARO_CHECK(end <= window->end_ && window->HoldsWithReadAhead(at, at + 1));
      const size_t limit = std::min<size_t>(kMaxMatch, end - at);
      Found best{std::max(minLength - 1, longerThan), 0};
      if (limit <= static_cast<size_t>(best.length)) return {};
      LUMVARO_CHECK(!kEightOrMore || best.length >= 7);
      const uint8_t* here = At(at);
      // Tries an earlier place; true when its match is long enough to end the search. A longer
      // match than the best agrees with `here` up to and including byte best.length: the eight
      // bytes ending there turn most candidates away in one comparison.
      const auto enough = [&](size_t candidate) {
        const uint8_t* there = At(candidate);
        if (kEightOrMore || best.length >= 7) {
          if (LoadWord(there + best.length - 7) != LoadWord(here + best.length - 7)) return false;
        } else if (there[best.length] != here[best.length] || there[0] != here[0]) {
          return false;
        }
        const int length = static_cast<int>(EqualPrefix(there, here, limit));
        LUMVARO_CHECK(window->Holds(candidate, candidate + std::min<size_t>(limit, length + 1)));
        if (length <= best.length) return false;
        // kWeighDistance: a farther copy's distance takes more extra bits, so it must cover more
        // bytes for each bit than the nearer one found before.
        if (kWeighDistance && best.distance != 0 &&
            (kReferenceCodeBits + DistanceExtraBitsOf(at - candidate)) * best.length >
                (kReferenceCodeBits + DistanceExtraBitsOf(best.distance)) * length) {
          return false;
        }
        best = {length, static_cast<uint32_t>(at - candidate)};
        return length >= searchEnough || static_cast<size_t>(length) == limit;
      };
      // Where few places are searched, a run of one byte value seldom has a searched place in
      // it to be found from: the byte before stands for it.
      if (nearFirst && at >= valid + 1 && enough(at - 1)) return best;

      // Followed in a full word: a link back past "none" wraps far out of reach all the same. The
      // reach is tested on the candidate, not through InReach: g++ 12 then keeps the loop tight
      // (W4 measured 2 % fewer instructions).
      size_t link = stored;
      for (int depth = searchDepth; depth > 0; --depth) {
        const size_t candidate = link - kChainBias;
        if (at - candidate > kWindow) break;
        // The same bytes in the line's last copy are nearer, and go on into the next line. Only
        // lines before shiftedEnd have one.
        size_t tried = candidate;
        if (candidate < shiftedEnd) {
          const size_t copy = candidate + copyShift[(candidate / stride) & copyShiftMask];
          if (copy < at) tried = copy;
        }
        if (enough(tried)) break;
        link -= previous[candidate & kPreviousMask];
      }
      return best.distance != 0 ? best : Found{};
    }
  };
  Chains HeldChains() {
    return {
      ring_, ringSize_ - 1, keyMask_, 64 - hashBits_, head_, previous_, total_, valid_, stride_,
          copyShift_, copyShiftMask_, shiftedEnd_, minLength_, effort_.searchDepth,
          effort_.searchEnough
#if LUMVARO_CHECKS
          ,
          this
#endif
    };
  }

 private:
  // The `count` bytes (fewer than kHashReadAhead) from `bytes` to the end, as a hash key.
  static Key TailKey(const uint8_t* bytes, size_t count) {
    Key key{0, 0};
    for (size_t i = 0; i < count && i < 8; ++i) key.low |= uint64_t{bytes[i]} << (8 * i);
    for (size_t i = 8; i < count; ++i) key.high |= uint64_t{bytes[i]} << (8 * (i - 8));
    return key;
  }

  // A ring of at least `span` bytes that keeps [keepFrom, end_).
  void Grow(size_t keepFrom, size_t span);
  // Asks for the line at end_ and writes it to the ring.
  void AppendLine();
#if LUMVARO_CHECKS
  // Lines [fromLine, toLine), passed over as left unread, for Holds.
  void PassUnread(size_t fromLine, size_t toLine);
#endif
  // Writes the bytes of places [at, at + count) and their repetition past the ring's end.
  void Put(size_t at, const uint8_t* bytes, size_t count);

  // The window's memory is a part of the call's block (CallMemory.h): the chain heads, the copy
  // shifts, the links and the first ring. Only a ring longer than the first is apart.
  std::unique_ptr<uint8_t[]> grownRing_;

  // The bytes.
  ScanlineReader& reader_;
  size_t total_;      // scanline bytes in all
  size_t readAhead_;  // bytes readable past any place
  size_t firstRingSize_;
  uint8_t* firstRing_ = nullptr;  // in the call's block
  uint8_t* ring_ = nullptr;       // the first ring or grownRing_
  size_t ringSize_ = 0;           // a power of two
  size_t end_ = 0;                // the end of the lines asked for, a line boundary
  size_t valid_ = 0;              // the first place whose byte is still in the ring
  size_t unreadFrom_ = 0;         // the lines LeaveUnread named
  size_t unreadTo_ = 0;

  // The chains.
  DeflateEffort effort_;
  int minLength_;
  // The first minLength bytes of a key (kHashReadAhead at most): places that share fewer cannot
  // match, so the rest of the key is left out of the hash.
  Key keyMask_;
  int hashBits_;
  uint32_t* head_ = nullptr;      // 2^hashBits_ heads, in memory_
  uint16_t* previous_ = nullptr;  // a link by place, kWindow of them at most, in memory_
  // For each line a search can reach, how far after it its last copy begins (0: none).
  size_t stride_;
  size_t copyShiftMask_;
  uint32_t* copyShift_ = nullptr;  // copyShiftMask_ + 1 shifts, in memory_
  size_t shiftedEnd_ = 0;          // the end of the last line given a copy shift
#if LUMVARO_CHECKS
  std::vector<uint8_t> unread_;  // per line, as copyShift_: 1 where left unread
#endif
};

}  // namespace deflater
