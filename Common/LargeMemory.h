#pragma once

// Memory for the large working arrays of the surface algorithms (millions of samples, edges or
// triangles). Blocks of a few megabytes and more are mapped on their own and marked for transparent huge
// pages where the system offers them, so that filling a new array costs one page fault per 2 MB instead
// of one per 4 kB (on virtual machines a fault costs several microseconds); smaller blocks of a megabyte and
// more reuse the pages of freed large blocks where there are some, and come from the ordinary heap otherwise.
// Where huge pages are not available the memory is ordinary memory.

#include <cstddef>
#include <new>
#include <vector>

namespace LargeMemory
{
// Returns a block of at least `bytes` bytes aligned to 64 bytes, or null when there is no memory. The block
// is uninitialised.
void *Allocate(std::size_t bytes);
// Releases a block from Allocate (null is ignored). Usable as a VTK array's free function. Large blocks are
// kept (up to 1 GB) for the next Allocate calls, whose pages are then already in place; Trim returns them to
// the system.
void Free(void *block);
void Trim();
// Maps about `bytes` bytes for the blocks to come and makes their pages present on a thread of its own, so that
// the caller does not wait for the system to clear them when it first writes them. Worth it before work whose
// large blocks add up to a known size; Trim stops the thread and returns the memory.
void Prepare(std::size_t bytes);


// A standard allocator on Allocate and Free.
template <class T>
struct Allocator
{
  using value_type = T;
  Allocator() = default;
  template <class U>
  Allocator(const Allocator<U> &)
  {
  }
  T *allocate(std::size_t n)
  {
    void *block = n > static_cast<std::size_t>(-1) / sizeof(T) ? nullptr : Allocate(n * sizeof(T));
    if (!block)
    {
      throw std::bad_alloc();
    }
    return static_cast<T *>(block);
  }
  void deallocate(T *block, std::size_t) { Free(block); }
};
template <class T, class U>
bool operator==(const Allocator<T> &, const Allocator<U> &)
{
  return true;
}
template <class T, class U>
bool operator!=(const Allocator<T> &, const Allocator<U> &)
{
  return false;
}

// A vector whose storage comes from Allocate.
template <class T>
using Vector = std::vector<T, Allocator<T>>;
}
