// castrel-mesh-figures: prints, for STL files of a run on a generated scan, the figures that a lab checks
// before it sends a surface on: enclosed volume, self-intersecting triangle pairs, angles, and the distance of
// the points to the exact model (scan folder with "phantom_geometry.txt").
//
// usage: castrel-mesh-figures SCAN_FOLDER FRAME [--position X Y Z] FILE.stl...
//   FRAME "scanner": the files are in the working frame, the scanner's frame moved by the object position
//   (0 0 0 unless given): the scanner's point is the file's point minus the position;
//   FRAME "turned": the files were written by an earlier version, whose working frame also turned the scanner's
//   frame half about y after the translation: the scanner's point is (-x, y, -z) minus the position.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <vtkPolyData.h>

#include "MeshChecks.h"
#include "PhantomModel.h"

int main(int argc, char **argv)
{
  if (argc < 4)
  {
    std::fprintf(stderr, "usage: castrel-mesh-figures SCAN_FOLDER scanner|turned [--position X Y Z] FILE.stl...\n");
    return 2;
  }
  PhantomModel model;
  PhantomGrid grid;
  if (!ReadScanModel(argv[1], model, grid))
  {
    std::fprintf(stderr, "no phantom_geometry.txt in %s\n", argv[1]);
    return 1;
  }
  const bool turned = std::string(argv[2]) == "turned";
  if (!turned && std::string(argv[2]) != "scanner")
  {
    std::fprintf(stderr, "castrel-mesh-figures: the frame is scanner or turned\n");
    return 2;
  }
  double position[3] = {0, 0, 0};
  int first = 3;
  if (std::string(argv[3]) == "--position")
  {
    if (argc < 8)
    {
      std::fprintf(stderr, "castrel-mesh-figures: --position needs three numbers and files after them\n");
      return 2;
    }
    for (int a = 0; a < 3; ++a)
      position[a] = std::atof(argv[4 + a]);
    first = 7;
  }
  std::printf("%-60s %12s %8s %8s %8s %9s %9s\n", "file", "volume mm3", "crossing", "<30 %", "min deg",
              "mean mm", "max mm");
  for (int i = first; i < argc; ++i)
  {
    vtkSmartPointer<vtkPolyData> mesh = ReadStlMesh(argv[i]);
    const AngleFigures angles = Angles(mesh);
    double sum = 0, worst = 0;
    for (vtkIdType p = 0; p < mesh->GetNumberOfPoints(); ++p)
    {
      double x[3];
      mesh->GetPoint(p, x);
      if (turned)
        x[0] = -x[0], x[2] = -x[2];
      const double d = std::abs(model.SignedDistance(x[0] - position[0], x[1] - position[1], x[2] - position[2]));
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
