/*
 * Checks that items can be tagged, untagged and forgotten through Reset, that old marks stay gone
 * when the stamp behind Reset wraps, and that the list variant reports what was tagged.
 */
#include "vtkTag.h"
#include "vtkTagWithList.h"

#include <gtest/gtest.h>

#include <vtkIdList.h>
#include <vtkSmartPointer.h>

namespace
{
// Exposes the current stamp to test the wrap after 2^31 - 1 resets without running them all.
class StampedTag : public vtkTag
{
public:
  static StampedTag *New() { return new StampedTag; }
  void SetCurrentStamp(int stamp) { this->CurrentStamp = stamp; }
  int GetCurrentStamp() const { return this->CurrentStamp; }
};
}

TEST(vtkTag, TagUnTagAndReset)
{
  auto tag = vtkSmartPointer<vtkTag>::New();
  tag->SetNumberOfItems(5);
  for (vtkIdType i = 0; i < 5; i++)
  {
    EXPECT_FALSE(tag->IsTagged(i));
  }
  tag->Tag(2);
  tag->Tag(3);
  EXPECT_TRUE(tag->IsTagged(2));
  tag->UnTag(2);
  EXPECT_FALSE(tag->IsTagged(2));
  EXPECT_TRUE(tag->IsTagged(3));
  tag->Reset();
  EXPECT_FALSE(tag->IsTagged(3));
  tag->Tag(4);
  EXPECT_TRUE(tag->IsTagged(4));
}

TEST(vtkTag, StampWrapClearsEveryMark)
{
  vtkSmartPointer<StampedTag> tag = vtkSmartPointer<StampedTag>::Take(StampedTag::New());
  tag->SetNumberOfItems(3);
  // Item 0 now holds the very stamp the counter returns to after the wrap, so it would look tagged
  // again if wrapping did not also clear the stored stamps.
  tag->Tag(0); // stamp 0
  tag->SetCurrentStamp(2147483646);
  tag->Tag(1);
  tag->Reset(); // 2147483647
  EXPECT_FALSE(tag->IsTagged(1));
  tag->Tag(2);
  tag->Reset(); // wraps: every stamp -1, current 0
  EXPECT_EQ(tag->GetCurrentStamp(), 0);
  for (vtkIdType i = 0; i < 3; i++)
  {
    EXPECT_FALSE(tag->IsTagged(i)) << i;
  }
}

TEST(vtkTagWithList, ListsEachTaggedItemOnceUntilReset)
{
  auto tag = vtkSmartPointer<vtkTagWithList>::New();
  tag->SetNumberOfItems(6);
  tag->Tag(4);
  tag->Tag(1);
  tag->Tag(4);
  // The list only grows until Reset: the second Tag(4) adds nothing and UnTag(1) leaves 1 in
  // place, so two ids remain, in the order first tagged.
  tag->UnTag(1);
  vtkIdList *items = tag->GetTaggedItems();
  ASSERT_EQ(items->GetNumberOfIds(), 2);
  EXPECT_EQ(items->GetId(0), 4);
  EXPECT_EQ(items->GetId(1), 1);
  tag->Reset();
  EXPECT_EQ(tag->GetTaggedItems()->GetNumberOfIds(), 0);
  EXPECT_FALSE(tag->IsTagged(4));
}
