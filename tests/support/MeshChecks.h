#pragma once

// Checks of written surfaces, independent of the program's own code: enclosed volume, self-intersections,
// inverted faces and angles.

#include <vtkSmartPointer.h>

#include <array>
#include <string>
#include <vector>

class vtkPolyData;

// The triangles of an STL file, points merged by their coordinates.
vtkSmartPointer<vtkPolyData> ReadStlMesh(const std::string &path);

// Signed volume enclosed by the triangles (positive when a closed surface faces outward).
double EnclosedVolume(vtkPolyData *mesh);

// Pairs of triangles that cross each other. Pairs that share a vertex count when the edge of either opposite
// the shared vertex passes through the other; pairs that share an edge are not tested. Candidate pairs come
// from a uniform grid over the triangles' bounding boxes.
long long SelfIntersectingPairs(vtkPolyData *mesh);
// The same for triangles given as point indices.
long long SelfIntersectingPairs(const std::vector<std::array<double, 3>> &points,
                                const std::vector<std::array<long long, 3>> &triangles);

// A surface as a sorted list of triangles, each given by its three corners (exact coordinates) in the order it is
// wound, starting at its smallest corner: two surfaces with the same list have the same triangles, wound the same
// way, whatever the order of their points and cells. A cell that is not a triangle lists as corners of NaN, which
// equal nothing.
using MeshTriangle = std::array<std::array<double, 3>, 3>;
std::vector<MeshTriangle> TriangleSet(vtkPolyData *surface);

// Where two surfaces first differ, point by point and triangle by triangle in their order ("" when their points
// are bit for bit the same and their triangles the same ids in the same order).
std::string FirstDifference(vtkPolyData *a, vtkPolyData *b);

// Faces whose normal turned by more than 90 degrees from `before` to `after` (same triangles, moved points).
long long InvertedFaces(vtkPolyData *before, vtkPolyData *after);

struct AngleFigures
{
  double percentBelow30 = 0;  // share of all triangle angles below 30 degrees
  double minimum = 0;         // smallest angle, degrees
};
AngleFigures Angles(vtkPolyData *mesh);
