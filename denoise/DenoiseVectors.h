#pragma once

// Four doubles side by side for the denoising's inner loops (GCC and Clang vector extensions): the loops built with
// CASTREL_CLONES run in AVX2 registers on processors that have them and in SSE2 pairs on others, with the same
// operations lane by lane (multiplications and additions never fused: the library is built without contraction), so
// the numbers do not depend on the processor.

#include <cstddef>
#include <new>
#include <vector>

typedef double V4 __attribute__((vector_size(32)));
typedef long long V4Integers __attribute__((vector_size(32)));

#if defined(__GNUC__) && !defined(__clang__)
// Four-lane values pass only between functions of the denoise library, all built alike, so the note that their
// passing differs between builds with and without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define CASTREL_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define CASTREL_CLONES
#endif
#define CASTREL_INLINE inline __attribute__((always_inline))

// Storage on 64-byte boundaries: the vector type's own alignment is that of the build's baseline (16 bytes), the
// AVX2 loops read whole 32-byte values.
template <typename T>
struct AlignedAllocator
{
  using value_type = T;
  AlignedAllocator() = default;
  template <typename U>
  AlignedAllocator(const AlignedAllocator<U> &)
  {
  }
  T *allocate(std::size_t count) { return static_cast<T *>(::operator new(count * sizeof(T), std::align_val_t(64))); }
  void deallocate(T *memory, std::size_t) { ::operator delete(memory, std::align_val_t(64)); }
  template <typename U>
  bool operator==(const AlignedAllocator<U> &) const
  {
    return true;
  }
  template <typename U>
  bool operator!=(const AlignedAllocator<U> &) const
  {
    return false;
  }
};

using V4List = std::vector<V4, AlignedAllocator<V4>>;

// e^x lane by lane for x <= 0 (a NaN stays NaN; below -745.2 the result is 0), within 2 units in the last place of
// the exact value: x = k ln 2 + r with |r| <= ln(2) / 2 (ln 2 in two parts, so that k ln2_hi is exact), e^r by its
// Taylor polynomial to degree 13 (remainder below 1e-17 relative), times 2^k in two exact steps (so that results
// below the smallest normal number round once, as they should).
CASTREL_INLINE V4 NegativeExp(V4 x)
{
  const V4 lowest = {-746.0, -746.0, -746.0, -746.0};
  const V4 zero = {0.0, 0.0, 0.0, 0.0};
  const V4 clamped = x < lowest ? lowest : x;
  const double shifter = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer
  const V4 k = (clamped * 1.4426950408889634 + shifter) - shifter;
  const V4 r = (clamped - k * 6.93147180369123816490e-01) - k * 1.90821492927058770002e-10;
  // The polynomial by Estrin's scheme (pairs of terms, then pairs of pairs), whose chains of dependent operations are
  // a third as long as Horner's.
  const V4 r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
  const V4 p01 = 1.0 + r, p23 = 0.5 + r * (1.0 / 6.0), p45 = (1.0 / 24.0) + r * (1.0 / 120.0),
           p67 = (1.0 / 720.0) + r * (1.0 / 5040.0), p89 = (1.0 / 40320.0) + r * (1.0 / 362880.0),
           p1011 = (1.0 / 3628800.0) + r * (1.0 / 39916800.0), p1213 = (1.0 / 479001600.0) + r * (1.0 / 6227020800.0);
  const V4 q0 = p01 + r2 * p23, q1 = p45 + r2 * p67, q2 = p89 + r2 * p1011;
  const V4 p = (q0 + r4 * q1) + r8 * (q2 + r4 * p1213);
  const V4Integers whole = __builtin_convertvector(k, V4Integers);
  const V4Integers half = whole >> 1;
  const V4 first = (V4)((half + 1023) << 52);
  const V4 second = (V4)((whole - half + 1023) << 52);
  const V4 result = (p * first) * second;
  return x < -745.2 ? zero : result;
}
