/*
 * Marks items by writing the current stamp into an int array; no stamp ever exceeds the current
 * one, so raising it unmarks everything.
 */
#include "vtkTag.h"

#include <vtkIntArray.h>
#include <vtkObjectFactory.h>

vtkObjectFactoryNewMacro(vtkTag);

vtkTag::vtkTag()
  : Stamps(vtkIntArray::New())
  , CurrentStamp(0)
{
}

vtkTag::~vtkTag()
{
  this->Stamps->Delete();
}

void vtkTag::SetNumberOfItems(int n)
{
  this->Stamps->SetNumberOfValues(n < 0 ? 0 : n);
  this->ResetCounter();
}

void vtkTag::Tag(vtkIdType item)
{
  this->Stamps->SetValue(item, this->CurrentStamp);
}

void vtkTag::UnTag(vtkIdType item)
{
  // One below the current stamp cannot match now or after later increments; at stamp 0 it is -1,
  // the fill value.
  this->Stamps->SetValue(item, this->CurrentStamp - 1);
}

bool vtkTag::IsTagged(vtkIdType item)
{
  return this->Stamps->GetValue(item) == this->CurrentStamp;
}

void vtkTag::Reset()
{
  if (this->CurrentStamp >= 2147483647)
  {
    // Incrementing 2147483647 would overflow, so old stamps are wiped before restarting at 0.
    this->ResetCounter();
  }
  else
  {
    this->CurrentStamp++;
  }
}

void vtkTag::ResetCounter()
{
  this->Stamps->FillValue(-1);
  this->CurrentStamp = 0;
}

void vtkTag::PrintSelf(ostream &os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "Number of items: " << this->Stamps->GetNumberOfValues() << "\n";
  os << indent << "Current stamp: " << this->CurrentStamp << "\n";
}
