#pragma once

#include <algorithm>
#include <vector>

// One list of face indices per face, stored flat: the list of face i is
// items[offsets[i]] .. items[offsets[i + 1] - 1]. Used for the filtering neighbourhoods, the guidance
// patches and the vertex-sharing lists; all of them are built once per run.
class FaceLists
{
public:
  FaceLists();

  // Number of lists (faces).
  int Count() const { return static_cast<int>(this->Offsets.size()) - 1; }
  int Size(int face) const { return this->Offsets[face + 1] - this->Offsets[face]; }
  const int *Begin(int face) const { return this->Items.data() + this->Offsets[face]; }
  const int *End(int face) const { return this->Items.data() + this->Offsets[face + 1]; }
  bool Empty(int face) const { return this->Size(face) == 0; }
  long long TotalSize() const { return static_cast<long long>(this->Items.size()); }

  // The list of a face as a vector (for tests and callers outside the inner loops).
  std::vector<int> List(int face) const;

  // Appends a list for the next face.
  void Append(const int *begin, const int *end);
  void Append(const std::vector<int> &list) { this->Append(list.data(), list.data() + list.size()); }

  // Appends all lists of another set, in order.
  void AppendLists(const FaceLists &other);

  void Clear();

  std::vector<int> Offsets; // Count() + 1 entries, starting with 0
  std::vector<int> Items;
};

// Builds one list per item of [0, count): build(item, list, scratch) fills the (cleared) list of the
// item. Items are taken in fixed blocks, blocks run on the denoising threads and are joined in order,
// so the result does not depend on the thread count. makeScratch() is called once per thread and
// gives working storage that build may use (for example a marker array over all faces).
template <typename MakeScratch, typename Build>
FaceLists BuildFaceListsInBlocks(int count, MakeScratch makeScratch, Build build);

#include "FaceLists.txx"
