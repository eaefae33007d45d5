// The remesh step of the surface stage.
//
// Loads the prepared surface, clusters its vertices into goal = 0.4 x (number of faces)
// regions of equal area with vtkIsotropicDiscreteRemeshing (one output vertex per region), then
// moves every output vertex along its region's main normal onto the region's best-fit plane
// (quadric post-processing, rank 1). Writes, in outputFolder:
//   "smooth_AS_Algorithm_8_crop_deci_0.9_normal_Remesh_0.4.stl": the remesher's output;
//   "AS_Algorithm_8_crop_deci_0.9_normal_Remesh_0.4.stl": the same after post-processing
//   (the denoise step's input).
// Both files face outward: every part of the output is turned so (OrientPartsOutward).
// Before clustering, the (subdivided) surface's edges longer than half the expected output edge
// are split, so that large flat faces left by the decimation are sampled finely enough.
// With fewer than 3 faces read (an unreadable file included) neither file is written.
// The shuffles of the clustering use a fixed seed: the same input gives the same files.

#include "RunRemeshStep.h"

#include "OrientPartsOutward.h"
#include "vtkIsotropicDiscreteRemeshing.h"
#include "vtkQuadricTools.h"
#include "vtkSurface.h"

#include <vtkCellData.h>
#include <vtkIdList.h>
#include <vtkIntArray.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>

#include <exception>
#include <iostream>
#include <vector>

namespace
{
const char *const RemeshFileName = "AS_Algorithm_8_crop_deci_0.9_normal_Remesh_0.4.stl";
const double LocalRefinementRatio = 0.5;

// 9. Moves every output vertex onto the plane that best fits the faces of its cluster.
void QuadricPostProcessing(vtkSurface *clustered, vtkIntArray *clustering, vtkSurface *output,
  int goal)
{
  // 9.1-9.2 One quadric per cluster, summed over the faces around its vertices.
  std::vector<double> quadrics(9 * static_cast<size_t>(goal), 0.0);
  vtkSmartPointer<vtkIdList> faces = vtkSmartPointer<vtkIdList>::New();
  long long wrong = 0;
  const vtkIdType numberOfPoints = clustered->GetNumberOfPoints();
  for (vtkIdType v = 0; v < numberOfPoints; v++)
  {
    int c = v < clustering->GetNumberOfValues() ? clustering->GetValue(v) : -1;
    if (c < 0 || c >= goal)
    {
      wrong++;
      continue;
    }
    clustered->GetVertexNeighbourFaces(v, faces);
    for (vtkIdType i = 0; i < faces->GetNumberOfIds(); i++)
    {
      vtkQuadricTools::AddTriangleQuadric(
        &quadrics[9 * static_cast<size_t>(c)], clustered, static_cast<int>(faces->GetId(i)), false);
    }
  }
  // 9.3
  if (wrong > 0)
  {
    std::cout << wrong << " Items with wrong cluster association" << std::endl;
  }
  // 9.4 Rank 1: only the dominant direction, so vertices do not slide along the surface.
  const vtkIdType outputVertices = output->GetNumberOfPoints();
  for (int c = 0; c < goal && c < outputVertices; c++)
  {
    double p[3], d[3];
    output->GetPoint(c, p);
    vtkQuadricTools::ComputeDisplacement(&quadrics[9 * static_cast<size_t>(c)], p, d, 1, 0.001);
    for (int k = 0; k < 3; k++)
    {
      p[k] += d[k];
    }
    output->SetPointCoordinates(c, p);
  }
  output->GetPoints()->Modified();
  output->Modified();
  // 9.5
  std::cout << "After Quadrics Post-processing : " << std::endl;
  output->DisplayMeshProperties();
}

vtkSmartPointer<vtkSurface> NewSurface()
{
  vtkObject *made = vtkObjectFactory::CreateInstance("vtkSurface");
  if (vtkSurface *typed = vtkSurface::SafeDownCast(made))
  {
    return vtkSmartPointer<vtkSurface>::Take(typed);
  }
  if (made)
  {
    made->Delete();
  }
  return vtkSmartPointer<vtkSurface>::New();
}
}

namespace
{
bool RemeshSurface(const std::string &outputFolder, const std::string &inputFile, int subsamplingThreshold)
{
  // 1.-2.
  std::cout << "load : " << inputFile << std::endl;
  vtkSmartPointer<vtkSurface> surface = NewSurface();
  const int faces = surface->CreateFromFile(inputFile.c_str());
  // 3.-4.
  std::cout << "Number Of Samples : " << faces << std::endl << std::endl;
  const int goal = static_cast<int>(0.4 * faces);
  std::cout << "Goal Number Of Remesh : " << goal << std::endl << std::endl;
  if (goal <= 0)
  {
    std::cerr << "Remesh: nothing to remesh in " << inputFile << " (" << faces
              << " faces read, at least 3 are needed); no remeshed file is written" << std::endl;
    return false;
  }
  if (subsamplingThreshold < 0)
  {
    std::cerr << "Remesh: the Re-Mesh value must not be negative (got " << subsamplingThreshold
              << "); no remeshed file is written" << std::endl;
    return false;
  }

  // 5. Nothing of the previous steps is carried along.
  surface->GetPointData()->Initialize();
  surface->GetCellData()->Initialize();
  surface->DisplayMeshProperties();

  // 6.
  vtkSmartPointer<vtkIsotropicDiscreteRemeshing> remesher =
    vtkSmartPointer<vtkIsotropicDiscreteRemeshing>::New();
  remesher->SetInput(surface);
  remesher->SetFileLoadSaveOption(0);
  remesher->SetNumberOfClusters(goal);
  remesher->SetConsoleOutput(2);
  remesher->SetSubsamplingThreshold(subsamplingThreshold);
  remesher->GetMetric()->SetDensityPower(0.0);
  remesher->SetDisplay(0);
  // Large faces (the flat regions that decimation leaves) are split until every edge is at
  // most half an output edge, so that each cluster there has samples to choose from.
  remesher->SetLocalRefinementRatio(LocalRefinementRatio);

  // 7.
  remesher->Remesh();
  vtkSurface *output = remesher->GetOutput();
  vtkIntArray *clustering = remesher->GetClustering();
  if (!output || !clustering)
  {
    std::cerr << "Remesh: the clustering of " << inputFile
              << " failed; no remeshed file is written" << std::endl;
    return false;
  }
  if (output->GetNumberOfCells() == 0)
  {
    std::cerr << "Remesh: warning: the remeshed surface of " << inputFile << " has no triangle"
              << std::endl;
  }

  // The output's triangles are made consistent with each other as they are added, so which way a part faces
  // follows its first triangle: turn every part outward before either file is written (the post-processing
  // moves points only).
  OrientPartsOutward(output);

  // 8.
  const std::string smoothPath = outputFolder + "/" + "smooth_" + RemeshFileName;
  const std::string remeshPath = outputFolder + "/" + RemeshFileName;
  if (output->WriteToFile(smoothPath.c_str()) != 1)
  {
    std::cerr << "Remesh: cannot write " << smoothPath << std::endl;
    return false;
  }

  // 9.
  QuadricPostProcessing(remesher->GetInput(), clustering, output, goal);

  // 10.
  if (output->WriteToFile(remeshPath.c_str()) != 1)
  {
    std::cerr << "Remesh: cannot write " << remeshPath << std::endl;
    return false;
  }
  // 11. The surface and the remesher are released on return.
  return true;
}
}

bool RunRemeshStep(const std::string &outputFolder, const std::string &inputFile, int subsamplingThreshold)
{
  // Nothing may escape the step: running out of memory on a huge surface ends it in order.
  try
  {
    return RemeshSurface(outputFolder, inputFile, subsamplingThreshold);
  }
  catch (const std::exception &error)
  {
    std::cerr << "Remesh: stopped (" << error.what() << "); the remeshed files are not complete"
              << std::endl;
  }
  catch (...)
  {
    std::cerr << "Remesh: stopped by an unexpected error; the remeshed files are not complete"
              << std::endl;
  }
  return false;
}
