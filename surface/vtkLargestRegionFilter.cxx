/*
 * Extracts the largest connected piece of a polygon surface, two cells being connected when they
 * share a point. Each update starts in RequestData, which asks FlatPathApplies whether the
 * settings and input suit the flat walk; if not, the whole request goes to the superclass.
 * Otherwise KeepLargest gets the raw offset and id arrays, builds a point-to-cells table, floods
 * region after region, and then writes points and cells from the two maps the flood leaves: a
 * region per cell and a new number per point.
 */
#include "vtkLargestRegionFilter.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

vtkStandardNewMacro(vtkLargestRegionFilter);

vtkLargestRegionFilter::vtkLargestRegionFilter()
{
  this->SetExtractionModeToLargestRegion();
}

namespace
{
// Each condition matches something KeepLargest leaves out: it copies no point or cell data, reads
// only the polygon array and keeps the input's point type. An option added to the walk must be
// relaxed here too. At least one polygon is required, so the walk always finds a largest region.
bool FlatPathApplies(vtkPolyDataConnectivityFilter *filter, vtkPolyData *input)
{
  // The walk's own tables hold 32-bit numbers.
  const vtkIdType limit = std::numeric_limits<std::int32_t>::max() - 1;
  return filter->GetExtractionMode() == VTK_EXTRACT_LARGEST_REGION && !filter->GetScalarConnectivity() &&
         !filter->GetColorRegions() && !filter->GetMarkVisitedPointIds() &&
         filter->GetOutputPointsPrecision() == vtkAlgorithm::DEFAULT_PRECISION && input->GetPoints() &&
         input->GetNumberOfPolys() > 0 && input->GetNumberOfVerts() == 0 && input->GetNumberOfLines() == 0 &&
         input->GetNumberOfStrips() == 0 && input->GetPointData()->GetNumberOfArrays() == 0 &&
         input->GetCellData()->GetNumberOfArrays() == 0 && input->GetNumberOfPoints() < limit &&
         input->GetPolys()->GetNumberOfConnectivityIds() < limit;
}

// The walk over cells given as offsets and point ids (the cell array's own storage, 32- or 64-bit).
template <typename Id>
void KeepLargest(const Id *offsets, const Id *ids, vtkIdType numberOfCells, vtkPoints *inPoints,
                 vtkIdTypeArray *regionSizes, vtkPolyData *output)
{
  using Index = std::int32_t;
  const vtkIdType numberOfPoints = inPoints->GetNumberOfPoints();
  const vtkIdType numberOfIds = offsets[numberOfCells];

  // The cells of every point, in increasing cell order (as VTK's links list them).
  std::vector<Index> linkStart(static_cast<size_t>(numberOfPoints) + 1, 0);
  // Counts are stored one slot ahead so that the running sum turns them into start positions.
  // Triangles (0,1,2) and (2,1,3) give 0,1,2,2,1 and then 0,1,3,5,6: the cells of point 1 lie in
  // links[1..3).
  for (vtkIdType k = 0; k < numberOfIds; ++k)
    ++linkStart[static_cast<size_t>(ids[k]) + 1];
  for (size_t p = 0; p < static_cast<size_t>(numberOfPoints); ++p)
    linkStart[p + 1] += linkStart[p];
  std::vector<Index> links(static_cast<size_t>(numberOfIds));
  {
    // A separate write cursor per point, because linkStart must keep the starts for the walk
    // below.
    std::vector<Index> fill(linkStart.begin(), linkStart.end() - 1);
    for (vtkIdType cell = 0; cell < numberOfCells; ++cell)
      for (vtkIdType k = offsets[cell]; k < offsets[cell + 1]; ++k)
        links[static_cast<size_t>(fill[static_cast<size_t>(ids[k])]++)] = static_cast<Index>(cell);
  }

  // Every region, walked wave by wave from its first cell; a point is numbered when a cell of the walk that
  // holds it is taken. A first-in first-out queue visits the cells in the order of the waves.
  std::vector<Index> region(static_cast<size_t>(numberOfCells), -1);
  // Stays -1 for a point no cell uses; such points are dropped from the output.
  std::vector<Index> pointMap(static_cast<size_t>(numberOfPoints), -1);
  std::vector<Index> queue;
  queue.reserve(static_cast<size_t>(numberOfCells));
  Index pointNumber = 0, regionNumber = 0, largest = -1;
  vtkIdType largestSize = 0;
  regionSizes->Reset();
  for (vtkIdType seed = 0; seed < numberOfCells; ++seed)
  {
    if (region[static_cast<size_t>(seed)] >= 0)
      continue;
    queue.clear();
    queue.push_back(static_cast<Index>(seed));
    // Marked when queued, not when taken, so a cell enters the queue only once and the queue never
    // outgrows its reserve.
    region[static_cast<size_t>(seed)] = regionNumber;
    // The queue grows during this loop, hence the index and the fresh size test. Nothing is
    // popped, so its final length is the region's cell count.
    for (size_t next = 0; next < queue.size(); ++next)
    {
      const Index cell = queue[next];
      for (vtkIdType k = offsets[cell]; k < offsets[cell + 1]; ++k)
      {
        const size_t point = static_cast<size_t>(ids[k]);
        // The counter runs on across regions, so points of smaller regions are numbered as well.
        if (pointMap[point] < 0)
          pointMap[point] = pointNumber++;
        for (Index l = linkStart[point]; l < linkStart[point + 1]; ++l)
        {
          const Index neighbour = links[static_cast<size_t>(l)];
          if (region[static_cast<size_t>(neighbour)] < 0)
          {
            region[static_cast<size_t>(neighbour)] = regionNumber;
            queue.push_back(neighbour);
          }
        }
      }
    }
    const vtkIdType size = static_cast<vtkIdType>(queue.size());
    // Strictly greater, so the earlier region wins a tie: sizes 4, 7, 7 leave largest at 1.
    if (size > largestSize)
    {
      largestSize = size;
      largest = regionNumber;
    }
    regionSizes->InsertValue(regionNumber++, size);
  }
  // Swapping with an empty vector releases the memory, which clear() would keep, before the output
  // is allocated.
  std::vector<Index>().swap(links);
  std::vector<Index>().swap(linkStart);
  std::vector<Index>().swap(queue);

  // Every numbered point at its number; the largest region's cells in input order.
  auto outPoints = vtkSmartPointer<vtkPoints>::New();
  // The type is set before the size so that the storage is allocated in it; the float cast and the
  // tuple copy below both depend on matching types.
  outPoints->SetDataType(inPoints->GetDataType());
  outPoints->SetNumberOfPoints(pointNumber);
  if (auto *in = vtkFloatArray::SafeDownCast(inPoints->GetData()))
  {
    const float *from = in->GetPointer(0);
    float *to = vtkFloatArray::SafeDownCast(outPoints->GetData())->GetPointer(0);
    for (vtkIdType p = 0; p < numberOfPoints; ++p)
      if (const Index q = pointMap[static_cast<size_t>(p)]; q >= 0)
        std::copy(from + 3 * p, from + 3 * p + 3, to + 3 * static_cast<vtkIdType>(q));
  }
  else
  {
    for (vtkIdType p = 0; p < numberOfPoints; ++p)
      if (pointMap[static_cast<size_t>(p)] >= 0)
        outPoints->GetData()->SetTuple(pointMap[static_cast<size_t>(p)], p, inPoints->GetData());
  }
  // A counting pass first, so that the output arrays are allocated once at their exact size.
  vtkIdType idCount = 0;
  for (vtkIdType cell = 0; cell < numberOfCells; ++cell)
    if (region[static_cast<size_t>(cell)] == largest)
      idCount += offsets[cell + 1] - offsets[cell];
  auto outOffsets = vtkSmartPointer<vtkIdTypeArray>::New();
  auto outIds = vtkSmartPointer<vtkIdTypeArray>::New();
  outOffsets->SetNumberOfValues(largestSize + 1);
  outIds->SetNumberOfValues(idCount);
  vtkIdType *toOffset = outOffsets->GetPointer(0), *toId = outIds->GetPointer(0);
  *toOffset++ = 0;
  vtkIdType written = 0;
  for (vtkIdType cell = 0; cell < numberOfCells; ++cell)
  {
    if (region[static_cast<size_t>(cell)] != largest)
      continue;
    // Every id here has a number, since the walk numbered all the points of each cell it took.
    for (vtkIdType k = offsets[cell]; k < offsets[cell + 1]; ++k)
      toId[written++] = pointMap[static_cast<size_t>(ids[k])];
    *toOffset++ = written;
  }
  auto outPolys = vtkSmartPointer<vtkCellArray>::New();
  outPolys->SetData(outOffsets, outIds);
  output->SetPoints(outPoints);
  output->SetPolys(outPolys);
}
} // namespace

int vtkLargestRegionFilter::RequestData(
  vtkInformation *request, vtkInformationVector **inputVector, vtkInformationVector *outputVector)
{
  vtkPolyData *input = vtkPolyData::GetData(inputVector[0], 0);
  vtkPolyData *output = vtkPolyData::GetData(outputVector, 0);
  this->UsedFlatPath = input && output && FlatPathApplies(this, input);
  if (!this->UsedFlatPath)
    return this->Superclass::RequestData(request, inputVector, outputVector);

  vtkCellArray *polys = input->GetPolys();
  // The cell array holds its offsets and ids in one width at a time, so the matching pair of
  // arrays must be fetched.
  if (polys->IsStorage64Bit())
    KeepLargest(polys->GetOffsetsArray64()->GetPointer(0), polys->GetConnectivityArray64()->GetPointer(0),
                polys->GetNumberOfCells(), input->GetPoints(), this->RegionSizes, output);
  else
    KeepLargest(polys->GetOffsetsArray32()->GetPointer(0), polys->GetConnectivityArray32()->GetPointer(0),
                polys->GetNumberOfCells(), input->GetPoints(), this->RegionSizes, output);
  this->UpdateProgress(1.0);
  return 1;
}

void vtkLargestRegionFilter::PrintSelf(ostream &os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "UsedFlatPath: " << this->UsedFlatPath << "\n";
}
