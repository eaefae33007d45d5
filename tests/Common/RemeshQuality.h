#ifndef CastrelRemeshQuality_h
#define CastrelRemeshQuality_h

#include "vtkSurface.h"

#include <vtkPolyData.h>

#include <string>

// Quality figures of a remeshed surface against the surface it was made from.
struct RemeshQuality
{
  double MinAngle = 0;       // degrees
  double AverageMinAngle = 0;
  double MeanQuality = 0;    // Q, 1 for equilateral triangles
  double MinQuality = 0;
  double Percent30 = 0;      // share of angles below 30 degrees, in percent
  int Vertices = 0;
  int Triangles = 0;
  int BoundaryEdges = 0;
  int NonManifoldEdges = 0;
  bool ConsistentlyOriented = false;
  double RelativeHausdorff = 0; // symmetric, over the bounding-box diagonal of the input

  static RemeshQuality Measure(vtkSurface *output, vtkPolyData *input);
  std::string Describe() const;
};

#endif
