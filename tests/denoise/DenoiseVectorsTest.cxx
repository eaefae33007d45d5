#include "DenoiseVectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
double Lane(double x)
{
  const V4 e = NegativeExp(V4{x, x, x, x});
  return e[0];
}

// Units in the last place between the value and the exact one as the C library gives it (which rounds correctly
// to within a unit here).
double UnitsApart(double value, double exact)
{
  if (exact == 0.0)
  {
    return value == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return std::fabs(value - exact) / (std::nextafter(exact, std::numeric_limits<double>::infinity()) - exact);
}
} // namespace

// e^x for the exponents of the filter weights: within 2 units in the last place over [-750, 0], through the
// results below the smallest normal number, exactly 1 at 0 and -0, exactly 0 below -745.2, NaN for NaN; each lane
// on its own.
TEST(DenoiseVectors, NegativeExpIsTheExponentialToTwoUnitsInTheLastPlace)
{
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> wide(-750.0, 0.0), narrow(-3.0, 0.0);
  double worst = 0.0;
  for (int k = 0; k < 200000; ++k)
  {
    const double x = k % 2 ? wide(random) : narrow(random);
    worst = std::max(worst, UnitsApart(Lane(x), std::exp(x)));
  }
  EXPECT_LE(worst, 2.0);
  struct Case
  {
    double x, expected;
  };
  const Case exact[] = {{0.0, 1.0}, {-0.0, 1.0}, {-745.3, 0.0}, {-1e6, 0.0},
    {-std::numeric_limits<double>::infinity(), 0.0}};
  for (const Case &c : exact)
  {
    EXPECT_EQ(Lane(c.x), c.expected) << c.x;
  }
  for (double x : {-708.5, -720.0, -740.0, -745.1})
  {
    EXPECT_LE(UnitsApart(Lane(x), std::exp(x)), 2.0) << x;
  }
  EXPECT_TRUE(std::isnan(Lane(std::nan(""))));
  const V4 mixed = NegativeExp(V4{-1.0, std::nan(""), -800.0, 0.0});
  EXPECT_EQ(mixed[0], Lane(-1.0));
  EXPECT_TRUE(std::isnan(mixed[1]));
  EXPECT_EQ(mixed[2], 0.0);
  EXPECT_EQ(mixed[3], 1.0);
}
