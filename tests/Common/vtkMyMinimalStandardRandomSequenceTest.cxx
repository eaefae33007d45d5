/*
 * Checks the generator's arithmetic against known values: a seed stepped by Next and read back as
 * a fraction of 2147483647. Seeds outside the valid range must be folded into it first, since a
 * multiplicative generator started at 0 would stay at 0. A short last test takes and releases the
 * critical section.
 */
#include "vtkMyMinimalStandardRandomSequence.h"
#include "vtkMySimpleCriticalSection.h"

#include <gtest/gtest.h>

#include <vtkSmartPointer.h>

TEST(vtkMyMinimalStandardRandomSequence, KnownSequenceFromSeedOne)
{
  auto random = vtkSmartPointer<vtkMyMinimalStandardRandomSequence>::New();
  EXPECT_EQ(random->GetSeed(), 1);
  // Each seed is the previous one times 16807, modulo 2147483647. From 1 come 16807, then 16807 *
  // 16807 = 282475249, which is still below the modulus; the third product is the first one to be
  // reduced.
  const int expected[] = { 16807, 282475249, 1622650073 };
  for (int value : expected)
  {
    random->Next();
    EXPECT_EQ(random->GetSeed(), value);
  }
  EXPECT_DOUBLE_EQ(random->GetValue(), 1622650073 / 2147483647.0);
  EXPECT_DOUBLE_EQ(random->GetValue(), random->GetValue()); // does not advance
  EXPECT_DOUBLE_EQ(random->GetRangeValue(2, 2), 2);
  EXPECT_DOUBLE_EQ(random->GetRangeValue(-1, 3), -1 + 4 * random->GetValue());
}

TEST(vtkMyMinimalStandardRandomSequence, SeedFolding)
{
  struct Case
  {
    int seed;
    int expected;
  };
  // Seeds below 1 have 2147483646 added: -5 gives 2147483641. The modulus itself gives 1. For the
  // most negative int that addition would give -2, still out of range, so 1 is expected.
  const Case cases[] = { { 0, 2147483646 }, { -5, 2147483641 }, { 2147483647, 1 }, { 42, 42 },
    { -2147483647 - 1, 1 } };
  auto random = vtkSmartPointer<vtkMyMinimalStandardRandomSequence>::New();
  for (const Case &c : cases)
  {
    random->SetSeedOnly(c.seed);
    EXPECT_EQ(random->GetSeed(), c.expected) << c.seed;
  }
  // SetSeed = SetSeedOnly + three steps.
  auto reference = vtkSmartPointer<vtkMyMinimalStandardRandomSequence>::New();
  reference->SetSeedOnly(0);
  reference->Next();
  reference->Next();
  reference->Next();
  random->SetSeed(0);
  EXPECT_EQ(random->GetSeed(), reference->GetSeed());
  // Values stay in (0, 1) over a long run.
  for (int i = 0; i < 100000; i++)
  {
    random->Next();
    ASSERT_GT(random->GetValue(), 0.0);
    ASSERT_LT(random->GetValue(), 1.0);
  }
}

TEST(vtkMySimpleCriticalSection, TryLockNeverTakesTheLock)
{
  // New hands over a reference in a raw pointer, which Delete gives back at the end.
  vtkMySimpleCriticalSection *section = vtkMySimpleCriticalSection::New();
  EXPECT_EQ(section->TryLock(), 0);
  section->Lock();
  section->Unlock();
  section->Delete();
}
