/*
 * Builds the flat storage strictly at its end: each list adds its items, then one closing offset,
 * so lists must arrive in face order.
 */
#include "FaceLists.h"

#include <stdexcept>

FaceLists::FaceLists()
  : Offsets(1, 0)
{
}

std::vector<int> FaceLists::List(int face) const
{
  return std::vector<int>(this->Begin(face), this->End(face));
}

void FaceLists::Append(const int *begin, const int *end)
{
  // Offsets are ints; checking before the insert leaves both arrays unchanged when this throws.
  if (this->Items.size() + static_cast<size_t>(end - begin) > 0x7fffffffu)
  {
    throw std::length_error("face lists exceed 2^31 entries");
  }
  this->Items.insert(this->Items.end(), begin, end);
  this->Offsets.push_back(static_cast<int>(this->Items.size()));
}

void FaceLists::AppendLists(const FaceLists &other)
{
  for (int i = 0; i < other.Count(); ++i)
  {
    this->Append(other.Begin(i), other.End(i));
  }
}

void FaceLists::Clear()
{
  this->Offsets.assign(1, 0);
  this->Items.clear();
}
