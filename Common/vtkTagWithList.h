#ifndef vtkTagWithList_h
#define vtkTagWithList_h

#include "vtkTag.h"

class vtkIdList;

// A vtkTag that also remembers which items were tagged since the last Reset,
// in tagging order and each once. UnTag does not remove an item from the list.
class vtkTagWithList : public vtkTag
{
public:
  static vtkTagWithList *New();
  vtkTypeMacro(vtkTagWithList, vtkTag);
  void PrintSelf(ostream &os, vtkIndent indent) override;

  void Tag(vtkIdType item);
  void Reset();

  // The items tagged since the last Reset; the list is owned by this object.
  virtual vtkIdList *GetTaggedItems();

protected:
  vtkTagWithList();
  ~vtkTagWithList() override;

  vtkIdList *TaggedItems;

private:
  vtkTagWithList(const vtkTagWithList &) = delete;
  void operator=(const vtkTagWithList &) = delete;
};

#endif
