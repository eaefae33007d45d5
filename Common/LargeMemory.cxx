#include "LargeMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace
{
// Blocks from this size on are mapped on their own.
const std::size_t MappedFrom = std::size_t(4) << 20;
const std::size_t HugePage = std::size_t(2) << 20;
// Every block starts with this header; the caller's memory follows it.
struct alignas(64) Header
{
  void *Base;          // start of the mapping, or of the heap block
  std::size_t Mapped;  // length of the mapping; 0 for a heap block
};
}

namespace LargeMemory
{
void *Allocate(std::size_t bytes)
{
  if (bytes > static_cast<std::size_t>(-1) - sizeof(Header) - 2 * HugePage)
  {
    return nullptr;
  }
  const std::size_t total = bytes + sizeof(Header);
  if (total < MappedFrom)
  {
    void *base = std::aligned_alloc(alignof(Header), (total + alignof(Header) - 1) / alignof(Header) * alignof(Header));
    if (!base)
    {
      return nullptr;
    }
    Header *header = static_cast<Header *>(base);
    header->Base = base;
    header->Mapped = 0;
    return header + 1;
  }
  // A mapping one huge page longer than needed, trimmed so that it starts on a huge-page boundary: every
  // whole 2 MB of it can then be one huge page.
  const std::size_t length = (total + HugePage - 1) / HugePage * HugePage;
  void *mapping = mmap(nullptr, length + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED)
  {
    return nullptr;
  }
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapping);
  const std::uintptr_t aligned = (start + HugePage - 1) / HugePage * HugePage;
  if (aligned > start)
  {
    munmap(mapping, aligned - start);
  }
  const std::uintptr_t end = start + length + HugePage, alignedEnd = aligned + length;
  if (end > alignedEnd)
  {
    munmap(reinterpret_cast<void *>(alignedEnd), end - alignedEnd);
  }
  void *base = reinterpret_cast<void *>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(base, length, MADV_HUGEPAGE);  // a hint: without huge pages the memory is used as it is
#endif
  Header *header = static_cast<Header *>(base);
  header->Base = base;
  header->Mapped = length;
  return header + 1;
}

void Free(void *block)
{
  if (!block)
  {
    return;
  }
  Header *header = static_cast<Header *>(block) - 1;
  if (header->Mapped > 0)
  {
    munmap(header->Base, header->Mapped);
  }
  else
  {
    std::free(header->Base);
  }
}
}
