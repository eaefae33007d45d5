/*
 * Folds an arbitrary int seed into the range 1 to Modulus - 1 that the multiplicative step needs,
 * and maps the current value onto an interval. Reading a value and advancing the sequence are
 * separate calls, so two reads without Next() between them return the same number.
 */
#include "vtkMyMinimalStandardRandomSequence.h"

#include <vtkObjectFactory.h>

vtkObjectFactoryNewMacro(vtkMyMinimalStandardRandomSequence);

vtkMyMinimalStandardRandomSequence::vtkMyMinimalStandardRandomSequence()
  : Seed(1)
{
}

void vtkMyMinimalStandardRandomSequence::SetSeedOnly(int s)
{
  // A stored 0 would step to Modulus, and Modulus steps to itself, so neither may become the seed.
  // For example, -5 becomes 2147483641.
  if (s <= 0)
  {
    // s + Modulus - 1 stays in range for every s <= 0 except INT_MIN, folded to 1.
    long long shifted = static_cast<long long>(s) + (Modulus - 1);
    this->Seed = shifted > 0 ? static_cast<int>(shifted) : 1;
  }
  else if (s == Modulus)
  {
    this->Seed = 1;
  }
  else
  {
    this->Seed = s;
  }
}

void vtkMyMinimalStandardRandomSequence::SetSeed(int s)
{
  this->SetSeedOnly(s);
  // One step from seed 1 gives only 16807, still close to 0 once divided by Modulus; further steps
  // spread small seeds over the range.
  this->Next();
  this->Next();
  this->Next();
}

int vtkMyMinimalStandardRandomSequence::GetSeed()
{
  return this->Seed;
}

double vtkMyMinimalStandardRandomSequence::GetRangeValue(double a, double b)
{
  if (a == b)
  {
    return a;
  }
  return a + this->GetValue() * (b - a);
}

void vtkMyMinimalStandardRandomSequence::PrintSelf(ostream &os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
}
