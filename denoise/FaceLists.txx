#include "ParallelFor.h"

template <typename MakeScratch, typename Build>
FaceLists BuildFaceListsInBlocks(int count, MakeScratch makeScratch, Build build)
{
  const int itemsPerBlock = 2048;
  const int numberOfBlocks = (count + itemsPerBlock - 1) / itemsPerBlock;
  std::vector<FaceLists> blocks(numberOfBlocks);
  ParallelFor(
    numberOfBlocks,
    [&](int firstBlock, int endBlock) {
      auto scratch = makeScratch();
      std::vector<int> list;
      for (int b = firstBlock; b < endBlock; ++b)
      {
        const int end = std::min(count, (b + 1) * itemsPerBlock);
        for (int item = b * itemsPerBlock; item < end; ++item)
        {
          list.clear();
          build(item, list, scratch);
          blocks[b].Append(list);
        }
      }
    },
    1);

  // Join the blocks in order.
  FaceLists lists;
  size_t total = 0;
  for (const FaceLists &block : blocks)
  {
    total += block.Items.size();
  }
  lists.Items.reserve(total);
  lists.Offsets.reserve(static_cast<size_t>(count) + 1);
  for (FaceLists &block : blocks)
  {
    lists.AppendLists(block);
    block = FaceLists(); // release the block early
  }
  return lists;
}
