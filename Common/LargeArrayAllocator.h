#ifndef LargeArrayAllocator_h
#define LargeArrayAllocator_h

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// A std::allocator replacement for the clustering's large per-item and per-edge arrays. Blocks
// of at least LargeBlockBytes are aligned on 2 MiB and, on Linux, marked for transparent huge
// pages: the first touch of such an array then costs one fault per 2 MiB instead of one per
// 4 KiB page, which on virtual machines is most of the time spent building the arrays. Smaller
// blocks come from malloc. Memory contents are as with std::allocator (nothing is initialised
// here; std::vector initialises its elements).
template <class T>
class LargeArrayAllocator
{
public:
  using value_type = T;
  static constexpr std::size_t HugePageBytes = std::size_t(2) << 20;
  static constexpr std::size_t LargeBlockBytes = std::size_t(1) << 20;

  LargeArrayAllocator() noexcept = default;
  template <class U>
  LargeArrayAllocator(const LargeArrayAllocator<U> &) noexcept
  {
  }

  T *allocate(std::size_t n)
  {
    if (n > (static_cast<std::size_t>(-1) - HugePageBytes) / sizeof(T))
    {
      throw std::bad_alloc();
    }
    const std::size_t bytes = n * sizeof(T);
    void *block = nullptr;
    if (bytes >= LargeBlockBytes)
    {
      const std::size_t rounded = (bytes + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
      block = std::aligned_alloc(HugePageBytes, rounded);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
      if (block)
      {
        madvise(block, rounded, MADV_HUGEPAGE); // a refusal only costs speed
      }
#endif
    }
    else
    {
      block = std::malloc(bytes > 0 ? bytes : 1);
    }
    if (!block)
    {
      throw std::bad_alloc();
    }
    return static_cast<T *>(block);
  }
  void deallocate(T *block, std::size_t) noexcept { std::free(block); }

  template <class U>
  bool operator==(const LargeArrayAllocator<U> &) const noexcept
  {
    return true;
  }
  template <class U>
  bool operator!=(const LargeArrayAllocator<U> &) const noexcept
  {
    return false;
  }
};

#endif
