#ifndef vtkMyMinimalStandardRandomSequence_h
#define vtkMyMinimalStandardRandomSequence_h

#include <vtkObject.h>

// Park-Miller "minimal standard" pseudo-random sequence: seed := 16807 * seed mod (2^31 - 1),
// computed without overflow (Schrage's method). The same seed gives the same sequence on
// every machine, which is what the remesher relies on for reproducible results.
class vtkMyMinimalStandardRandomSequence : public vtkObject
{
public:
  static vtkMyMinimalStandardRandomSequence *New();
  vtkTypeMacro(vtkMyMinimalStandardRandomSequence, vtkObject);
  void PrintSelf(ostream &os, vtkIndent indent) override;

  // Seed := s + 2147483646 if s <= 0, 1 if s = 2147483647, s otherwise.
  void SetSeedOnly(int s);
  // SetSeedOnly(s), then three steps of the sequence.
  void SetSeed(int s);
  int GetSeed();

  // Current value seed / 2147483647 in (0, 1); does not advance.
  virtual double GetValue();
  // Advances the sequence by one step.
  virtual void Next();
  // a + GetValue() * (b - a) (a when a == b); does not advance.
  virtual double GetRangeValue(double a, double b);

protected:
  static constexpr int Modulus = 2147483647;
  static constexpr int Multiplier = 16807;
  static constexpr int Quotient = 127773; // Modulus / Multiplier
  static constexpr int Remainder = 2836;  // Modulus % Multiplier

  vtkMyMinimalStandardRandomSequence();
  ~vtkMyMinimalStandardRandomSequence() override = default;

  int Seed;

private:
  vtkMyMinimalStandardRandomSequence(const vtkMyMinimalStandardRandomSequence &) = delete;
  void operator=(const vtkMyMinimalStandardRandomSequence &) = delete;
};

// Here, so that a caller that names the class (seq.vtkMyMinimalStandardRandomSequence::Next()) has the step
// inline in its loop.
inline void vtkMyMinimalStandardRandomSequence::Next()
{
  int hi = this->Seed / Quotient;
  int lo = this->Seed % Quotient;
  this->Seed = lo * Multiplier - hi * Remainder;
  if (this->Seed <= 0)
  {
    this->Seed += Modulus;
  }
}

inline double vtkMyMinimalStandardRandomSequence::GetValue()
{
  return static_cast<double>(this->Seed) / Modulus;
}

#endif
