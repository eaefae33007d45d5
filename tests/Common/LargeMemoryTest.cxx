#include "LargeMemory.h"

#include <gtest/gtest.h>

#include <vtkIdTypeArray.h>
#include <vtkSmartPointer.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
// Fills a block with one value; its first and last bytes must hold it.
void ExpectFilled(unsigned char *block, std::size_t bytes, unsigned char value)
{
  ASSERT_NE(block, nullptr);
  std::memset(block, value, bytes);
  EXPECT_EQ(block[0], value);
  EXPECT_EQ(block[bytes - 1], value);
}
}

TEST(LargeMemory, BlocksOnBothSidesOfTheMappingSizeHoldTheirBytes)
{
  // Sizes around the point where blocks are mapped on their own; every byte is written and read back, and
  // neighbouring blocks must not overlap.
  const std::size_t sizes[] = { 0, 1, 63, 4096, (std::size_t(4) << 20) - 128, std::size_t(4) << 20,
    (std::size_t(6) << 20) + 7, std::size_t(40) << 20 };
  for (std::size_t bytes : sizes)
  {
    SCOPED_TRACE(bytes);
    unsigned char *a = static_cast<unsigned char *>(LargeMemory::Allocate(bytes));
    unsigned char *b = static_cast<unsigned char *>(LargeMemory::Allocate(bytes));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 64, 0u);
    std::memset(a, 0x5a, bytes);
    std::memset(b, 0xa5, bytes);
    for (std::size_t i = 0; i < bytes; i += 4093)
    {
      ASSERT_EQ(a[i], 0x5a);
      ASSERT_EQ(b[i], 0xa5);
    }
    if (bytes > 0)
    {
      EXPECT_EQ(a[bytes - 1], 0x5a);
      EXPECT_EQ(b[bytes - 1], 0xa5);
    }
    LargeMemory::Free(a);
    LargeMemory::Free(b);
  }
  LargeMemory::Free(nullptr);
  EXPECT_EQ(LargeMemory::Allocate(static_cast<std::size_t>(-1) - 16), nullptr);

  // Freed large blocks are kept and handed out again: a kept block serves a smaller request, two live
  // blocks are never the same, and after Trim new blocks are mapped.
  const std::size_t big = std::size_t(24) << 20;
  void *first = LargeMemory::Allocate(big);
  ASSERT_NE(first, nullptr);
  LargeMemory::Free(first);
  unsigned char *again = static_cast<unsigned char *>(LargeMemory::Allocate(big - 4096));
  unsigned char *other = static_cast<unsigned char *>(LargeMemory::Allocate(big - 4096));
  ASSERT_NE(again, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(again, other);
  std::memset(again, 1, big - 4096);
  std::memset(other, 2, big - 4096);
  EXPECT_EQ(again[big - 4097], 1);
  LargeMemory::Free(again);
  LargeMemory::Free(other);
  LargeMemory::Trim();
  unsigned char *fresh = static_cast<unsigned char *>(LargeMemory::Allocate(big));
  ExpectFilled(fresh, big, 3);
  LargeMemory::Free(fresh);
  LargeMemory::Trim();
}

TEST(LargeMemory, KeptBlocksAreCutForSmallerOnesAndJoinAgain)
{
  // A freed 48 MB block serves a 10 MB, a 20 MB and a 1.5 MB block (below the size mapped on its own) from
  // its own pages (no new memory, no overlap); freed, the parts are one block again that serves 48 MB from
  // the same place.
  LargeMemory::Trim();
  const std::size_t big = std::size_t(48) << 20, small = std::size_t(10) << 20, middle = std::size_t(20) << 20,
                    tiny = std::size_t(3) << 19;
  unsigned char *whole = static_cast<unsigned char *>(LargeMemory::Allocate(big));
  ASSERT_NE(whole, nullptr);
  LargeMemory::Free(whole);
  unsigned char *a = static_cast<unsigned char *>(LargeMemory::Allocate(small));
  unsigned char *b = static_cast<unsigned char *>(LargeMemory::Allocate(middle));
  ASSERT_NE(a, nullptr);
  unsigned char *c = static_cast<unsigned char *>(LargeMemory::Allocate(tiny));
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  const auto inside = [&](unsigned char *block, std::size_t bytes) {
    return block >= whole - 64 && block + bytes <= whole + big + (std::size_t(2) << 20);
  };
  EXPECT_TRUE(inside(a, small));
  EXPECT_TRUE(inside(b, middle));
  EXPECT_TRUE(inside(c, tiny));
  EXPECT_TRUE(a + small <= b || b + middle <= a);
  EXPECT_TRUE(c + tiny <= a || a + small <= c);
  EXPECT_TRUE(c + tiny <= b || b + middle <= c);
  ExpectFilled(a, small, 1);
  ExpectFilled(b, middle, 2);
  ExpectFilled(c, tiny, 4);
  EXPECT_EQ(a[small - 1], 1);
  EXPECT_EQ(b[middle - 1], 2);
  LargeMemory::Free(c);
  LargeMemory::Free(b);
  LargeMemory::Free(a);
  unsigned char *again = static_cast<unsigned char *>(LargeMemory::Allocate(big));
  EXPECT_EQ(again, whole);
  ExpectFilled(again, big, 3);
  LargeMemory::Free(again);
  LargeMemory::Trim();
}

TEST(LargeMemory, PreparedPagesServeBlocksAndAreMadePresentWithoutDisturbingThem)
{
  LargeMemory::Trim();
  const std::size_t prepared = std::size_t(64) << 20, first = std::size_t(20) << 20, second = std::size_t(10) << 20,
                    third = std::size_t(24) << 20;
  LargeMemory::Prepare(prepared);
  // Taken and written while the pages are being made present: what is written stays.
  unsigned char *a = static_cast<unsigned char *>(LargeMemory::Allocate(first));
  unsigned char *b = static_cast<unsigned char *>(LargeMemory::Allocate(second));
  unsigned char *c = static_cast<unsigned char *>(LargeMemory::Allocate(third));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  ExpectFilled(a, first, 0x11);
  ExpectFilled(b, second, 0x22);
  // All three come from the prepared mapping.
  unsigned char *low = std::min({ a, b, c }), *high = std::max({ a + first, b + second, c + third });
  EXPECT_LE(static_cast<std::size_t>(high - low), prepared);

  // The pages of the block nobody wrote become present (where the system can make pages present on request).
  void *probe = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(probe, MAP_FAILED);
  const bool canPopulate = madvise(probe, 4096, MADV_POPULATE_WRITE) == 0;
  munmap(probe, 4096);
  if (canPopulate)
  {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    unsigned char *start = reinterpret_cast<unsigned char *>(reinterpret_cast<std::uintptr_t>(c) / page * page);
    const std::size_t pages = (c + third - start + page - 1) / page;
    std::vector<unsigned char> present(pages);
    auto allPresent = [&]() {
      if (mincore(start, pages * page, present.data()) != 0)
      {
        return false;
      }
      for (unsigned char p : present)
      {
        if (!(p & 1))
        {
          return false;
        }
      }
      return true;
    };
    // A wait, not a measure: the pages are made on another thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!allPresent() && std::chrono::steady_clock::now() < deadline)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(allPresent());
  }
  for (std::size_t i = 0; i < first; i += 4093)
  {
    ASSERT_EQ(a[i], 0x11);
  }
  for (std::size_t i = 0; i < second; i += 4093)
  {
    ASSERT_EQ(b[i], 0x22);
  }
  EXPECT_EQ(c[third - 1], 0);
  LargeMemory::Free(a);
  LargeMemory::Free(b);
  LargeMemory::Free(c);
  LargeMemory::Trim();

  // Trimmed while the pages are still being made: the work stops, and blocks are mapped as before.
  LargeMemory::Prepare(std::size_t(512) << 20);
  LargeMemory::Trim();
  unsigned char *fresh = static_cast<unsigned char *>(LargeMemory::Allocate(first));
  ExpectFilled(fresh, first, 0x33);
  LargeMemory::Free(fresh);
  LargeMemory::Trim();
}

TEST(LargeMemory, VectorsAndVtkArraysKeepTheirValuesWhenTheyGrow)
{
  LargeMemory::Vector<long long> values;
  for (long long i = 0; i < 3000000; i++)  // past the mapping size, through several moves
  {
    values.push_back(i * 7);
  }
  for (long long i = 0; i < 3000000; i += 99991)
  {
    ASSERT_EQ(values[i], i * 7);
  }
  EXPECT_THROW(LargeMemory::Allocator<double>().allocate(static_cast<std::size_t>(-1) / 4), std::bad_alloc);

  // A VTK array on a large block: growing it moves the values to VTK's own storage and frees the block.
  auto array = vtkSmartPointer<vtkIdTypeArray>::New();
  const vtkIdType n = 1 << 20;
  vtkIdType *block = static_cast<vtkIdType *>(LargeMemory::Allocate(sizeof(vtkIdType) * n));
  ASSERT_NE(block, nullptr);
  for (vtkIdType i = 0; i < n; i++)
  {
    block[i] = 3 * i;
  }
  array->SetArray(block, n, 0, vtkAbstractArray::VTK_DATA_ARRAY_USER_DEFINED);
  array->SetArrayFreeFunction(&LargeMemory::Free);
  array->SetNumberOfValues(3 * n);
  for (vtkIdType i = 0; i < n; i += 4099)
  {
    ASSERT_EQ(array->GetValue(i), 3 * i);
  }
  array->SetValue(3 * n - 1, 5);
  EXPECT_EQ(array->GetValue(3 * n - 1), 5);
}
