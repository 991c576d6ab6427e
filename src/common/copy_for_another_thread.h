#pragma once
// Copies bytes that another thread reads next (a job's input, a stream's
// source chunk) with streaming stores. The destination is reused memory
// that is mostly out of every cache by then, and an ordinary copy reads
// each of its lines from memory before writing it: 1 MiB took 110 to
// 180 us that way here, against about 70 us with streaming stores, which
// write whole lines without reading them. The copy is not read again on
// this thread, and the thread that reads it does so at the codec's pace,
// which the prefetcher keeps ahead of. Below kStreamFrom, and on
// processors without such stores, an ordinary copy.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define SNAPFRAME_STREAMING_STORES 1
#endif

namespace snapframe {

inline constexpr std::size_t kStreamFrom = 256 * 1024;

inline void copy_for_another_thread(std::uint8_t* out, const std::uint8_t* in, std::size_t n) noexcept {
#if defined(SNAPFRAME_STREAMING_STORES)
  if (n >= kStreamFrom) {
    // Ordinarily up to the first 16-byte boundary of the destination.
    const std::size_t head = (16 - (reinterpret_cast<std::uintptr_t>(out) & 15)) & 15;
    std::memcpy(out, in, head);
    out += head;
    in += head;
    n -= head;
    for (; n >= 64; n -= 64, in += 64, out += 64) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48));
      _mm_stream_si128(reinterpret_cast<__m128i*>(out), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + 16), b);
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + 32), c);
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + 48), d);
    }
    // Streaming stores are weakly ordered: all of them before the hand-over.
    _mm_sfence();
    std::memcpy(out, in, n);
    return;
  }
#endif
  std::memcpy(out, in, n);
}

}  // namespace snapframe
