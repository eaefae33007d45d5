#include "vtkMyMinimalStandardRandomSequence.h"

#include <vtkObjectFactory.h>

vtkObjectFactoryNewMacro(vtkMyMinimalStandardRandomSequence);

namespace
{
const int Modulus = 2147483647;
const int Multiplier = 16807;
const int Quotient = 127773; // Modulus / Multiplier
const int Remainder = 2836;  // Modulus % Multiplier
}

vtkMyMinimalStandardRandomSequence::vtkMyMinimalStandardRandomSequence()
  : Seed(1)
{
}

void vtkMyMinimalStandardRandomSequence::SetSeedOnly(int s)
{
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
  this->Next();
  this->Next();
  this->Next();
}

int vtkMyMinimalStandardRandomSequence::GetSeed()
{
  return this->Seed;
}

void vtkMyMinimalStandardRandomSequence::Next()
{
  int hi = this->Seed / Quotient;
  int lo = this->Seed % Quotient;
  this->Seed = lo * Multiplier - hi * Remainder;
  if (this->Seed <= 0)
  {
    this->Seed += Modulus;
  }
}

double vtkMyMinimalStandardRandomSequence::GetValue()
{
  return static_cast<double>(this->Seed) / Modulus;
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
