// The two surface placements side by side against exact geometry: a sphere written here with a true partial
// volume (each voxel's material fraction), and the scan generator's stone model and impression at two voxel
// sizes, all with noise. Distances are taken at the surface's points and given in voxels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>

#include <vtkContourFilter.h>
#include <vtkPolyDataAlgorithm.h>
#include <vtkImageData.h>
#include <vtkImageImport.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>

#include "MeshChecks.h"
#include "DicomSeriesWriter.h"
#include "PhantomModel.h"
#include "ReferenceChain.h"
#include "TempFolder.h"
#include "VolumeItk.h"
#include "VolumeSteps.h"

namespace
{
struct Figures
{
  double signedMean = 0, mean = 0, max = 0;
  long long triangles = 0;
};

// Reads, segments with `method`, places the surface and contours it; signedDistance gives mm at a point.
template <typename Distance>
Figures Measure(const std::string &folder, int method, bool subvoxel, double voxel, Distance signedDistance,
                VolumeContext *keep = nullptr)
{
  VolumeContext local;
  VolumeContext &context = keep ? *keep : local;
  std::string error;
  const IntensityRange range = ReadDicomSeries(context, folder, &error);
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_TRUE(SegmentVolume(context, method, range, &error)) << error;
  if (subvoxel)
    EXPECT_TRUE(PlaceSurfaceOnGreyValues(context, &error)) << error;
  context.imageImporter = vtkSmartPointer<vtkImageImport>::New();
  EXPECT_TRUE(ConnectToVtk(context, &error)) << error;
  Figures f;
  f.triangles = ExtractIsoSurface(context);
  vtkPoints *points = context.isoSurfaceFilter->GetOutput()->GetPoints();
  const vtkIdType n = points ? points->GetNumberOfPoints() : 0;
  for (vtkIdType i = 0; i < n; ++i)
  {
    double p[3];
    points->GetPoint(i, p);
    const double d = signedDistance(p[0], p[1], p[2]) / voxel;
    f.signedMean += d;
    f.mean += std::fabs(d);
    f.max = std::max(f.max, std::fabs(d));
  }
  if (n > 0)
  {
    f.signedMean /= n;
    f.mean /= n;
  }
  return f;
}

void Print(const char *what, const Figures &binary, const Figures &subvoxel)
{
  std::printf("%-34s binary: signed %+.3f mean %.3f max %.3f voxel (%lld triangles) | subvoxel: signed %+.3f "
              "mean %.3f max %.3f voxel (%lld triangles)\n",
              what, binary.signedMean, binary.mean, binary.max, binary.triangles, subvoxel.signedMean, subvoxel.mean,
              subvoxel.max, subvoxel.triangles);
}

// A sphere of radius r (mm) in air, each voxel holding its material fraction (4 x 4 x 4 samples where the
// surface passes through it), with Gaussian noise.
void WriteSphere(const std::string &folder, int n, double voxel, double r, double noise, const double centre[3])
{
  PhantomGrid grid;
  grid.columns = grid.rows = grid.slices = n;
  grid.voxelSize = voxel;
  std::vector<std::int16_t> voxels(static_cast<size_t>(n) * n * n);
  std::mt19937_64 random(17);
  std::normal_distribution<double> gauss(0.0, noise);
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
      {
        const double x = i * voxel - centre[0], y = j * voxel - centre[1], z = k * voxel - centre[2];
        const double d = std::sqrt(x * x + y * y + z * z) - r;
        double fill = d < 0 ? 1.0 : 0.0;
        if (std::fabs(d) < voxel)
        {
          int inside = 0;
          for (int c = 0; c < 64; ++c)
          {
            const double sx = x + ((c % 4) + 0.5) / 4 * voxel - 0.5 * voxel;
            const double sy = y + ((c / 4 % 4) + 0.5) / 4 * voxel - 0.5 * voxel;
            const double sz = z + ((c / 16) + 0.5) / 4 * voxel - 0.5 * voxel;
            inside += sx * sx + sy * sy + sz * sz < r * r;
          }
          fill = inside / 64.0;
        }
        voxels[(static_cast<size_t>(k) * n + j) * n + i] =
          static_cast<std::int16_t>(std::lround(-1000.0 + 2500.0 * fill + gauss(random)));
      }
  ASSERT_TRUE(WriteCtSeries(folder, voxels, grid, 0, 5));
}
} // namespace

TEST(SurfacePlacement, SubvoxelSurfaceLiesOnTheExactSphere)
{
  TempFolder temp;
  const double voxel = 0.2, r = 3.0, centre[3] = {4.1, 4.0, 3.93};
  WriteSphere(temp.Path(), 41, voxel, r, 40.0, centre);
  auto sphere = [&](double x, double y, double z) {
    return std::sqrt((x - centre[0]) * (x - centre[0]) + (y - centre[1]) * (y - centre[1]) +
                     (z - centre[2]) * (z - centre[2])) - r;
  };
  const Figures binary = Measure(temp.Path(), 8, false, voxel, sphere);
  VolumeContext context;
  const Figures subvoxel = Measure(temp.Path(), 8, true, voxel, sphere, &context);
  Print("sphere r 3 mm, 0.2 mm voxels:", binary, subvoxel);
  std::printf("level %.1f between material %.1f and background %.1f\n", context.greyClasses.level,
              context.greyClasses.materialMean, context.greyClasses.backgroundMean);

  // The binary surface shrinks by about a third of a voxel; the sub-voxel one does not.
  EXPECT_LT(binary.signedMean, -0.2);
  EXPECT_NEAR(subvoxel.signedMean, 0.0, 0.05);
  EXPECT_LE(subvoxel.mean, 0.1);
  EXPECT_LE(subvoxel.max, 0.5);
  EXPECT_NEAR(context.greyClasses.materialMean, 1500.0, 60.0);
  EXPECT_NEAR(context.greyClasses.backgroundMean, -1000.0, 60.0);
  EXPECT_DOUBLE_EQ(context.isoLevel, context.greyClasses.level);
}

TEST(SurfacePlacement, SubvoxelSurfaceIsCloserToTheGeneratedObjects)
{
  const struct
  {
    const char *what;
    PhantomKind kind;
    double voxel;
    int columns, rows, slices;
  } cases[] = {
    {"stone model, 0.3 mm voxels:", PhantomKind::Stone, 0.3, 240, 212, 64},
    {"stone model, 0.5 mm voxels:", PhantomKind::Stone, 0.5, 144, 128, 40},
    {"impression, 0.3 mm voxels:", PhantomKind::Impression, 0.3, 264, 236, 74},
    {"impression, 0.5 mm voxels:", PhantomKind::Impression, 0.5, 160, 144, 48},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    PhantomSettings s;
    s.kind = c.kind;
    s.voxelSize = c.voxel;
    s.columns = c.columns;
    s.rows = c.rows;
    s.slices = c.slices;
    s.noise = 30.0;
    s.seed = 11;
    ASSERT_TRUE(WritePhantomScan(temp.Path(), s));
    const PhantomModel model(c.kind);
    auto exact = [&](double x, double y, double z) { return model.SignedDistance(x, y, z); };
    const Figures binary = Measure(temp.Path(), 8, false, c.voxel, exact);
    const Figures subvoxel = Measure(temp.Path(), 8, true, c.voxel, exact);
    Print(c.what, binary, subvoxel);
    EXPECT_GT(binary.triangles, 1000);
    EXPECT_LT(subvoxel.mean, 0.75 * binary.mean);
    EXPECT_LT(std::fabs(subvoxel.signedMean), 0.1);
  }
}

// The default placement is the segmented volume contoured at 128, exactly as it always was: the stage's surface
// is compared triangle by triangle with one built here straight from the same threshold filter, and a context that
// ran a sub-voxel surface before goes back to it.
TEST(SurfacePlacement, BinaryPlacementIsTheSegmentedVolumeContouredAt128)
{
  TempFolder temp;
  PhantomSettings s;
  s.columns = 120;
  s.rows = 104;
  s.slices = 40;
  s.voxelSize = 0.5;
  s.noise = 30.0;
  ASSERT_TRUE(WritePhantomScan(temp.Path(), s));

  VolumeContext context;
  Measure(temp.Path(), 8, true, 1.0, [](double, double, double) { return 0.0; }, &context);
  Measure(temp.Path(), 8, false, 1.0, [](double, double, double) { return 0.0; }, &context);
  EXPECT_EQ(context.isoLevel, 128.0);
  vtkPolyData *stage = context.isoSurfaceFilter->GetOutput();

  // The reference: Shanbhag, 25 bins, inside = the maximum, outside = the minimum, copied into VTK and contoured
  // (on the volume read afresh: the stage's two-valued volume has taken the place of the read one).
  VolumeContext fresh;
  ReadDicomSeries(fresh, temp.Path());
  int threshold = 0;
  FilterOutputImage::Pointer segmented = ReferenceSegmentation(fresh.itk->volume, 8, &threshold);
  ASSERT_TRUE(segmented);
  vtkSmartPointer<vtkPolyData> reference = ReferenceSurface(segmented);

  // The same triangles, wound the same way, on the same points bit for bit; their order may differ (the stage
  // draws the two-valued volume's surface with its own extractor).
  ASSERT_EQ(stage->GetNumberOfCells(), reference->GetNumberOfCells());
  ASSERT_EQ(stage->GetNumberOfPoints(), reference->GetNumberOfPoints());
  EXPECT_TRUE(TriangleSet(stage) == TriangleSet(reference));
}

// Both placements wind their triangles the same way round (the later steps and the display rely on it), and
// a scan whose threshold leaves one class empty has no level: the step says so instead of drawing a surface.
TEST(SurfacePlacement, FacesLikeTheBinarySurfaceAndRefusesAnEmptyClass)
{
  TempFolder temp;
  const double centre[3] = {2.0, 2.0, 2.0};
  WriteSphere(temp.Path(), 21, 0.2, 1.2, 20.0, centre);
  auto volumeOf = [&](bool subvoxel) {
    VolumeContext context;
    Measure(temp.Path(), 8, subvoxel, 1.0, [](double, double, double) { return 0.0; }, &context);
    vtkPolyData *surface = context.isoSurfaceFilter->GetOutput();
    double volume = 0;  // signed, by the divergence theorem
    for (vtkIdType i = 0; i < surface->GetNumberOfCells(); ++i)
    {
      vtkIdType n;
      const vtkIdType *p;
      surface->GetPolys()->GetCellAtId(i, n, p);
      double a[3], b[3], c[3];
      surface->GetPoint(p[0], a);
      surface->GetPoint(p[1], b);
      surface->GetPoint(p[2], c);
      volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                 a[2] * (b[0] * c[1] - b[1] * c[0])) / 6.0;
    }
    return volume;
  };
  const double binary = volumeOf(false), subvoxel = volumeOf(true);
  EXPECT_GT(std::fabs(binary), 1.0);
  EXPECT_GT(binary * subvoxel, 0.0) << binary << " " << subvoxel;
  // The exact ball holds 7.24 mm^3; the sub-voxel surface encloses it more closely than the binary one.
  EXPECT_LT(std::fabs(std::fabs(subvoxel) - 4.0 / 3.0 * M_PI * 1.2 * 1.2 * 1.2),
            std::fabs(std::fabs(binary) - 4.0 / 3.0 * M_PI * 1.2 * 1.2 * 1.2));

  // Method 12 (the fixed window -1163..980) calls everything in a scan of air and soft material background.
  TempFolder air;
  PhantomGrid grid;
  grid.columns = grid.rows = grid.slices = 8;
  grid.voxelSize = 0.5;
  std::vector<std::int16_t> voxels(512, -1000);
  voxels[0] = 500;
  ASSERT_TRUE(WriteCtSeries(air.Path(), voxels, grid, 0, 1));
  VolumeContext context;
  std::string error;
  const IntensityRange range = ReadDicomSeries(context, air.Path(), &error);
  ASSERT_TRUE(SegmentVolume(context, 12, range, &error)) << error;
  EXPECT_FALSE(PlaceSurfaceOnGreyValues(context, &error));
  EXPECT_NE(error.find("no voxel in the material class"), std::string::npos) << error;
}
