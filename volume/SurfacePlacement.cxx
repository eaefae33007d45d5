#include "SurfacePlacement.h"

#include <algorithm>
#include <cstdio>

#include <itkImageRegionConstIterator.h>
#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include "ConsoleLog.h"
#include "VolumeItk.h"
#include "VolumeSteps.h"

bool PlaceSurfaceOnGreyValues(VolumeContext &context, std::string *error)
{
  VolumeContext::ItkObjects &itkObjects = *context.itk;
  auto fail = [error](const std::string &cause) {
    if (error)
      *error = cause;
    return false;
  };
  if (!itkObjects.seriesReader || !itkObjects.imageExporter)
    return fail("there is no segmented volume to place the surface by");

  // The two classes, as the segmented volume separates them, measured on the read values (one pass over
  //    both volumes; exact sums, so the means are those of the scan's histogram at full resolution).
  const VolumeImage *grey = itkObjects.seriesReader->GetOutput();
  const SegmentedImage *segmented = dynamic_cast<const SegmentedImage *>(itkObjects.imageExporter->GetInput());
  if (!segmented || segmented->GetBufferedRegion() != grey->GetBufferedRegion())
    return fail("the segmented volume does not match the read volume");
  itk::ImageRegionConstIterator<VolumeImage> g(grey, grey->GetBufferedRegion());
  itk::ImageRegionConstIterator<SegmentedImage> s(segmented, segmented->GetBufferedRegion());
  long double sum[2] = {0, 0};
  long long count[2] = {0, 0};
  for (; !g.IsAtEnd(); ++g, ++s)
  {
    const short label = s.Get();
    if (label == 128)
      continue;  // on the binary surface itself: neither side
    const int side = label < 128 ? 0 : 1;
    sum[side] += g.Get();
    ++count[side];
  }
  if (count[0] == 0 || count[1] == 0)
    return fail("the threshold leaves no voxel in the " + std::string(count[0] == 0 ? "material" : "background") +
                " class, so there is no level between the classes");

  GreyClasses &classes = context.greyClasses;
  classes.materialVoxels = count[0];
  classes.backgroundVoxels = count[1];
  classes.materialMean = static_cast<double>(sum[0] / count[0]);
  classes.backgroundMean = static_cast<double>(sum[1] / count[1]);
  classes.level = 0.5 * (classes.materialMean + classes.backgroundMean);
  context.isoLevel = classes.level;
  ConsolePrintf("Sub-voxel surface level : %.1f (material mean %.1f, background mean %.1f)\n", classes.level,
                classes.materialMean, classes.backgroundMean);

  // The read volume goes to VTK in place of the segmented one (its buffer is shared, not copied).
  itkObjects.greyExporter = VolumeImageExport::New();
  itkObjects.greyExporter->SetInput(grey);
  if (error)
    error->clear();
  return true;
}

void FaceLikeSegmentedSurface(const VolumeContext &context, vtkPolyData *surface)
{
  // The segmented volume is high on the background side; the grey volume is high on the side with the larger
  // mean, which is the material's unless the method's classes are the other way round.
  if (context.greyClasses.materialMean < context.greyClasses.backgroundMean || !surface)
    return;
  if (vtkCellArray *polys = surface->GetPolys())
  {
    vtkIdType n = 0;
    const vtkIdType *pts = nullptr;
    std::vector<vtkIdType> reversed;
    for (vtkIdType id = 0; id < polys->GetNumberOfCells(); ++id)
    {
      polys->GetCellAtId(id, n, pts);
      reversed.assign(pts, pts + n);
      std::reverse(reversed.begin(), reversed.end());
      polys->ReplaceCellAtId(id, n, reversed.data());
    }
    polys->Modified();
  }
  if (vtkDataArray *normals = surface->GetPointData()->GetNormals())
  {
    for (vtkIdType i = 0; i < normals->GetNumberOfTuples(); ++i)
    {
      double v[3];
      normals->GetTuple(i, v);
      v[0] = -v[0];
      v[1] = -v[1];
      v[2] = -v[2];
      normals->SetTuple(i, v);
    }
    normals->Modified();
  }
}
