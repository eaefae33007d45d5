// castrel-mesh-figures: prints, for STL files of a run on a generated scan, the figures that a lab checks
// before it sends a surface on: enclosed volume, self-intersecting triangle pairs, angles, and the distance of
// the points to the exact model (scan folder with "phantom_geometry.txt").
//
// usage: castrel-mesh-figures SCAN_FOLDER FRAME FILE.stl...
//   FRAME "scanner": the files are in the working frame of the scanner's frame, (x, y, z) -> (-x, y, -z);
//   FRAME "mirrored": the slices were stacked highest file first, (x, y, z) -> (-x, y, z - 2 top).
#include <cmath>
#include <cstdio>
#include <string>

#include <vtkPolyData.h>

#include "MeshChecks.h"
#include "PhantomModel.h"

int main(int argc, char **argv)
{
  if (argc < 4)
  {
    std::fprintf(stderr, "usage: castrel-mesh-figures SCAN_FOLDER scanner|mirrored FILE.stl...\n");
    return 2;
  }
  PhantomKind kind;
  PhantomGrid grid;
  bool marker = false;
  PhantomShape shape = PhantomShape::Classic;
  if (!ReadPhantomGeometry(std::string(argv[1]) + "/phantom_geometry.txt", kind, grid, &marker, &shape))
  {
    std::fprintf(stderr, "no phantom_geometry.txt in %s\n", argv[1]);
    return 1;
  }
  const PhantomModel model(kind, marker, shape);
  const bool mirrored = std::string(argv[2]) == "mirrored";
  const double top = grid.origin[2] + (grid.slices - 1) * grid.voxelSize;
  std::printf("%-60s %12s %8s %8s %8s %9s %9s\n", "file", "volume mm3", "crossing", "<30 %", "min deg",
              "mean mm", "max mm");
  for (int i = 3; i < argc; ++i)
  {
    vtkSmartPointer<vtkPolyData> mesh = ReadStlMesh(argv[i]);
    const AngleFigures angles = Angles(mesh);
    double sum = 0, worst = 0;
    for (vtkIdType p = 0; p < mesh->GetNumberOfPoints(); ++p)
    {
      double x[3];
      mesh->GetPoint(p, x);
      const double z = mirrored ? x[2] + 2.0 * top : -x[2];
      const double d = std::abs(model.SignedDistance(-x[0], x[1], z));
      sum += d;
      worst = std::max(worst, d);
    }
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    std::printf("%-60s %12.0f %8lld %8.1f %8.2f %9.3f %9.3f\n", name.c_str(), EnclosedVolume(mesh),
                SelfIntersectingPairs(mesh), angles.percentBelow30, angles.minimum,
                sum / std::max<vtkIdType>(1, mesh->GetNumberOfPoints()), worst);
  }
  return 0;
}
