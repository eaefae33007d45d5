#ifndef vtkSurface_h
#define vtkSurface_h

#include "vtkSurfaceBase.h"

#include <sstream>

class vtkDoubleArray;
class vtkIdListCollection;
class vtkIntArray;

// The mesh class the remesher handles: a vtkSurfaceBase with geometry measures, cached
// per-element arrays, connected components, a printed report, refinement, sharp-vertex
// detection, coordinate quantization and reading/writing by file name.
//
// Caches (edge lengths, triangle areas and normals, vertex areas, connected components,
// sharp-vertex flags) are built by the first call of their getter and returned unchanged
// (owned by the surface) until their Delete... call, SplitLongEdges or destruction: they are
// not refreshed when the mesh changes. Even the getters modify the object, so a surface is
// used by one thread at a time.
class vtkSurface : public vtkSurfaceBase
{
public:
  static vtkSurface *New();
  vtkTypeMacro(vtkSurface, vtkSurfaceBase);
  void PrintSelf(ostream &os, vtkIndent indent) override;
  vtkSurface *MakeObject() { return this->NewInstance(); }

  // ---- Files ---------------------------------------------------------------------------------
  // Reads a mesh chosen by the (case-insensitive) name and builds the surface from it.
  // Returns the number of faces read; 0 when the name matches no format or nothing was read.
  int CreateFromFile(const char *fileName);
  // Writes once for each of ".vtk", ".ply" and ".stl" (binary) found in the name; returns the
  // number of files written successfully.
  int WriteToFile(const char *fileName);
  // The same for an STL file whatever its name says (a folder or a temporary name may contain ".vtk", ".ply" or
  // ".off"): reads it as STL, or writes it as binary STL. Return as above (faces read; 1 when written).
  int CreateFromStlFile(const char *fileName);
  int WriteToStlFile(const char *fileName);
  void WriteInventor(const char *fileName);
  void WriteSMF(const char *fileName);

  // ---- Geometry and caches -------------------------------------------------------------------
  double GetEdgeLength(vtkIdType e);
  double GetDistanceBetweenVertices(vtkIdType a, vtkIdType b);
  vtkDoubleArray *GetEdgeLengths();
  double GetFaceArea(vtkIdType f);
  vtkDoubleArray *GetTrianglesAreas();
  double GetVertexArea(vtkIdType v);
  vtkDoubleArray *GetVerticesAreas();
  void GetTriangleNormal(vtkIdType f, double *normal);
  vtkDoubleArray *GetTrianglesNormals();
  // Points opposite to the right-handed face normals.
  void GetVertexNormal(vtkIdType v, double *normal);
  void GetCellMassProperties(vtkIdType f, double &area, double *centre);
  double GetBoundingBoxDiagonalLength();
  vtkIdListCollection *GetConnectedComponents();
  // New surface (owned by the caller) with the component that has the most vertices.
  vtkSurface *GetBiggestConnectedComponent();
  void DeleteConnectedComponents();
  void DeleteEdgeLengths();
  void DeleteTrianglesAreas();
  void DeleteTrianglesNormals();
  void DeleteVerticesAreas();
  void DeleteSharpVertices();
  // New polydata (owned by the caller) sharing the points: one line per edge id / vertex.
  vtkPolyData *GetEdgesPolyData();
  vtkPolyData *GetVerticesPolyData();

  // ---- Editing ---------------------------------------------------------------------------------
  // New surfaces owned by the caller.
  vtkSurface *CleanMemory();
  vtkSurface *CleanConnectivity(double tolerance);
  void EnsureOutwardsNormals();
  void AddNoise(double amplitude);
  void RescaleCoordinates();
  // Splits edges until none is longer than ratio x the mean edge length (of the mesh at the
  // start). parent1/parent2 (optional) receive the two end vertices of every vertex added.
  void SplitLongEdges(double ratio, vtkIntArray *parent1 = nullptr, vtkIntArray *parent2 = nullptr);
  // New surface with every active triangle cut into four; parent1/parent2 (optional) receive
  // the two end vertices of every midpoint vertex.
  vtkSurface *Subdivide(vtkIntArray *parent1 = nullptr, vtkIntArray *parent2 = nullptr);
  void SubdivideInPlace(vtkIntArray *parent1 = nullptr, vtkIntArray *parent2 = nullptr);
  // New surface (owned by the caller) refined by longest-edge bisection: a triangle whose area is
  // larger than maxArea or whose longest edge is longer than maxEdge is cut in two at that edge's
  // midpoint, and the triangles sharing a cut edge are cut there too (each first at its own longest
  // edge, so no angle shrinks much), pass after pass until no triangle is too large. While the
  // result has fewer than minimumVertices vertices, maxArea then shrinks and the refinement goes on:
  // the vertices end up spread by area (large faces get many, small ones keep theirs, thin ones are
  // cut only across their long edges). Only triangles are kept. parent1/parent2 (optional) receive
  // the two end vertices of every vertex added. The result depends on the mesh and the arguments only.
  vtkSurface *BisectLargeTriangles(double maxArea, double maxEdge, vtkIdType minimumVertices = 0,
    vtkIntArray *parent1 = nullptr, vtkIntArray *parent2 = nullptr);
  void ComputeSharpVertices(double threshold);
  int IsSharpVertex(vtkIdType v);
  void QuantizeCoordinates(int bits);
  void QuantizeCoordinates(double factor, double x0, double y0, double z0);
  void QuantizeCoordinatesLike(vtkSurface *model);
  void UnQuantizeCoordinates();
  void GetScalingFactors(double &factor, double &x0, double &y0, double &z0);
  void SetScalingFactors(double factor, double x0, double y0, double z0);
  void SetScalingFactors(vtkSurface *model);

  // ---- Reports --------------------------------------------------------------------------------
  void GetMeshProperties(std::stringstream &report);
  void DisplayMeshProperties();
  void ComputeTrianglesStatistics(double &angleMin, double &averageMinAngle, double &qualityMin,
    double &qualityAverage, double &percent30);
  void ComputeQualityHistogram(const char *fileName);
  void WriteMeshStatisticsFile(
    const char *areaFile, const char *qualityFile, const char *angleFile, const char *valenceFile);
  void PrintVerticesCoordinates();
  void PrintConnectivity();
  void SaveConnectivity(const char *fileName);

  // Quality q = (12 / sqrt(3)) A / (perimeter * longest edge) (1 for equilateral, 0 when
  // degenerate) and minimum angle in degrees of the triangle p0 p1 p2.
  static double TriangleQuality(const double *p0, const double *p1, const double *p2);
  static double TriangleMinAngle(const double *p0, const double *p1, const double *p2);

protected:
  vtkSurface();
  ~vtkSurface() override;

  void TriangleOf(vtkIdType f, double *p0, double *p1, double *p2);

  vtkIntArray *SharpVertices;
  vtkDoubleArray *VerticesAreas;
  vtkDoubleArray *TrianglesAreas;
  vtkDoubleArray *TrianglesNormals;
  vtkDoubleArray *EdgeLengths;
  double QuantizationOrigin[3];
  double QuantizationFactor;
  vtkIdListCollection *ConnectedComponents;

private:
  vtkSurface(const vtkSurface &) = delete;
  void operator=(const vtkSurface &) = delete;
};

#endif
