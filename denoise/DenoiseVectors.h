#pragma once

// Four doubles side by side for the denoising's inner loops (GCC and Clang vector extensions): the loops built with
// CASTREL_CLONES run in AVX2 registers on processors that have them and in SSE2 pairs on others, with the same
// operations lane by lane (multiplications and additions never fused: the library is built without contraction), so
// the numbers do not depend on the processor.

#include <cstddef>
#include <new>
#include <vector>

typedef double V4 __attribute__((vector_size(32)));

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
