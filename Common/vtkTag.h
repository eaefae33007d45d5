#ifndef vtkTag_h
#define vtkTag_h

#include <vtkObject.h>

class vtkIntArray;

// A set of marks over the items 0 .. n-1 that can be cleared in constant time.
// Every item holds a stamp; an item is tagged when its stamp equals the current stamp,
// so Reset only increments the current stamp (the stamps are rewritten once every
// 2^31 - 1 resets). SetNumberOfItems must be called before any other operation.
class vtkTag : public vtkObject
{
public:
  static vtkTag *New();
  vtkTypeMacro(vtkTag, vtkObject);
  void PrintSelf(ostream &os, vtkIndent indent) override;

  // Sizes the set to n items, none tagged.
  void SetNumberOfItems(int n);

  void Tag(vtkIdType item);
  void UnTag(vtkIdType item);
  bool IsTagged(vtkIdType item);

  // Untags every item.
  void Reset();

protected:
  vtkTag();
  ~vtkTag() override;

  // Every stamp to -1 and the current stamp to 0.
  void ResetCounter();

  vtkIntArray *Stamps;
  int CurrentStamp;

private:
  vtkTag(const vtkTag &) = delete;
  void operator=(const vtkTag &) = delete;
};

#endif
