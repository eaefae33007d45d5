#pragma once

#include <vector>

#include <vtkImplicitFunction.h>

class vtkPoints;

// The inside of a closed loop drawn in the plane z = 0 of the function's frame (after its Transform, as every
// implicit function), extended along z: a prism. Negative inside, positive outside; only the sign carries
// meaning (the crop keeps the cells with a point where it is negative).
//
// The loop's edges are sorted into bands of y once, so that a point is tested against the few edges of its band
// only (even-odd crossings of a ray towards +x): the time grows with the points plus the loop's length times a
// small factor, where a test against the whole loop for every point (the selection loop of VTK) takes minutes
// for a loop of ten thousand points around a scan's surface. The crop reports its progress through the log's
// progress listener ("Cropping") every few hundred thousand points, of the number of points it was told.
class vtkBinnedSelectionLoop : public vtkImplicitFunction
{
public:
  static vtkBinnedSelectionLoop *New();
  vtkTypeMacro(vtkBinnedSelectionLoop, vtkImplicitFunction);
  void PrintSelf(ostream &os, vtkIndent indent) override;

  // The loop's points (x and y are used; closed from the last back to the first). At least three.
  void SetLoop(vtkPoints *loop);
  // The number of points the crop will test, for its progress reports (0: none reported).
  void SetExpectedEvaluations(long long count) { this->ExpectedEvaluations = count; }

  using vtkImplicitFunction::EvaluateFunction;
  double EvaluateFunction(double x[3]) override;
  void EvaluateGradient(double x[3], double g[3]) override;

protected:
  vtkBinnedSelectionLoop() = default;
  ~vtkBinnedSelectionLoop() override = default;

private:
  vtkBinnedSelectionLoop(const vtkBinnedSelectionLoop &) = delete;
  void operator=(const vtkBinnedSelectionLoop &) = delete;

  std::vector<double> X, Y;             // the loop's points
  double Bounds[4] = {0, -1, 0, -1};    // xmin, xmax, ymin, ymax
  double BandHeight = 1.0;
  std::vector<long long> BandStart;     // edges of band b: BandEdges[BandStart[b] .. BandStart[b + 1])
  std::vector<int> BandEdges;           // edge i runs from point i to point i + 1 (mod n)
  long long ExpectedEvaluations = 0;
  long long Evaluations = 0;
};
