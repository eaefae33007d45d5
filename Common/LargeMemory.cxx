#include "LargeMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Blocks from this size on are mapped on their own.
const std::size_t MappedFrom = std::size_t(4) << 20;
const std::size_t HugePage = std::size_t(2) << 20;
const std::size_t Page = 4096;
// Smaller blocks from this size on take pages of a kept mapping when there is one (pages already in place), else
// come from the heap.
const std::size_t KeptFrom = std::size_t(1) << 20;
// Freed mappings kept for reuse (their pages are already there: no faults and no clearing when used again),
// up to this many bytes.
const std::size_t CacheLimit = std::size_t(1) << 30;
struct Mapping
{
  void *Base;
  std::size_t Length;
};
struct Pool
{
  std::mutex Lock;
  std::vector<Mapping> Kept;
  std::size_t Bytes = 0;
  // The thread filling the pages of a prepared mapping, and the flag that stops it.
  std::thread Filler;
  std::atomic<bool> StopFilling{ false };
};
// Never destroyed: blocks may be freed while the program ends.
Pool &KeptMappings()
{
  static Pool *pool = new Pool;
  return *pool;
}

// The smallest kept mapping of at least `length` bytes (whole pages), or null. What the mapping has beyond the
// block stays kept; a rest too small for another block from kept mappings goes with the block, whose length
// grows to match.
void *TakeKept(std::size_t &length)
{
  Pool &pool = KeptMappings();
  std::lock_guard<std::mutex> lock(pool.Lock);
  auto best = pool.Kept.end();
  for (auto m = pool.Kept.begin(); m != pool.Kept.end(); ++m)
  {
    if (m->Length >= length && (best == pool.Kept.end() || m->Length < best->Length))
    {
      best = m;
    }
  }
  if (best == pool.Kept.end())
  {
    return nullptr;
  }
  void *base = best->Base;
  if (best->Length - length >= KeptFrom)
  {
    best->Base = static_cast<char *>(best->Base) + length;
    best->Length -= length;
  }
  else
  {
    length = best->Length;
    pool.Kept.erase(best);
  }
  pool.Bytes -= length;
  return base;
}

// A new mapping of `length` bytes (whole huge pages) that starts on a huge-page boundary, marked for huge pages;
// null when there is no memory.
void *MapHugePages(std::size_t length)
{
  // A mapping one huge page longer than needed, trimmed so that it starts on a huge-page boundary: every
  // whole 2 MB of it can then be one huge page.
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
  return base;
}

// Stops and joins the thread filling a prepared mapping (under the pool's lock or before the mapping goes).
void StopFiller(Pool &pool)
{
  if (pool.Filler.joinable())
  {
    pool.StopFilling = true;
    pool.Filler.join();
    pool.StopFilling = false;
  }
}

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
  // Whole pages of a kept mapping (already in place), else a new mapping of whole huge pages.
  std::size_t length = (total + Page - 1) / Page * Page;
  void *base = total >= KeptFrom ? TakeKept(length) : nullptr;
  if (!base && total < MappedFrom)
  {
    void *heap = std::aligned_alloc(alignof(Header), (total + alignof(Header) - 1) / alignof(Header) * alignof(Header));
    if (!heap)
    {
      return nullptr;
    }
    Header *header = static_cast<Header *>(heap);
    header->Base = heap;
    header->Mapped = 0;
    return header + 1;
  }
  if (!base)
  {
    length = (total + HugePage - 1) / HugePage * HugePage;
    base = MapHugePages(length);
    if (!base)
    {
      return nullptr;
    }
  }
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
    Pool &pool = KeptMappings();
    std::lock_guard<std::mutex> lock(pool.Lock);
    if (pool.Bytes + header->Mapped <= CacheLimit)
    {
      // Kept whole with the kept mappings right before and after it (parts of one mapping cut for smaller
      // blocks join again), so that a larger block can come from them later.
      Mapping freed{ header->Base, header->Mapped };
      pool.Bytes += freed.Length;
      for (auto m = pool.Kept.begin(); m != pool.Kept.end();)
      {
        if (static_cast<char *>(m->Base) + m->Length == freed.Base)
        {
          freed.Base = m->Base;
          freed.Length += m->Length;
          m = pool.Kept.erase(m);
        }
        else if (static_cast<char *>(freed.Base) + freed.Length == m->Base)
        {
          freed.Length += m->Length;
          m = pool.Kept.erase(m);
        }
        else
        {
          ++m;
        }
      }
      pool.Kept.push_back(freed);
    }
    else
    {
      munmap(header->Base, header->Mapped);
    }
  }
  else
  {
    std::free(header->Base);
  }
}

void Prepare(std::size_t bytes)
{
  const std::size_t length = (bytes + HugePage - 1) / HugePage * HugePage;
  Pool &pool = KeptMappings();
  std::lock_guard<std::mutex> lock(pool.Lock);
  StopFiller(pool);
  if (length < MappedFrom || pool.Bytes + length > CacheLimit)
  {
    return;
  }
  void *base = MapHugePages(length);
  if (!base)
  {
    return;
  }
  pool.Kept.push_back(Mapping{ base, length });
  pool.Bytes += length;
#ifdef MADV_POPULATE_WRITE
  // The pages are made present huge page by huge page from the start, where blocks are taken first. Making a
  // page present leaves what it holds as it is: a block already taken and written is not disturbed. Without this
  // request, or without a thread, the pages are made when first written.
  try
  {
    pool.Filler = std::thread([base, length, &pool]() {
      for (std::size_t done = 0; done < length && !pool.StopFilling; done += HugePage)
      {
        if (madvise(static_cast<char *>(base) + done, HugePage, MADV_POPULATE_WRITE) != 0)
        {
          break;
        }
      }
    });
  }
  catch (const std::exception &)
  {
  }
#endif
}

void Trim()
{
  Pool &pool = KeptMappings();
  std::lock_guard<std::mutex> lock(pool.Lock);
  StopFiller(pool);
  for (const Mapping &m : pool.Kept)
  {
    munmap(m.Base, m.Length);
  }
  pool.Kept.clear();
  pool.Bytes = 0;
}

}
