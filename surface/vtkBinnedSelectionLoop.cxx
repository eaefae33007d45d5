/*
 * Tells whether a point lies inside a closed polygon, using x and y alone. SetLoop copies the
 * corners and sorts the edges into horizontal bands by the y range they span; EvaluateFunction
 * finds the point's band and counts crossings among that band's edges only. The bands form one
 * flat table: the edges of band b stand in BandEdges from BandStart[b] up to, not including,
 * BandStart[b + 1]. An empty BandStart stands for a loop that encloses nothing.
 */
#include "vtkBinnedSelectionLoop.h"

#include <algorithm>
#include <cmath>

#include <vtkObjectFactory.h>
#include <vtkPoints.h>

#include "ConsoleLog.h"

vtkStandardNewMacro(vtkBinnedSelectionLoop);

void vtkBinnedSelectionLoop::PrintSelf(ostream &os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "Loop points: " << this->X.size() << "\n";
  // BandStart has one entry more than there are bands; the empty case is split off because the
  // unsigned subtraction would wrap.
  os << indent << "Bands: " << (this->BandStart.empty() ? 0 : this->BandStart.size() - 1) << "\n";
}

// The coordinates are copied, so later changes to `loop` count only after another call. A null
// loop is treated as one without points.
void vtkBinnedSelectionLoop::SetLoop(vtkPoints *loop)
{
  const vtkIdType n = loop ? loop->GetNumberOfPoints() : 0;
  this->X.resize(static_cast<std::size_t>(n));
  this->Y.resize(static_cast<std::size_t>(n));
  for (vtkIdType i = 0; i < n; ++i)
  {
    double p[3];
    loop->GetPoint(i, p);
    this->X[static_cast<std::size_t>(i)] = p[0];
    this->Y[static_cast<std::size_t>(i)] = p[1];
  }
  // Cleared before the early returns, so a loop that is too short or has no height does not keep
  // the bands of the previous one.
  this->BandStart.clear();
  this->BandEdges.clear();
  this->Evaluations = 0;
  this->Modified();
  if (n < 3)
    return;
  const auto [xmin, xmax] = std::minmax_element(this->X.begin(), this->X.end());
  const auto [ymin, ymax] = std::minmax_element(this->Y.begin(), this->Y.end());
  this->Bounds[0] = *xmin, this->Bounds[1] = *xmax, this->Bounds[2] = *ymin, this->Bounds[3] = *ymax;
  const double height = this->Bounds[3] - this->Bounds[2];
  // Written as a negation so that a NaN height is refused too.
  if (!(height > 0) || !std::isfinite(height) || !std::isfinite(this->Bounds[1] - this->Bounds[0]))
    return;

  // As many bands as edges, fewer when the edges would fill them many times over (a loop zig-zagging over its
  // whole height): the bands hold at most a few times as many entries as there are edges.
  long long bands = n;
  // For 100 edges that each span the full height, 100 bands would need 10000 entries (limit 900)
  // and 25 bands 2500 (limit 825); 6 bands need 600 (limit 806) and are taken.
  while (true)
  {
    this->BandHeight = height / static_cast<double>(bands);
    long long entries = 0;
    for (vtkIdType i = 0; i < n; ++i)
    {
      const std::size_t a = static_cast<std::size_t>(i), b = static_cast<std::size_t>((i + 1) % n);
      const long long first = std::clamp<long long>(
        static_cast<long long>((std::min(this->Y[a], this->Y[b]) - this->Bounds[2]) / this->BandHeight), 0, bands - 1);
      const long long last = std::clamp<long long>(
        static_cast<long long>((std::max(this->Y[a], this->Y[b]) - this->Bounds[2]) / this->BandHeight), 0, bands - 1);
      entries += last - first + 1;
    }
    if (entries <= 8 * n + bands || bands == 1)
      break;
    bands = std::max<long long>(1, bands / 4);
  }
  // Counting sort of the edges into their bands.
  std::vector<long long> counts(static_cast<std::size_t>(bands) + 1, 0);
  // Uses the same division and clamping as EvaluateFunction, so a point within an edge's y range
  // falls into a band that lists this edge. The clamp puts the topmost y, whose quotient is the
  // band count, into the last band.
  auto range = [&](vtkIdType i, long long &first, long long &last) {
    const std::size_t a = static_cast<std::size_t>(i), b = static_cast<std::size_t>((i + 1) % n);
    first = std::clamp<long long>(
      static_cast<long long>((std::min(this->Y[a], this->Y[b]) - this->Bounds[2]) / this->BandHeight), 0, bands - 1);
    last = std::clamp<long long>(
      static_cast<long long>((std::max(this->Y[a], this->Y[b]) - this->Bounds[2]) / this->BandHeight), 0, bands - 1);
  };
  for (vtkIdType i = 0; i < n; ++i)
  {
    long long first, last;
    range(i, first, last);
    for (long long band = first; band <= last; ++band)
      ++counts[static_cast<std::size_t>(band) + 1];
  }
  // Counts were stored one place up, so the running sum yields each band's start: 0, 2, 3 becomes
  // 0, 2, 5.
  for (std::size_t band = 1; band < counts.size(); ++band)
    counts[band] += counts[band - 1];
  // Copied before the fill below, which advances `counts` as its write positions.
  this->BandStart = counts;
  this->BandEdges.resize(static_cast<std::size_t>(counts.back()));
  for (vtkIdType i = 0; i < n; ++i)
  {
    long long first, last;
    range(i, first, last);
    for (long long band = first; band <= last; ++band)
      this->BandEdges[static_cast<std::size_t>(counts[static_cast<std::size_t>(band)]++)] = static_cast<int>(i);
  }
}

double vtkBinnedSelectionLoop::EvaluateFunction(double x[3])
{
  // Reports once in 262144 calls, and not at all without an expected count; the ratio is capped at
  // 1 since there may be more calls than expected.
  if (this->ExpectedEvaluations > 0 && (++this->Evaluations & 0x3FFFF) == 0)
  {
    const double done = static_cast<double>(this->Evaluations) / static_cast<double>(this->ExpectedEvaluations);
    ReportProgress("Cropping", std::min(1.0, done));
  }
  const double px = x[0], py = x[1];
  if (this->BandStart.empty() || !(px >= this->Bounds[0] && px <= this->Bounds[1] && py >= this->Bounds[2] &&
                                   py <= this->Bounds[3]))
    return 1.0;
  const long long bands = static_cast<long long>(this->BandStart.size()) - 1;
  const long long band =
    std::clamp<long long>(static_cast<long long>((py - this->Bounds[2]) / this->BandHeight), 0, bands - 1);
  const std::size_t n = this->X.size();
  bool inside = false;
  for (long long e = this->BandStart[static_cast<std::size_t>(band)];
       e < this->BandStart[static_cast<std::size_t>(band) + 1]; ++e)
  {
    const std::size_t a = static_cast<std::size_t>(this->BandEdges[static_cast<std::size_t>(e)]), b = (a + 1) % n;
    const double ay = this->Y[a], by = this->Y[b];
    // An end exactly at py counts as not above, so a corner shared by a rising pair of edges is
    // crossed once. Horizontal edges are skipped here as well, which keeps the divisor below from
    // being zero.
    if ((ay > py) == (by > py))
      continue;
    const double cross = this->X[a] + (py - ay) * (this->X[b] - this->X[a]) / (by - ay);
    // Only crossings to the right count. In a square from 0 to 4, the point (1, 1) has one at x =
    // 4 and none at x = 0: odd, so inside.
    if (px < cross)
      inside = !inside;
  }
  return inside ? -1.0 : 1.0;
}

// The function takes just the values -1 and 1, so it has no slope to report.
void vtkBinnedSelectionLoop::EvaluateGradient(double *, double g[3])
{
  g[0] = g[1] = 0.0;
  g[2] = 0.0;
}
