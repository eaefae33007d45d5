/*
 * Builds small triangle meshes from formulas and fixed tables, inspects surfaces and handles
 * scratch files for tests. The polydata shapes gather points and index lists and pass them to one
 * builder, and ToSurface turns the result into a vtkSurface; the cube and the double fan add their
 * vertices and faces to a vtkSurface directly. The checks walk a surface's faces or edges and skip
 * inactive ones. Temp folders are recorded in a file-wide list whose destructor deletes them at
 * program exit.
 */
#include "TestMeshes.h"

#include <vtkCellArray.h>
#include <vtkMath.h>
#include <vtkPoints.h>
#include <vtkSTLWriter.h>

#include <cmath>
#include <array>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

namespace TestMeshes
{
namespace
{
// Face lists hold zero-based indices into points, and their order is kept, so the caller's winding
// decides which way each face points.
vtkSmartPointer<vtkPolyData> Build(
  const std::vector<std::array<double, 3>> &points, const std::vector<std::vector<vtkIdType>> &faces)
{
  auto pts = vtkSmartPointer<vtkPoints>::New();
  // vtkPoints stores floats by default; doubles keep computed coordinates such as cosines at full
  // precision.
  pts->SetDataTypeToDouble();
  for (const auto &p : points)
  {
    pts->InsertNextPoint(p.data());
  }
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  for (const auto &f : faces)
  {
    cells->InsertNextCell(static_cast<vtkIdType>(f.size()), f.data());
  }
  auto polydata = vtkSmartPointer<vtkPolyData>::New();
  polydata->SetPoints(pts);
  polydata->SetPolys(cells);
  return polydata;
}
}

// Each face is wound counter-clockwise seen from outside, so the signed volume is +1/6.
vtkSmartPointer<vtkPolyData> Tetrahedron()
{
  return Build({ { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } },
    { { 0, 2, 1 }, { 0, 1, 3 }, { 1, 2, 3 }, { 0, 3, 2 } });
}

vtkSmartPointer<vtkPolyData> Octahedron()
{
  return Build({ { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } },
    { { 0, 2, 4 }, { 2, 1, 4 }, { 1, 3, 4 }, { 3, 0, 4 }, { 2, 0, 5 }, { 1, 2, 5 }, { 3, 1, 5 },
      { 0, 3, 5 } });
}

// Each level replaces every triangle by four and adds one vertex per edge, giving 10 * 4^levels +
// 2 points: 12, 42, 162, 642. Midpoints stay on the flat icosahedron faces until the loop at the
// end scales all points to the radius.
vtkSmartPointer<vtkPolyData> Sphere(int levels, double radius)
{
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<std::array<double, 3>> points = { { -1, t, 0 }, { 1, t, 0 }, { -1, -t, 0 },
    { 1, -t, 0 }, { 0, -1, t }, { 0, 1, t }, { 0, -1, -t }, { 0, 1, -t }, { t, 0, -1 },
    { t, 0, 1 }, { -t, 0, -1 }, { -t, 0, 1 } };
  std::vector<std::vector<vtkIdType>> faces = { { 0, 11, 5 }, { 0, 5, 1 }, { 0, 1, 7 },
    { 0, 7, 10 }, { 0, 10, 11 }, { 1, 5, 9 }, { 5, 11, 4 }, { 11, 10, 2 }, { 10, 7, 6 },
    { 7, 1, 8 }, { 3, 9, 4 }, { 3, 4, 2 }, { 3, 2, 6 }, { 3, 6, 8 }, { 3, 8, 9 }, { 4, 9, 5 },
    { 2, 4, 11 }, { 6, 2, 10 }, { 8, 6, 7 }, { 9, 8, 1 } };
  for (int level = 0; level < levels; level++)
  {
    // Maps an edge to its midpoint's index. A fresh map per level is enough, since splitting
    // leaves none of the old edges in the finer faces.
    std::map<std::pair<vtkIdType, vtkIdType>, vtkIdType> middles;
    auto middle = [&](vtkIdType a, vtkIdType b) {
      // Ordering the ends gives both triangles of an edge the same key, though they walk it in
      // opposite directions. Without this the midpoint would be added twice and the mesh would
      // crack open there.
      auto key = std::make_pair(std::min(a, b), std::max(a, b));
      auto found = middles.find(key);
      if (found != middles.end())
      {
        return found->second;
      }
      std::array<double, 3> m;
      for (int k = 0; k < 3; k++)
      {
        m[k] = 0.5 * (points[a][k] + points[b][k]);
      }
      points.push_back(m);
      middles[key] = static_cast<vtkIdType>(points.size() - 1);
      return static_cast<vtkIdType>(points.size() - 1);
    };
    std::vector<std::vector<vtkIdType>> finer;
    for (const auto &f : faces)
    {
      vtkIdType a = f[0], b = f[1], c = f[2];
      vtkIdType ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
      // Three corner triangles and the central one, all keeping the parent's winding.
      finer.push_back({ a, ab, ca });
      finer.push_back({ ab, b, bc });
      finer.push_back({ ca, bc, c });
      finer.push_back({ ab, bc, ca });
    }
    faces.swap(finer);
  }
  for (auto &p : points)
  {
    // The length cannot be zero, because every point lies on the icosahedron's surface, which
    // surrounds the origin.
    double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    for (int k = 0; k < 3; k++)
    {
      p[k] *= radius / n;
    }
  }
  return Build(points, faces);
}

vtkSmartPointer<vtkPolyData> Torus(int nu, int nv, double R, double r)
{
  std::vector<std::array<double, 3>> points;
  std::vector<std::vector<vtkIdType>> faces;
  for (int i = 0; i < nu; i++)
  {
    double u = 2 * vtkMath::Pi() * i / nu;
    for (int j = 0; j < nv; j++)
    {
      double v = 2 * vtkMath::Pi() * j / nv;
      points.push_back({ (R + r * std::cos(v)) * std::cos(u), (R + r * std::cos(v)) * std::sin(u),
        r * std::sin(v) });
    }
  }
  // The modulo joins the last ring and the last column back to the first, so the torus closes
  // without duplicate points. With nu = 25 and nv = 20, id(25, 3) is 3, the same as id(0, 3).
  auto id = [&](int i, int j) { return static_cast<vtkIdType>((i % nu) * nv + (j % nv)); };
  for (int i = 0; i < nu; i++)
  {
    for (int j = 0; j < nv; j++)
    {
      faces.push_back({ id(i, j), id(i + 1, j), id(i + 1, j + 1) });
      faces.push_back({ id(i, j), id(i + 1, j + 1), id(i, j + 1) });
    }
  }
  return Build(points, faces);
}

// Needs n of at least 1, as the coordinates are divided by it. n = 8 gives 81 points and 128
// triangles, all facing +z.
vtkSmartPointer<vtkPolyData> PlanePatch(int n, double size)
{
  std::vector<std::array<double, 3>> points;
  std::vector<std::vector<vtkIdType>> faces;
  for (int j = 0; j <= n; j++)
  {
    for (int i = 0; i <= n; i++)
    {
      points.push_back({ size * i / n, size * j / n, 0 });
    }
  }
  // Rows hold n + 1 points, and there is no wrap-around here, so the rim stays open.
  auto id = [&](int i, int j) { return static_cast<vtkIdType>(j * (n + 1) + i); };
  for (int j = 0; j < n; j++)
  {
    for (int i = 0; i < n; i++)
    {
      faces.push_back({ id(i, j), id(i + 1, j), id(i + 1, j + 1) });
      faces.push_back({ id(i, j), id(i + 1, j + 1), id(i, j + 1) });
    }
  }
  return Build(points, faces);
}

vtkSmartPointer<vtkPolyData> Fan(int k)
{
  std::vector<std::array<double, 3>> points = { { 0, 0, 0 } };
  std::vector<std::vector<vtkIdType>> faces;
  for (int i = 0; i < k; i++)
  {
    double a = 2 * vtkMath::Pi() * i / k;
    points.push_back({ std::cos(a), std::sin(a), 0 });
  }
  for (int i = 0; i < k; i++)
  {
    // Rim vertices are numbered from 1, and the modulo closes the circle: with k = 6 the last face
    // is (0 6 1).
    faces.push_back({ 0, 1 + i, 1 + (i + 1) % k });
  }
  return Build(points, faces);
}

vtkSmartPointer<vtkSurface> ToSurface(vtkPolyData *polydata)
{
  auto surface = vtkSmartPointer<vtkSurface>::New();
  surface->CreateFromPolyData(polydata);
  return surface;
}

// Each fan with its cap is a closed piece of ten triangles. Every edge has two faces, yet vertex 0
// has two separate rings of faces around it, so it is non-manifold at a vertex only.
vtkSmartPointer<vtkSurface> TwoFansSharingVertex()
{
  auto surface = vtkSmartPointer<vtkSurface>::New();
  surface->AddVertex(0, 0, 0);
  const int k = 5;
  for (int fan = 0; fan < 2; fan++)
  {
    // Read before the rim is added, so it is the index of the first rim vertex: 1 for the first
    // fan, 7 for the second, after five rim vertices and an apex.
    vtkIdType first = surface->GetNumberOfPoints();
    for (int i = 0; i < k; i++)
    {
      double a = 2 * vtkMath::Pi() * i / k;
      if (fan == 0)
      {
        surface->AddVertex(std::cos(a), std::sin(a), 0);
      }
      else
      {
        // The shift by 3 keeps this rim, with y from about 2.19 to 4, clear of the first one,
        // whose y stays below 1.
        surface->AddVertex(0, std::cos(a) + 3, std::sin(a));
      }
    }
    for (int i = 0; i < k; i++)
    {
      surface->AddFace(0, first + i, first + (i + 1) % k);
    }
    // Close each fan into a cone-shaped cap below so that its rim is not a boundary.
    vtkIdType apex = surface->AddVertex(fan == 0 ? 0 : 1, fan == 0 ? 0 : 3, fan == 0 ? -1 : 0);
    for (int i = 0; i < k; i++)
    {
      // The rim edge runs opposite to its direction in the fan face, which keeps the closed piece
      // consistently oriented.
      surface->AddFace(apex, first + (i + 1) % k, first + i);
    }
  }
  return surface;
}

vtkSmartPointer<vtkSurface> Cube(bool oneQuad)
{
  auto surface = vtkSmartPointer<vtkSurface>::New();
  const double corners[8][3] = { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 }, { 0, 0, 1 },
    { 1, 0, 1 }, { 1, 1, 1 }, { 0, 1, 1 } };
  for (const auto &c : corners)
  {
    surface->AddVertex(c);
  }
  // Corner loops are counter-clockwise seen from outside; entry 1 is the top face at z = 1, the
  // one oneQuad leaves whole.
  const vtkIdType quads[6][4] = { { 0, 3, 2, 1 }, { 4, 5, 6, 7 }, { 0, 1, 5, 4 }, { 1, 2, 6, 5 },
    { 2, 3, 7, 6 }, { 3, 0, 4, 7 } };
  for (int q = 0; q < 6; q++)
  {
    if (oneQuad && q == 1)
    {
      surface->AddPolygon(4, quads[q]);
      continue;
    }
    surface->AddFace(quads[q][0], quads[q][1], quads[q][2]);
    surface->AddFace(quads[q][0], quads[q][2], quads[q][3]);
  }
  return surface;
}

// Counts how often each directed edge occurs. A boundary edge, used in one direction only, passes,
// and so does a surface without faces. An edge with three or more faces fails, since one of its
// two directions must then repeat.
bool IsConsistentlyOriented(vtkSurface *surface)
{
  std::map<std::pair<vtkIdType, vtkIdType>, int> directed;
  for (vtkIdType f = 0; f < surface->GetNumberOfCells(); f++)
  {
    if (!surface->IsFaceActive(f))
    {
      continue;
    }
    vtkIdType n;
    vtkIdType *ids;
    surface->GetFaceVertices(f, n, ids);
    for (vtkIdType i = 0; i < n; i++)
    {
      directed[{ ids[i], ids[(i + 1) % n] }]++;
    }
  }
  for (const auto &entry : directed)
  {
    auto reverse = directed.find({ entry.first.second, entry.first.first });
    if (entry.second > 1)
    {
      return false; // the same direction used twice
    }
    if (reverse != directed.end() && reverse->second != 1)
    {
      return false;
    }
  }
  return true;
}

int CountBoundaryEdges(vtkSurface *surface)
{
  int count = 0;
  for (vtkIdType e = 0; e < surface->GetNumberOfEdges(); e++)
  {
    vtkIdType f1, f2;
    surface->GetEdgeFaces(e, f1, f2);
    // The condition adds 0 or 1. Asking for a first face leaves out edges that have no face at
    // all.
    count += surface->IsEdgeActive(e) && f1 >= 0 && f2 < 0;
  }
  return count;
}

int CountNonManifoldEdges(vtkSurface *surface)
{
  int count = 0;
  for (vtkIdType e = 0; e < surface->GetNumberOfEdges(); e++)
  {
    count += surface->IsEdgeActive(e) && surface->GetEdgeNumberOfAdjacentFaces(e) > 2;
  }
  return count;
}

// Sums the signed volumes of the tetrahedra joining the origin to each face. For Tetrahedron()
// only face (1 2 3) misses the origin, and it gives 1/6. Three corners are read per face, so faces
// should be triangles, and the sum is an enclosed volume only for a closed surface.
double SignedVolume(vtkSurface *surface)
{
  double volume = 0;
  for (vtkIdType f = 0; f < surface->GetNumberOfCells(); f++)
  {
    if (!surface->IsFaceActive(f))
    {
      continue;
    }
    vtkIdType a, b, c;
    surface->GetFaceVertices(f, a, b, c);
    double p0[3], p1[3], p2[3], cross[3];
    surface->GetPoint(a, p0);
    surface->GetPoint(b, p1);
    surface->GetPoint(c, p2);
    vtkMath::Cross(p1, p2, cross);
    volume += vtkMath::Dot(p0, cross) / 6.0;
  }
  return volume;
}

namespace
{
// Removes the folders made by MakeTempFolder when the test program ends.
struct TempFolders
{
  std::vector<std::filesystem::path> Paths;
  ~TempFolders()
  {
    for (const auto &path : this->Paths)
    {
      // The error_code overload reports failure without throwing, as an exception leaving a
      // destructor would end the program. A folder the caller has already removed is no error.
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  }
};
TempFolders Folders;
}

// The process id separates test programs running at once, and the counter separates calls within
// one, even with the same tag.
std::string MakeTempFolder(const std::string &tag)
{
  namespace fs = std::filesystem;
  static int counter = 0;
  fs::path path = fs::temp_directory_path() /
    ("castrel_common_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  // Clears what an earlier process with the same id may have left, so the folder starts empty.
  fs::remove_all(path);
  fs::create_directories(path);
  Folders.Paths.push_back(path);
  return path.string();
}

// Binary mode writes line endings unchanged, and existing content is replaced. The file is closed
// on return, so it can be read straight away.
void WriteText(const std::string &path, const std::string &text)
{
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

// A file that cannot be opened yields an empty string, just like an empty file.
std::string ReadText(const std::string &path)
{
  std::ifstream file(path, std::ios::binary);
  std::stringstream buffer;
  buffer << file.rdbuf();
  return buffer.str();
}

// Binary STL holds single-precision coordinates, so values read back can differ slightly from the
// doubles made here.
bool WriteBinarySTL(vtkPolyData *polydata, const std::string &path)
{
  auto writer = vtkSmartPointer<vtkSTLWriter>::New();
  writer->SetInputData(polydata);
  writer->SetFileName(path.c_str());
  writer->SetFileTypeToBinary();
  return writer->Write() == 1;
}
}
