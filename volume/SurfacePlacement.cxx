#include "SurfacePlacement.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkSMPTools.h>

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
  if (!itkObjects.volume || !itkObjects.imageExporter || !itkObjects.twoValuedPending)
    return fail("there is no segmented volume to place the surface by");

  // The two classes, as the chosen method's rule separates them, measured on the read values: one pass over the
  // volume in parts that do not depend on the number of threads, with exact integer sums, so the means are those
  // of the scan's histogram at full resolution.
  const VolumeImage *grey = itkObjects.volume;
  const TwoValueRule rule = itkObjects.rule;
  const int *voxels = grey->GetBufferPointer();
  const vtkIdType voxelCount = static_cast<vtkIdType>(grey->GetBufferedRegion().GetNumberOfPixels());
  const vtkIdType part = 1 << 22;
  const vtkIdType parts = (voxelCount + part - 1) / part;
  struct PartSums
  {
    __int128 sum[2] = {0, 0};
    long long count[2] = {0, 0};
  };
  std::vector<PartSums> partSums(static_cast<std::size_t>(parts));
  // Which side a voxel's label puts it on: below 128 the material, above it the background, at 128 neither.
  const int insideSide = rule.inside == 128 ? -1 : (rule.inside < 128 ? 0 : 1);
  const int outsideSide = rule.outside == 128 ? -1 : (rule.outside < 128 ? 0 : 1);
  vtkSMPTools::For(0, parts, 1, [&](vtkIdType begin, vtkIdType end) {
    for (vtkIdType p = begin; p < end; ++p)
    {
      // The part's sums over the voxels the rule labels inside and over all of them, in 64 bits (a part's 2^22
      // values of at most 2^31 cannot overflow them) and without branches, so that the loop runs on vector lanes;
      // the classes' sums follow from them exactly.
      const vtkIdType first = p * part, stop = std::min(voxelCount, (p + 1) * part);
      long long insideSum = 0, allSum = 0, insideCount = 0;
      for (vtkIdType i = first; i < stop; ++i)
      {
        const int value = voxels[i];
        const bool inside = (rule.lower <= value) & (value <= rule.upper);
        insideSum += inside ? value : 0;
        insideCount += inside;
        allSum += value;
      }
      PartSums &sums = partSums[static_cast<std::size_t>(p)];
      if (insideSide >= 0)
      {
        sums.sum[insideSide] += insideSum;
        sums.count[insideSide] += insideCount;
      }
      if (outsideSide >= 0)
      {
        sums.sum[outsideSide] += allSum - insideSum;
        sums.count[outsideSide] += (stop - first) - insideCount;
      }
    }
  });
  __int128 sum[2] = {0, 0};
  long long count[2] = {0, 0};
  for (const PartSums &sums : partSums)
    for (int side = 0; side < 2; ++side)
    {
      sum[side] += sums.sum[side];
      count[side] += sums.count[side];
    }
  if (count[0] == 0 || count[1] == 0)
    return fail("the threshold leaves no voxel in the " + std::string(count[0] == 0 ? "material" : "background") +
                " class, so there is no level between the classes");

  GreyClasses &classes = context.greyClasses;
  classes.materialVoxels = count[0];
  classes.backgroundVoxels = count[1];
  classes.materialMean = static_cast<double>(static_cast<long double>(sum[0]) / count[0]);
  classes.backgroundMean = static_cast<double>(static_cast<long double>(sum[1]) / count[1]);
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
