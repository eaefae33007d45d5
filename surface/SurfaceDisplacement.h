#pragma once

#include <string>
#include <vector>

#include <vtkSmartPointer.h>

// How far one surface lies from another, measured at its vertices: for each vertex of `moved`, the signed
// distance to the closest point of `reference` (positive outside, on the side its facets face). Used to show how
// far the denoise step moved the remeshed surface: a setting that erodes the model shows at once.
struct SurfaceDisplacement
{
  bool measured = false;      // both files could be read and the reference has triangles
  long long vertices = 0;     // vertices of `moved` measured
  double meanAbsolute = 0.0;  // mean of |d|, mm
  double signedMean = 0.0;    // mean of d, mm (negative: moved inward)
  double largest = 0.0;       // largest |d|, mm
};

// Reads both STL files (vertices merged) and measures `moved` against `reference`.
SurfaceDisplacement MeasureDisplacement(const std::string &referenceStl, const std::string &movedStl);

// The same on surfaces in memory; with `distances`, each vertex's signed distance by point id (0 where it could not
// be measured).
class vtkPolyData;
SurfaceDisplacement MeasureDisplacement(vtkPolyData *reference, vtkPolyData *moved, std::vector<double> *distances);

// Reads an STL file with its equal points merged; null when it cannot be read.
vtkSmartPointer<vtkPolyData> ReadMergedStl(const std::string &path);
