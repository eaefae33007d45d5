/*
 * Checks that ParallelFor, which passes blocks from begin up to end to a function, covers each
 * index once, allows nested loops and hands an exception to its caller. The thread count is shared
 * by the whole program, so both tests hold a guard that resets it.
 */
#include "ParallelFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace
{
struct ThreadCountGuard
{
  ~ThreadCountGuard() { SetDenoiseThreadCount(0); }
};
} // namespace

TEST(ParallelFor, EveryIndexRunsOnceForAnyThreadCountAndNesting)
{
  ThreadCountGuard guard;
  for (int threads : {1, 2, 3, 8})
  {
    SetDenoiseThreadCount(threads);
    for (int count : {0, 1, 511, 4096, 10001})
    {
      std::vector<int> visits(count, 0);
      ParallelFor(
        count,
        [&](int begin, int end) {
          for (int i = begin; i < end; ++i)
          {
            // A loop inside a block runs on the block's own thread.
            int inner[2] = {0, 0};
            ParallelFor(
              2,
              [&](int b, int e) {
                for (int k = b; k < e; ++k)
                {
                  ++inner[k];
                }
              },
              1);
            // One for the visit and one for each inner index, hence 3; a second visit would make
            // it 6.
            visits[i] += 1 + inner[0] + inner[1];
          }
        },
        16);
      for (int i = 0; i < count; ++i)
      {
        ASSERT_EQ(visits[i], 3) << threads << " threads, index " << i;
      }
    }
  }
}

TEST(ParallelFor, AnExceptionInABlockReachesTheCaller)
{
  ThreadCountGuard guard;
  SetDenoiseThreadCount(4);
  EXPECT_THROW(ParallelFor(
                 100000,
                 [](int begin, int) {
                   // The first block succeeds, so the exception has to come from a later one.
                   if (begin > 0)
                   {
                     throw std::runtime_error("block failed");
                   }
                 },
                 1),
    std::runtime_error);
  // The workers are still usable afterwards.
  std::vector<int> visits(50000, 0);
  ParallelFor(50000, [&](int begin, int end) {
    for (int i = begin; i < end; ++i)
    {
      ++visits[i];
    }
  });
  // Counts entries equal to 1, so skipped and repeated indices both lower the total.
  EXPECT_EQ(std::count(visits.begin(), visits.end(), 1), 50000);
}
