/*
 * Builds the meshes that the denoising tests run on and measures results against exact normals.
 * The builders with a fixed shape collect points and index triples and hand both to MakeMesh,
 * which keeps their order, so face f is the f-th triple pushed. The exact normals collected beside
 * the triples, CornerPoints and MeanAngularErrorDegrees depend on that numbering. Noise moves
 * vertices without touching faces, so the same normals still serve as the reference afterwards.
 * ScratchFolder ties a temporary directory to the lifetime of an object.
 */
#include "DenoiseTestMeshes.h"

#include "FaceQuantities.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <tuple>
#include <unistd.h>

namespace denoise_test
{
DenoiseMesh MakeMesh(const std::vector<OpenMesh::Vec3d> &points, const std::vector<std::vector<int>> &triangles)
{
  DenoiseMesh mesh;
  std::vector<DenoiseMesh::VertexHandle> handles;
  for (const OpenMesh::Vec3d &p : points)
  {
    handles.push_back(mesh.add_vertex(p));
  }
  for (const std::vector<int> &t : triangles)
  {
    const DenoiseMesh::FaceHandle fh = mesh.add_face(handles[t[0]], handles[t[1]], handles[t[2]]);
    // add_face returns an invalid handle for a triangle that would make the mesh non-manifold.
    // Carrying on would shift the indices of later faces away from their exact normals, so the
    // build stops.
    if (!fh.is_valid())
    {
      throw std::runtime_error("test mesh: face could not be added");
    }
  }
  return mesh;
}

DenoiseMesh MakePlane(int cells, double spacing, double height)
{
  std::vector<OpenMesh::Vec3d> points;
  // Rows of cells + 1 points, one after the other, give the numbering that PlaneVertex computes:
  // with cells = 2, point (1, 1) is pushed fifth and has index 1 * 3 + 1 = 4.
  for (int j = 0; j <= cells; ++j)
  {
    for (int i = 0; i <= cells; ++i)
    {
      points.emplace_back(i * spacing, j * spacing, height);
    }
  }
  std::vector<std::vector<int>> triangles;
  for (int j = 0; j < cells; ++j)
  {
    for (int i = 0; i < cells; ++i)
    {
      const int a = PlaneVertex(cells, i, j), b = PlaneVertex(cells, i + 1, j);
      const int c = PlaneVertex(cells, i + 1, j + 1), d = PlaneVertex(cells, i, j + 1);
      if ((i + j) % 2 == 0)
      {
        triangles.push_back({a, b, c});
        triangles.push_back({a, c, d});
      }
      else
      {
        triangles.push_back({a, b, d});
        triangles.push_back({b, c, d});
      }
    }
  }
  return MakeMesh(points, triangles);
}

DenoiseMesh MakeCube(int n, double size, VectorList *exactNormals)
{
  typedef std::tuple<int, int, int> Key;
  std::map<Key, int> index;
  std::vector<OpenMesh::Vec3d> points;
  std::vector<std::vector<int>> triangles;
  VectorList normals;
  // Looking vertices up by integer grid coordinates lets sides that meet at an edge share them
  // without comparing rounded doubles. For n = 2 the six sides ask for 6 * 9 = 54 grid points and
  // get 26 vertices.
  auto vertex = [&](int x, int y, int z) {
    const Key key(x, y, z);
    auto found = index.find(key);
    if (found != index.end())
    {
      return found->second;
    }
    const int id = static_cast<int>(points.size());
    points.emplace_back(x * size / n, y * size / n, z * size / n);
    index[key] = id;
    return id;
  };
  struct Side
  {
    int origin[3], u[3], v[3];
  };
  // u x v must point outward, as it gives both the exact normal and the winding: (1, 0, 0) x (0,
  // 1, 0) = (0, 0, 1) for the side at z = n, and the swapped axes give (0, 0, -1) at z = 0.
  const Side sides[6] = {{{0, 0, n}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}},
    {{n, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, n, 0}, {0, 0, 1}, {1, 0, 0}},
    {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}};
  for (const Side &side : sides)
  {
    const OpenMesh::Vec3d u(side.u[0], side.u[1], side.u[2]), v(side.v[0], side.v[1], side.v[2]);
    const OpenMesh::Vec3d outward = OpenMesh::cross(u, v);
    auto at = [&](int a, int b) {
      return vertex(side.origin[0] + a * side.u[0] + b * side.v[0], side.origin[1] + a * side.u[1] + b * side.v[1],
        side.origin[2] + a * side.u[2] + b * side.v[2]);
    };
    for (int b = 0; b < n; ++b)
    {
      for (int a = 0; a < n; ++a)
      {
        triangles.push_back({at(a, b), at(a + 1, b), at(a + 1, b + 1)});
        triangles.push_back({at(a, b), at(a + 1, b + 1), at(a, b + 1)});
        normals.push_back(outward);
        normals.push_back(outward);
      }
    }
  }
  if (exactNormals)
  {
    *exactNormals = normals;
  }
  return MakeMesh(points, triangles);
}

DenoiseMesh MakeVoxelSurface(const std::vector<std::array<int, 3>> &voxels, int n, VectorList *exactNormals)
{
  typedef std::tuple<int, int, int> Key;
  std::set<Key> coarse;
  for (const auto &v : voxels)
  {
    coarse.insert(Key(v[0], v[1], v[2]));
  }
  // Plain integer division truncates towards zero and would put cell -1 into voxel 0. This rounds
  // down: for n = 3, cells -1 and -3 belong to voxel -1 and cell -4 to voxel -2.
  auto floorDiv = [n](int a) { return a >= 0 ? a / n : -((-a + n - 1) / n); };
  auto inside = [&](int i, int j, int k) { return coarse.count(Key(floorDiv(i), floorDiv(j), floorDiv(k))) > 0; };

  std::map<Key, int> index;
  std::vector<OpenMesh::Vec3d> points;
  std::vector<std::vector<int>> triangles;
  VectorList normals;
  auto vertex = [&](int x, int y, int z) {
    const Key key(x, y, z);
    auto found = index.find(key);
    if (found != index.end())
    {
      return found->second;
    }
    const int id = static_cast<int>(points.size());
    points.emplace_back(static_cast<double>(x) / n, static_cast<double>(y) / n, static_cast<double>(z) / n);
    index[key] = id;
    return id;
  };
  // Per direction: the neighbour offset, and the quad's origin offset and spanning axes (u x v outward).
  struct Direction
  {
    int step[3], origin[3], u[3], v[3];
  };
  const Direction directions[6] = {{{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    {{-1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
    {{0, -1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
    {{0, 0, -1}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}}};
  // Keeps only the cell sides whose neighbouring cell lies outside the union, so walls between
  // touching voxels vanish. The set only answers lookups while this loop runs over the vector, so
  // each voxel must be listed once; a repeat would emit its sides twice.
  for (const auto &v : voxels)
  {
    for (int i = v[0] * n; i < (v[0] + 1) * n; ++i)
    {
      for (int j = v[1] * n; j < (v[1] + 1) * n; ++j)
      {
        for (int k = v[2] * n; k < (v[2] + 1) * n; ++k)
        {
          for (const Direction &d : directions)
          {
            if (inside(i + d.step[0], j + d.step[1], k + d.step[2]))
            {
              continue;
            }
            const int o[3] = {i + d.origin[0], j + d.origin[1], k + d.origin[2]};
            auto at = [&](int a, int b) {
              return vertex(o[0] + a * d.u[0] + b * d.v[0], o[1] + a * d.u[1] + b * d.v[1], o[2] + a * d.u[2] + b * d.v[2]);
            };
            triangles.push_back({at(0, 0), at(1, 0), at(1, 1)});
            triangles.push_back({at(0, 0), at(1, 1), at(0, 1)});
            const OpenMesh::Vec3d outward(d.step[0], d.step[1], d.step[2]);
            normals.push_back(outward);
            normals.push_back(outward);
          }
        }
      }
    }
  }
  if (exactNormals)
  {
    *exactNormals = normals;
  }
  return MakeMesh(points, triangles);
}

VectorList CornerPoints(const DenoiseMesh &mesh, const VectorList &exactNormals)
{
  VectorList corners;
  for (auto vh : mesh.vertices())
  {
    // Normals are compared as exact doubles, so this needs the builders' axis normals, not
    // computed ones with rounding errors. On a cube, a vertex on an edge sees two normals and a
    // corner three.
    std::set<std::tuple<double, double, double>> distinct;
    for (auto fh : mesh.vf_range(vh))
    {
      const OpenMesh::Vec3d &n = exactNormals[fh.idx()];
      distinct.insert(std::make_tuple(n[0], n[1], n[2]));
    }
    if (distinct.size() >= 3)
    {
      corners.push_back(mesh.point(vh));
    }
  }
  return corners;
}

DenoiseMesh MakeHorseshoe(int armCells)
{
  // Cells (i, j): base rows j = 0, 1 for i = 0..4; arms i = 0, 1 and i = 3, 4 for j = 2..armCells+1.
  std::map<std::pair<int, int>, int> index;
  std::vector<OpenMesh::Vec3d> points;
  std::vector<std::vector<int>> triangles;
  auto vertex = [&](int i, int j) {
    auto found = index.find({i, j});
    if (found != index.end())
    {
      return found->second;
    }
    const int id = static_cast<int>(points.size());
    points.emplace_back(i, j, 0.0);
    index[{i, j}] = id;
    return id;
  };
  for (int j = 0; j < armCells + 2; ++j)
  {
    for (int i = 0; i < 5; ++i)
    {
      // Dropping column 2 above the base opens the gap between x = 2 and x = 3, so the only way
      // from one arm to the other leads down through the two base rows.
      if (j >= 2 && i == 2)
      {
        continue;
      }
      triangles.push_back({vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1)});
      triangles.push_back({vertex(i, j), vertex(i + 1, j + 1), vertex(i, j + 1)});
    }
  }
  return MakeMesh(points, triangles);
}

int AddLoneTriangle(DenoiseMesh &mesh, const OpenMesh::Vec3d &corner)
{
  const DenoiseMesh::VertexHandle a = mesh.add_vertex(corner);
  const DenoiseMesh::VertexHandle b = mesh.add_vertex(corner + OpenMesh::Vec3d(1, 0, 0));
  // The 0.5 tilts the triangle: its normal lies along (0, -0.5, 1) and differs from that of a
  // horizontal plane.
  const DenoiseMesh::VertexHandle c = mesh.add_vertex(corner + OpenMesh::Vec3d(0, 1, 0.5));
  return mesh.add_face(a, b, c).idx();
}

DenoiseMesh MakeSphere(int subdivisions, double radius)
{
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;
  const std::vector<OpenMesh::Vec3d> corners = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t},
    {0, 1, t}, {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  const int sides[20][3] = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
    {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8}, {3, 8, 9}, {4, 9, 5},
    {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
  // Grid points of every side, shared along the sides' edges and corners through a map of exact keys.
  std::vector<OpenMesh::Vec3d> points;
  std::map<std::tuple<long long, long long, long long>, int> index;
  auto point = [&](const OpenMesh::Vec3d &p) {
    const OpenMesh::Vec3d onSphere = p / p.norm() * radius;
    // Points on an icosahedron edge are computed from both adjoining sides with different
    // rounding, so the keys are rounded to 1e-9 of the radius. Without a match the sphere would
    // come apart along those edges.
    const auto key = std::make_tuple(std::llround(onSphere[0] * 1e9 / radius), std::llround(onSphere[1] * 1e9 / radius),
      std::llround(onSphere[2] * 1e9 / radius));
    const auto found = index.find(key);
    if (found != index.end())
    {
      return found->second;
    }
    points.push_back(onSphere);
    return index[key] = static_cast<int>(points.size()) - 1;
  };
  const int n = subdivisions;
  std::vector<std::vector<int>> triangles;
  for (const auto &side : sides)
  {
    const OpenMesh::Vec3d a = corners[side[0]], b = corners[side[1]], c = corners[side[2]];
    auto at = [&](int i, int j) { return point(a + (b - a) * (double(i) / n) + (c - a) * (double(j) / n)); };
    for (int j = 0; j < n; ++j)
    {
      // Row j holds n - j upright triangles and n - j - 1 inverted ones between them: for n = 2
      // that is 2 + 1, then 1 + 0, so 4 in all.
      for (int i = 0; i + j < n; ++i)
      {
        triangles.push_back({at(i, j), at(i + 1, j), at(i, j + 1)});
        if (i + j + 1 < n)
        {
          triangles.push_back({at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
        }
      }
    }
  }
  return MakeMesh(points, triangles);
}

void AddNormalNoise(DenoiseMesh &mesh, double sigma, unsigned seed)
{
  // Normals and areas are taken before any vertex moves, so one vertex's displacement does not
  // depend on those moved earlier.
  const VectorList faceNormals = ComputeFaceNormals(mesh);
  const std::vector<double> areas = ComputeFaceAreas(mesh);
  VectorList vertexNormals(mesh.n_vertices(), OpenMesh::Vec3d(0, 0, 0));
  for (DenoiseMesh::FaceHandle fh : mesh.faces())
  {
    for (DenoiseMesh::VertexHandle vh : mesh.fv_range(fh))
    {
      vertexNormals[vh.idx()] += areas[fh.idx()] * faceNormals[fh.idx()];
    }
  }
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0.0, sigma);
  for (DenoiseMesh::VertexHandle vh : mesh.vertices())
  {
    OpenMesh::Vec3d n = vertexNormals[vh.idx()];
    // The sum is zero for a vertex without faces or with cancelling normals; dividing would give
    // NaN. Such a vertex still draws a random number but stays in place.
    if (n.norm() > 0)
    {
      n /= n.norm();
    }
    mesh.set_point(vh, mesh.point(vh) + gauss(random) * n);
  }
}

double MeanEdgeLength(const DenoiseMesh &mesh)
{
  double sum = 0.0;
  for (DenoiseMesh::EdgeHandle eh : mesh.edges())
  {
    sum += mesh.calc_edge_length(eh);
  }
  return mesh.n_edges() ? sum / mesh.n_edges() : 0.0;
}

double AngleDegrees(const OpenMesh::Vec3d &a, const OpenMesh::Vec3d &b)
{
  // Rounding can push the cosine of parallel vectors slightly past 1, where acos would return NaN,
  // hence the clamp.
  const double c = std::max(-1.0, std::min(1.0, OpenMesh::dot(a, b) / (a.norm() * b.norm())));
  return std::acos(c) * 180.0 / M_PI;
}

double MeanAngularErrorDegrees(DenoiseMesh &mesh, const VectorList &exactNormals)
{
  const VectorList normals = ComputeFaceNormals(mesh);
  double sum = 0.0;
  // exactNormals needs an entry for each face of the mesh, and the mesh needs at least one face
  // for the mean to exist.
  for (size_t f = 0; f < normals.size(); ++f)
  {
    sum += AngleDegrees(normals[f], exactNormals[f]);
  }
  return sum / normals.size();
}

VectorList Points(const DenoiseMesh &mesh)
{
  VectorList points;
  for (DenoiseMesh::VertexHandle vh : mesh.vertices())
  {
    points.push_back(mesh.point(vh));
  }
  return points;
}

bool WriteBinaryStl(const DenoiseMesh &mesh, const std::string &path)
{
  // OpenMesh picks the format by the file extension, so path must end in .stl; the option only
  // selects the binary variant.
  return OpenMesh::IO::write_mesh(mesh, path, OpenMesh::IO::Options(OpenMesh::IO::Options::Binary));
}

ScratchFolder::ScratchFolder()
{
  std::string pattern = (std::filesystem::temp_directory_path() / "castrel-denoise-XXXXXX").string();
  // mkdtemp replaces the six X in place, so it needs a writable, null-terminated copy of the
  // pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data()))
  {
    throw std::runtime_error("cannot create a temporary folder");
  }
  this->path = buffer.data();
}

ScratchFolder::~ScratchFolder()
{
  // With an error_code, remove_all reports file-system errors there instead of throwing; an
  // exception leaving this destructor would terminate the test program.
  std::error_code ignored;
  std::filesystem::remove_all(this->path, ignored);
}
} // namespace denoise_test
