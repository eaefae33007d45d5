#ifndef CastrelTestMeshes_h
#define CastrelTestMeshes_h

#include "vtkSurface.h"

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <array>
#include <string>

// Small meshes built in code for the remeshing library's tests.
namespace TestMeshes
{
// Polydata helpers (triangles only unless stated).
vtkSmartPointer<vtkPolyData> Tetrahedron();
vtkSmartPointer<vtkPolyData> Octahedron();
// Unit sphere: an icosahedron subdivided `levels` times, vertices projected on the sphere.
vtkSmartPointer<vtkPolyData> Sphere(int levels, double radius = 1.0);
// Torus around z with major radius R and minor radius r, nu x nv quads split in two.
vtkSmartPointer<vtkPolyData> Torus(int nu, int nv, double R = 1.0, double r = 0.3);
// Flat square patch [0, size]^2 in the plane z = 0, n x n quads split in two (open).
vtkSmartPointer<vtkPolyData> PlanePatch(int n, double size = 1.0);
// Regular fan: centre vertex 0 at the origin and k rim vertices on the unit circle (open).
vtkSmartPointer<vtkPolyData> Fan(int k);

// Surfaces.
vtkSmartPointer<vtkSurface> ToSurface(vtkPolyData *polydata);
// Two closed fans (in the planes z = 0 and x = 0) whose only common vertex is vertex 0.
vtkSmartPointer<vtkSurface> TwoFansSharingVertex();
// A closed cube of 12 triangles, or, with oneQuad, with its top face left as one quad.
vtkSmartPointer<vtkSurface> Cube(bool oneQuad = false);

// Checks.
// Every edge with two faces is used once in each direction by them.
bool IsConsistentlyOriented(vtkSurface *surface);
int CountBoundaryEdges(vtkSurface *surface);
int CountNonManifoldEdges(vtkSurface *surface);
// Signed enclosed volume of the active faces (positive for outward faces).
double SignedVolume(vtkSurface *surface);

// A fresh folder below the system temp folder (removed by the caller if it wants).
std::string MakeTempFolder(const std::string &tag);
void WriteText(const std::string &path, const std::string &text);
std::string ReadText(const std::string &path);
bool WriteBinarySTL(vtkPolyData *polydata, const std::string &path);
}

#endif
