/*
 * Records items in a list as they are tagged, so they can be visited without scanning the set.
 */
#include "vtkTagWithList.h"

#include <vtkIdList.h>
#include <vtkObjectFactory.h>

vtkObjectFactoryNewMacro(vtkTagWithList);

vtkTagWithList::vtkTagWithList()
  : TaggedItems(vtkIdList::New())
{
}

vtkTagWithList::~vtkTagWithList()
{
  this->TaggedItems->Delete();
}

void vtkTagWithList::Tag(vtkIdType item)
{
  // Tested before the base call, which would make every item look already listed.
  if (!this->IsTagged(item))
  {
    this->TaggedItems->InsertNextId(item);
  }
  this->vtkTag::Tag(item);
}

void vtkTagWithList::Reset()
{
  this->TaggedItems->Reset();
  this->vtkTag::Reset();
}

vtkIdList *vtkTagWithList::GetTaggedItems()
{
  // The live list, still owned here; Reset empties it.
  return this->TaggedItems;
}

void vtkTagWithList::PrintSelf(ostream &os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "Tagged items: " << this->TaggedItems->GetNumberOfIds() << "\n";
}
