// castrel_accuracy_figures: how far the STL files of a batch run on a generated scan lie from the exact object.
//
// usage: castrel_accuracy_figures SCAN_FOLDER X Y Z FILE.stl...
//   SCAN_FOLDER holds "phantom_geometry.txt"; X Y Z is the run's --position. The files are in the working frame
//   (WorkingFrame.h: the scanner's frame moved by the object position).
//
// Prints one line per file, tab-separated: the file's name, then in voxels the area-weighted signed mean
// (outside positive), mean, 95th percentile and largest distance of the surface to the exact object, the
// enclosed volume's error against the exact volume in percent, the area-weighted signed mean over the cusps
// (the points within 3 mm of a tooth's tip along its axis) in voxels, and the area-weighted mean angle between
// each facet's normal and the exact surface's normal in degrees, and, for the dental stone model, the angle the
// surface turns through across the plinth's top edge in degrees (exactly 90; "nan" for other objects): along the
// straight parts of that edge (the back and the two sides, clear of the corners), in pieces of 2 mm, the facets
// whose centroids lie within 1 mm of the exact edge line are split by the plane bisecting the edge into the top
// side and the wall side; the angle between the two sides' area-weighted mean normals, averaged over the pieces, is
// the figure. A rounded edge turns through less within that band. Each triangle is sampled at its centroid and at
// the three points (2/3, 1/6, 1/6); the largest distance also looks at the vertices.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <vtkCellArray.h>
#include <vtkPolyData.h>
#include <vtkSTLReader.h>
#include <vtkSmartPointer.h>

#include "PhantomModel.h"
#include "WorkingFrame.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kCuspDepth = 3.0;  // mm below a tooth's tip

// Exact volume of the object: the bounding box cut into cells recursively; a cell whose centre lies farther
// from the surface than its half diagonal is wholly inside or outside (the distance never exceeds the true
// one), the others are cut further down to cells of `leaf` mm, which count the fraction of a ramp one cell wide.
// (On the dental shapes 0.08 mm and 0.02 mm leaves give volumes within 0.001 % of each other.)
double ExactVolume(const PhantomModel &model, double leaf)
{
  double centre[3], half[3];
  model.Bounds(centre, half);
  const double side = 2.0 * (std::max({half[0], half[1], half[2]}) + 1.0);
  double volume = 0.0;
  struct Box
  {
    double x, y, z, size;
  };
  std::vector<Box> stack{{centre[0], centre[1], centre[2], side}};
  while (!stack.empty())
  {
    const Box b = stack.back();
    stack.pop_back();
    const double d = model.SignedDistance(b.x, b.y, b.z);
    const double reach = 0.5 * std::sqrt(3.0) * b.size;
    if (d >= reach)
      continue;
    if (d <= -reach)
    {
      volume += b.size * b.size * b.size;
      continue;
    }
    if (b.size <= leaf)
    {
      volume += b.size * b.size * b.size * std::clamp(0.5 - d / b.size, 0.0, 1.0);
      continue;
    }
    const double q = 0.25 * b.size;
    for (int k = 0; k < 8; ++k)
      stack.push_back({b.x + ((k & 1) ? q : -q), b.y + ((k & 2) ? q : -q), b.z + ((k & 4) ? q : -q), 0.5 * b.size});
  }
  return volume;
}

struct Sample
{
  double distance, weight;
};

// The straight parts of the dental stone model's plinth top edge (PhantomModel.cxx: a 56 x 52 mm plinth, top at
// z = 7, front corners rounded by 16 mm): from `start` along `direction` for `length` mm, the wall's outward
// normal `wall`. Each stays 3 mm clear of the corners and 2.5 mm or more from the gum ridge.
struct EdgePart
{
  double start[3], direction[3], length, wall[3];
};
const EdgePart kPlinthTopEdge[] = {
  {{-25.0, -26.0, 7.0}, {1.0, 0.0, 0.0}, 50.0, {0.0, -1.0, 0.0}},
  {{28.0, -23.0, 7.0}, {0.0, 1.0, 0.0}, 30.0, {1.0, 0.0, 0.0}},
  {{-28.0, -23.0, 7.0}, {0.0, 1.0, 0.0}, 30.0, {-1.0, 0.0, 0.0}},
};
constexpr double kEdgeBand = 1.0;  // mm from the edge line
constexpr double kEdgePiece = 2.0; // mm along it

// Accumulates, per piece of the edge, the area-weighted normals of the top side and the wall side.
class EdgeAngle
{
public:
  EdgeAngle()
  {
    for (const EdgePart &part : kPlinthTopEdge)
      this->sums.emplace_back(static_cast<size_t>(std::ceil(part.length / kEdgePiece)), std::array<double, 6>{});
  }
  void Add(const double centroid[3], const double areaNormal[3])
  {
    for (size_t e = 0; e < std::size(kPlinthTopEdge); ++e)
    {
      const EdgePart &part = kPlinthTopEdge[e];
      double d[3], along = 0.0, out = 0.0;
      for (int a = 0; a < 3; ++a)
      {
        d[a] = centroid[a] - part.start[a];
        along += d[a] * part.direction[a];
        out += d[a] * part.wall[a];
      }
      const double up = d[2];
      if (along < 0.0 || along >= part.length || out * out + up * up > kEdgeBand * kEdgeBand)
        continue;
      // Top side: farther inside than below the top (bisector of the edge); wall side otherwise.
      const int side = -out > -up ? 0 : 3;
      std::array<double, 6> &sum = this->sums[e][static_cast<size_t>(along / kEdgePiece)];
      for (int a = 0; a < 3; ++a)
        sum[side + a] += areaNormal[a];
    }
  }
  // Mean over the pieces with facets on both sides of the angle between the sides' mean normals (degrees).
  double Degrees() const
  {
    double total = 0.0;
    int pieces = 0;
    for (const auto &part : this->sums)
      for (const auto &s : part)
      {
        const double top = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        const double wall = std::sqrt(s[3] * s[3] + s[4] * s[4] + s[5] * s[5]);
        if (top <= 0.0 || wall <= 0.0)
          continue;
        const double cosine = (s[0] * s[3] + s[1] * s[4] + s[2] * s[5]) / (top * wall);
        total += std::acos(std::clamp(cosine, -1.0, 1.0)) * 180.0 / kPi;
        ++pieces;
      }
    return pieces > 0 ? total / pieces : std::nan("");
  }

private:
  std::vector<std::vector<std::array<double, 6>>> sums;
};
} // namespace

int main(int argc, char **argv)
{
  if (argc < 6)
  {
    std::fprintf(stderr, "usage: castrel_accuracy_figures SCAN_FOLDER X Y Z FILE.stl...\n");
    return 2;
  }
  PhantomModel model;
  PhantomGrid grid;
  if (!ReadScanModel(argv[1], model, grid))
  {
    std::fprintf(stderr, "castrel_accuracy_figures: no phantom_geometry.txt in %s\n", argv[1]);
    return 1;
  }
  const double position[3] = {std::atof(argv[2]), std::atof(argv[3]), std::atof(argv[4])};
  const double voxel = grid.voxelSize;
  const double exactVolume = ExactVolume(model, 0.08);
  auto toScan = [&](const double q[3], double p[3]) { WorkingFrameToScanner(position, q, p); };

  for (int f = 5; f < argc; ++f)
  {
    auto reader = vtkSmartPointer<vtkSTLReader>::New();
    reader->SetFileName(argv[f]);
    reader->Update();
    vtkPolyData *mesh = reader->GetOutput();
    if (!mesh || mesh->GetNumberOfCells() == 0)
    {
      std::fprintf(stderr, "castrel_accuracy_figures: cannot read %s\n", argv[f]);
      return 1;
    }
    std::vector<Sample> samples;
    double signedSum = 0.0, absSum = 0.0, weightSum = 0.0, largest = 0.0, volume = 0.0;
    double cuspSum = 0.0, cuspWeight = 0.0, angleSum = 0.0;
    EdgeAngle edge;
    const bool plinth = model.Shape() == PhantomShape::Dental && model.Kind() == PhantomKind::Stone;
    vtkCellArray *polys = mesh->GetPolys();
    vtkIdType n = 0;
    const vtkIdType *ids = nullptr;
    for (polys->InitTraversal(); polys->GetNextCell(n, ids);)
    {
      if (n != 3)
        continue;
      double q[3][3], p[3][3];
      for (int c = 0; c < 3; ++c)
      {
        mesh->GetPoint(ids[c], q[c]);
        toScan(q[c], p[c]);
        largest = std::max(largest, std::fabs(model.SignedDistance(p[c][0], p[c][1], p[c][2])));
      }
      // Volume in the working frame (a translation of the scan's frame: the same volume).
      volume += (q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) - q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
                 q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0])) /
                6.0;
      // Facet normal in the scan's frame, and area.
      double e1[3], e2[3], normal[3];
      for (int a = 0; a < 3; ++a)
      {
        e1[a] = p[1][a] - p[0][a];
        e2[a] = p[2][a] - p[0][a];
      }
      normal[0] = e1[1] * e2[2] - e1[2] * e2[1];
      normal[1] = e1[2] * e2[0] - e1[0] * e2[2];
      normal[2] = e1[0] * e2[1] - e1[1] * e2[0];
      const double twiceArea = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
      if (twiceArea <= 0.0)
        continue;
      const double area = 0.5 * twiceArea;
      const double weights[4][3] = {{1.0 / 3, 1.0 / 3, 1.0 / 3},
                                    {2.0 / 3, 1.0 / 6, 1.0 / 6},
                                    {1.0 / 6, 2.0 / 3, 1.0 / 6},
                                    {1.0 / 6, 1.0 / 6, 2.0 / 3}};
      for (const auto &w : weights)
      {
        double x[3];
        for (int a = 0; a < 3; ++a)
          x[a] = w[0] * p[0][a] + w[1] * p[1][a] + w[2] * p[2][a];
        const double d = model.SignedDistance(x[0], x[1], x[2]) / voxel;
        samples.push_back({std::fabs(d), 0.25 * area});
        signedSum += 0.25 * area * d;
        absSum += 0.25 * area * std::fabs(d);
        weightSum += 0.25 * area;
        largest = std::max(largest, std::fabs(d) * voxel);
        if (model.ToothTipDepth(x[0], x[1], x[2]) <= kCuspDepth)
        {
          cuspSum += 0.25 * area * d;
          cuspWeight += 0.25 * area;
        }
      }
      // The exact normal: the distance's gradient at the centroid (central differences).
      double c[3], gradient[3], length = 0.0;
      for (int a = 0; a < 3; ++a)
        c[a] = (p[0][a] + p[1][a] + p[2][a]) / 3.0;
      if (plinth)
        edge.Add(c, normal);
      const double h = 1e-4;
      for (int a = 0; a < 3; ++a)
      {
        double plus[3] = {c[0], c[1], c[2]}, minus[3] = {c[0], c[1], c[2]};
        plus[a] += h;
        minus[a] -= h;
        gradient[a] =
          model.SignedDistance(plus[0], plus[1], plus[2]) - model.SignedDistance(minus[0], minus[1], minus[2]);
        length += gradient[a] * gradient[a];
      }
      length = std::sqrt(length);
      if (length > 0.0)
      {
        const double cosine =
          (normal[0] * gradient[0] + normal[1] * gradient[1] + normal[2] * gradient[2]) / (twiceArea * length);
        angleSum += area * std::acos(std::clamp(cosine, -1.0, 1.0)) * 180.0 / kPi;
      }
    }
    std::sort(samples.begin(), samples.end(), [](const Sample &a, const Sample &b) { return a.distance < b.distance; });
    double accumulated = 0.0, p95 = samples.empty() ? 0.0 : samples.back().distance;
    for (const Sample &s : samples)
    {
      accumulated += s.weight;
      if (accumulated >= 0.95 * weightSum)
      {
        p95 = s.distance;
        break;
      }
    }
    std::string name = argv[f];
    name = name.substr(name.find_last_of('/') + 1);
    std::printf("%s\t%.4f\t%.4f\t%.4f\t%.4f\t%.3f\t%.4f\t%.2f\t%.2f\n", name.c_str(), signedSum / weightSum,
                absSum / weightSum, p95, largest / voxel, 100.0 * (std::fabs(volume) - exactVolume) / exactVolume,
                cuspWeight > 0.0 ? cuspSum / cuspWeight : 0.0, angleSum / weightSum,
                plinth ? edge.Degrees() : std::nan(""));
  }
  return 0;
}
