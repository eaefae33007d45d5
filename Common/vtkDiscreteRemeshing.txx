// Member definitions of vtkDiscreteRemeshing (included by its header).

#include "vtkCurvatureMeasure.h"

#include <vtkDataArrayCollection.h>
#include <vtkDoubleArray.h>
#include <vtkImageData.h>
#include <vtkMetaImageReader.h>
#include <vtkPointData.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "ConsoleLog.h"

template <class Metric>
vtkDiscreteRemeshing<Metric>::vtkDiscreteRemeshing()
  : CoarsenedModelWindow(nullptr)
  , IndicatorWindow(nullptr)
  , Output(nullptr)
  , SubsamplingThreshold(10)
  , UnsubdividedInput(nullptr)
  , NumberOfSubdivisions(0)
  , FileLoadSaveOption(0)
  , EdgesOptimization(0)
  , BoundaryFixing(0)
  , InputDensityFile(nullptr)
  , MaxCustomDensity(1.0)
  , MinCustomDensity(0.1)
  , CustomDensityMultiplicationFactor(0.001)
  , ForceManifold(false)
  , LocalRefinementRatio(0.0)
  , AreaSampling(false)
  , NumberOfRefinementVertices(0)
  , RepairStopped(false)
  , LastRepairMoves(0)
{
  this->SubdivisionParents[0] = nullptr;
  this->SubdivisionParents[1] = nullptr;
}

template <class Metric>
vtkDiscreteRemeshing<Metric>::~vtkDiscreteRemeshing()
{
  if (this->UnsubdividedInput)
  {
    this->UnsubdividedInput->UnRegister(this);
  }
  if (this->Output)
  {
    this->Output->Delete();
  }
  for (vtkIntArray *parents : this->SubdivisionParents)
  {
    if (parents)
    {
      parents->Delete();
    }
  }
  if (this->CoarsenedModelWindow)
  {
    this->CoarsenedModelWindow->Delete();
  }
  if (this->IndicatorWindow)
  {
    this->IndicatorWindow->Delete();
  }
}

template <class Metric>
void vtkDiscreteRemeshing<Metric>::SetForceManifold(bool force)
{
  if (this->ForceManifold != force)
  {
    this->ForceManifold = force;
    this->Modified();
  }
}

template <class Metric>
void vtkDiscreteRemeshing<Metric>::SetInputDensityFile(char *fileName)
{
  if (this->InputDensityFile != fileName)
  {
    this->InputDensityFile = fileName;
    this->Modified();
  }
}

template <class Metric>
void vtkDiscreteRemeshing<Metric>::SetMaxCustomDensity(double value)
{
  if (this->MaxCustomDensity != value)
  {
    this->MaxCustomDensity = value;
    this->Modified();
  }
}

template <class Metric>
void vtkDiscreteRemeshing<Metric>::SetMinCustomDensity(double value)
{
  if (this->MinCustomDensity != value)
  {
    this->MinCustomDensity = value;
    this->Modified();
  }
}

template <class Metric>
void vtkDiscreteRemeshing<Metric>::SetCustomDensityMultiplicationFactor(double value)
{
  if (this->CustomDensityMultiplicationFactor != value)
  {
    this->CustomDensityMultiplicationFactor = value;
    this->Modified();
  }
}

template <class Metric>
void vtkDiscreteRemeshing<Metric>::Remesh()
{
  if (!this->Input)
  {
    ConsoleOut() << "No input mesh to remesh" << endl;
    return;
  }
  // A point that is not finite makes every energy of the clustering NaN (each comparison is then false and the
  // minimization only ends at MaxNumberOfLoops): such an input is not clustered. (The energy itself cannot be
  // tested for this: a cluster without weight has the energy 0/0 in a sound run too.)
  for (vtkIdType v = 0; v < this->Input->GetNumberOfPoints(); v++)
  {
    double p[3];
    this->Input->GetPoint(v, p);
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
    {
      ConsoleOut() << "The input mesh has a point (" << v
           << ") with a coordinate that is not a finite number: it is not clustered" << endl;
      return;
    }
  }
  this->CheckSubsamplingRatio();
  this->SamplingPreProcessing();
  if (this->ConsoleOutput)
  {
    ConsoleOut() << "Input mesh: " << this->Input->GetNumberOfPoints() << " vertices\tand\t"
         << this->Input->GetNumberOfCells() << " faces" << endl;
  }
  int answer = 1;
  if (this->FileLoadSaveOption)
  {
    ConsoleOut() << "Do you want to compute the clustering? (0:NO\t1:Yes) ";
        if (!(std::cin >> answer))
    {
      answer = 1;
      std::cin.clear();
    }
  }
  if (this->FileLoadSaveOption && answer != 1)
  {
    if (this->NumberOfClusters == 0)
    {
      ConsoleOut() << "Problem!!! must set NumberOfClusters\tto more\tthan zero!" << endl;
      return;
    }
    this->Init();
    const int n = this->GetNumberOfItems();
    for (vtkIdType i = 0; i < n; i++)
    {
      this->Clustering->SetValue(i, this->NumberOfClusters);
    }
    std::ifstream file("clustering.dat", std::ios::binary);
    for (vtkIdType i = 0; i < n && file; i++)
    {
      int value;
      if (file.read(reinterpret_cast<char *>(&value), sizeof(value)))
      {
        this->Clustering->SetValue(i, value);
      }
    }
    this->ReComputeStatistics();
  }
  else
  {
    if (!this->ProcessClustering(nullptr))
    {
      return;
    }
    if (this->FileLoadSaveOption == 1)
    {
      std::ofstream file("clustering.dat", std::ios::binary | std::ios::trunc);
      const int n = this->GetNumberOfItems();
      for (vtkIdType i = 0; i < n; i++)
      {
        int value = this->Clustering->GetValue(i);
        file.write(reinterpret_cast<const char *>(&value), sizeof(value));
      }
    }
  }
  this->BuildDelaunayTriangulation();
  // Repair non-manifold output vertices until none is left or the repair cannot go on.
  if (this->ForceManifold)
  {
    this->RepairStopped = false;
    int issues;
    while ((issues = this->DetectNonManifoldOutputVertices(2.0)) != 0)
    {
      // Issues that can take no item would come back unchanged: stop when nothing moved.
      if (this->LastRepairMoves == 0)
      {
        break;
      }
      ConsoleOut() << issues << " topology issues, restarting minimization" << endl;
      this->ConnexityConstraintActive = 0;
      this->MinimizeEnergy();
      this->BuildDelaunayTriangulation();
      if (this->RepairStopped)
      {
        break;
      }
    }
  }
}

template <class Metric>
void vtkDiscreteRemeshing<Metric>::CheckSubsamplingRatio()
{
  if (this->ClusteringType == 1)
  {
    for (vtkIntArray *&parents : this->SubdivisionParents)
    {
      if (!parents)
      {
        parents = vtkIntArray::New();
      }
    }
  }
  const long long k = this->NumberOfClusters - this->NumberOfSpareClusters;
  const long long wanted = k * static_cast<long long>(this->SubsamplingThreshold);
  vtkSurface *current = this->Input;
  // Local refinement first: faces that are large compared with a cluster are split, then the
  // uniform subdivisions below add samples only if there are still too few.
  this->NumberOfRefinementVertices = 0;
  const double ratio = this->AreaSampling && !(this->LocalRefinementRatio > 0) ? 0.5 : this->LocalRefinementRatio;
  if (ratio > 0 && k > 0 && (wanted > 0 || !this->AreaSampling) && current->GetNumberOfEdges() > 0)
  {
    double area = 0;
    for (vtkIdType f = 0; f < current->GetNumberOfCells(); f++)
    {
      if (current->IsFaceActive(f))
      {
        area += current->GetFaceArea(f);
      }
    }
    // Equilateral output triangles, two per output vertex, share the area.
    const double outputEdge = std::sqrt(2.0 * area / (std::sqrt(3.0) * static_cast<double>(k)));
    const double limit = ratio * outputEdge;
    double longest = 0;
    for (vtkIdType e = 0; e < current->GetNumberOfEdges(); e++)
    {
      if (current->IsEdgeActive(e))
      {
        longest = std::max(longest, current->GetEdgeLength(e));
      }
    }
    // Splitting halves an edge until it is below the limit, so an edge adds at least
    // 2^ceil(log2(length / limit)) - 1 vertices. A few edges far longer than the rest (a point thrown
    // far off by a damaged file) would add millions: the splitting is then left out, and the
    // uniform subdivision below, which is bounded by the goal, samples the surface alone.
    auto estimate = [&](double edgeLimit) {
      double added = 0;
      if (edgeLimit > 0 && std::isfinite(edgeLimit))
      {
        for (vtkIdType e = 0; e < current->GetNumberOfEdges(); e++)
        {
          const double length = current->IsEdgeActive(e) ? current->GetEdgeLength(e) : 0;
          if (length > edgeLimit)
          {
            added += std::exp2(std::ceil(std::log2(length / edgeLimit))) - 1;
          }
        }
      }
      return added;
    };
    const double added = estimate(limit);
    const double budget = std::max<double>(
      static_cast<double>(wanted), 4.0 * static_cast<double>(current->GetNumberOfPoints()));
    const bool runaway = added > budget;
    if (runaway)
    {
      ConsoleOut() << "Long edges not split: splitting would add at least " << added
           << " vertices, more than " << budget << endl;
    }
    if (this->AreaSampling && !runaway && limit > 0 && std::isfinite(limit))
    {
      // Triangles of at most maxArea after bisection have about 0.72 maxArea on average, and
      // a closed mesh has two per vertex: `wanted` vertices need about area / (1.44 wanted).
      // Edges are cut to the local refinement's limit as well, so that thin faces are sampled along
      // their length.
      if (this->ConsoleOutput)
      {
        ConsoleOut() << "Sampling the surface by area" << endl;
      }
      const vtkIdType before = current->GetNumberOfPoints();
      vtkSurface *refined = current->BisectLargeTriangles(area / (1.44 * static_cast<double>(wanted)),
        limit, wanted, this->SubdivisionParents[0], this->SubdivisionParents[1]);
      if (current != this->Input)
      {
        current->Delete();
      }
      current = refined;
      this->NumberOfRefinementVertices = current->GetNumberOfPoints() - before;
    }
    // A surface without area has no output edge length to refine to.
    else if (!runaway && limit > 0 && std::isfinite(limit) && longest > limit)
    {
      if (this->ConsoleOutput)
      {
        ConsoleOut() << "Splitting long edges" << endl;
      }
      if (current == this->Input)
      {
        // Refine a copy: the caller's mesh stays as it was.
        vtkSmartPointer<vtkPolyData> copy = vtkSmartPointer<vtkPolyData>::New();
        copy->DeepCopy(this->Input);
        current = vtkSurface::New();
        current->CreateFromPolyData(copy);
      }
      const vtkIdType before = current->GetNumberOfPoints();
      // SplitLongEdges takes its limit relative to the mean edge length of the mesh it splits.
      current->DeleteEdgeLengths();
      vtkDoubleArray *lengths = current->GetEdgeLengths();
      double total = 0;
      for (vtkIdType e = 0; e < lengths->GetNumberOfValues(); e++)
      {
        total += lengths->GetValue(e);
      }
      const double mean = total / std::max<vtkIdType>(lengths->GetNumberOfValues(), 1);
      current->SplitLongEdges(
        limit / mean, this->SubdivisionParents[0], this->SubdivisionParents[1]);
      this->NumberOfRefinementVertices = current->GetNumberOfPoints() - before;
    }
  }
  while (current->GetNumberOfPoints() < wanted && this->NumberOfSubdivisions < 99)
  {
    if (this->ConsoleOutput)
    {
      ConsoleOut() << "Subdividing mesh" << endl;
    }
    vtkSurface *finer = current->Subdivide(this->SubdivisionParents[0], this->SubdivisionParents[1]);
    this->NumberOfSubdivisions++;
    bool grew = finer->GetNumberOfPoints() > current->GetNumberOfPoints();
    if (current != this->Input)
    {
      current->Delete();
    }
    current = finer;
    if (!grew)
    {
      break; // a mesh without edges does not get denser
    }
  }
  if (current != this->Input)
  {
    this->UnsubdividedInput = this->Input; // keeps the registration taken by SetInput
    this->Input = current;                 // owns the reference made by Subdivide
    this->Input->Register(this);
    this->Input->Delete();
  }
}

template <class Metric>
void vtkDiscreteRemeshing<Metric>::SamplingPreProcessing()
{
  if (!(this->MetricContext.GetDensityPower() > 0))
  {
    return;
  }
  vtkSurface *base = this->UnsubdividedInput ? this->UnsubdividedInput : this->Input;
  const vtkIdType baseItems =
    this->ClusteringType ? base->GetNumberOfPoints() : base->GetNumberOfCells();
  vtkSmartPointer<vtkDoubleArray> indicator = vtkSmartPointer<vtkDoubleArray>::New();
  indicator->SetNumberOfValues(baseItems);
  indicator->FillValue(0.0);

  // Indicator of the unsubdivided input.
  int answer = 1;
  if (this->FileLoadSaveOption)
  {
    ConsoleOut() << "Do you want to compute the curvature\tindicator? (0:No 1:Yes)\t";
        if (!(std::cin >> answer))
    {
      answer = 1;
      std::cin.clear();
    }
  }
  if (this->FileLoadSaveOption && answer != 1)
  {
    std::ifstream file("curvature.dat", std::ios::binary);
    for (vtkIdType i = 0; i < baseItems && file; i++)
    {
      double value;
      if (file.read(reinterpret_cast<char *>(&value), sizeof(value)))
      {
        indicator->SetValue(i, value);
      }
    }
  }
  else if (this->InputDensityFile)
  {
    std::string name = this->InputDensityFile;
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
      [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    vtkSmartPointer<vtkImageData> image;
    if (lower.find(".mnc") != std::string::npos)
    {
      ConsoleOut() << "MINC density images are not supported: " << name << endl;
    }
    else
    {
      vtkSmartPointer<vtkMetaImageReader> reader = vtkSmartPointer<vtkMetaImageReader>::New();
      reader->SetFileName(name.c_str());
      reader->Update();
      image = reader->GetOutput();
    }
    vtkDataArray *scalars = image ? image->GetPointData()->GetScalars() : nullptr;
    for (vtkIdType i = 0; i < baseItems; i++)
    {
      double s = 0;
      if (scalars)
      {
        double p[3];
        if (this->ClusteringType)
        {
          base->GetPoint(i, p);
        }
        else
        {
          double area;
          base->GetCellMassProperties(i, area, p);
        }
        vtkIdType voxel = image->FindPoint(p);
        if (voxel >= 0)
        {
          s = scalars->GetComponent(voxel, 0);
        }
      }
      indicator->SetValue(i, std::max(this->MinCustomDensity,
                               this->MaxCustomDensity - s * this->CustomDensityMultiplicationFactor));
    }
  }
  else
  {
    vtkSmartPointer<vtkCurvatureMeasure> measure = vtkSmartPointer<vtkCurvatureMeasure>::New();
    measure->SetInputData(base);
    measure->SetComputationMethod(1);
    measure->SetElementsType(this->ClusteringType);
    measure->SetComputePrincipalDirections(0);
    vtkDataArray *values = measure->GetCurvatureIndicator()->GetItem(0);
    for (vtkIdType i = 0; i < baseItems && values && i < values->GetNumberOfTuples(); i++)
    {
      indicator->SetValue(i, values->GetComponent(i, 0));
    }
    if (this->FileLoadSaveOption)
    {
      std::ofstream file("curvature.dat", std::ios::binary | std::ios::trunc);
      for (vtkIdType i = 0; i < baseItems; i++)
      {
        double value = indicator->GetValue(i);
        file.write(reinterpret_cast<const char *>(&value), sizeof(value));
      }
    }
  }

  // Carry the indicator over to the subdivided (or refined) input.
  if (this->UnsubdividedInput)
  {
    ConsoleOut() << "Interpolating...";
    const vtkIdType items = this->ClusteringType ? this->Input->GetNumberOfPoints()
                                                 : this->Input->GetNumberOfCells();
    vtkSmartPointer<vtkDoubleArray> fine = vtkSmartPointer<vtkDoubleArray>::New();
    fine->SetNumberOfValues(items);
    fine->FillValue(0.0);
    if (this->ClusteringType)
    {
      for (vtkIdType i = 0; i < baseItems && i < items; i++)
      {
        fine->SetValue(i, indicator->GetValue(i));
      }
      vtkIntArray *p1 = this->SubdivisionParents[0];
      vtkIntArray *p2 = this->SubdivisionParents[1];
      for (vtkIdType i = baseItems; i < items; i++)
      {
        if (i < p1->GetNumberOfValues() && p1->GetValue(i) >= 0 && p2->GetValue(i) >= 0)
        {
          fine->SetValue(i, 0.5 * (fine->GetValue(p1->GetValue(i)) + fine->GetValue(p2->GetValue(i))));
        }
      }
    }
    else
    {
      // Face values follow the 1-to-4 subdivision order (a local refinement, which splits
      // faces unevenly, is meant for vertex clustering).
      const vtkIdType m = static_cast<vtkIdType>(std::pow(4.0, this->NumberOfSubdivisions));
      for (vtkIdType f = 0; f < baseItems; f++)
      {
        for (vtkIdType j = 0; j < m && f * m + j < items; j++)
        {
          fine->SetValue(f * m + j, indicator->GetValue(f) / m);
        }
      }
    }
    indicator = fine;
    ConsoleOut() << ".... Done" << endl;
  }

  double range[2];
  indicator->GetRange(range);
  ConsoleOut() << "Indicators Range : " << range[0] << "  " << range[1] << endl;

  this->MetricContext.SetItemDensity(indicator);

  // Display only.
  if (this->Display)
  {
    const vtkIdType items = indicator->GetNumberOfValues();
    vtkSmartPointer<vtkDoubleArray> shown = vtkSmartPointer<vtkDoubleArray>::New();
    shown->SetNumberOfValues(items);
    double sum = 0, largest = 0;
    for (vtkIdType i = 0; i < items; i++)
    {
      double d = std::pow(indicator->GetValue(i), this->MetricContext.GetDensityPower());
      shown->SetValue(i, d);
      sum += d;
      largest = std::max(largest, d);
    }
    double cap = items > 0 ? 100 * sum / items : 0;
    largest = std::min(largest, cap);
    for (vtkIdType i = 0; i < items; i++)
    {
      shown->SetValue(i, largest > 0 ? std::min(shown->GetValue(i), largest) / largest : 0);
    }
    if (this->IndicatorWindow)
    {
      this->IndicatorWindow->Delete();
    }
    vtkSmartPointer<vtkSurface> copy = vtkSmartPointer<vtkSurface>::New();
    copy->ShallowCopy(this->Input);
    if (this->ClusteringType)
    {
      copy->GetPointData()->SetScalars(shown);
    }
    else
    {
      copy->GetCellData()->SetScalars(shown);
    }
    this->IndicatorWindow = RenderWindow::New();
    this->IndicatorWindow->SetInput(copy);
    this->IndicatorWindow->SetWindowName("Curvature Indicator");
    if (this->AnchorRenderWindow)
    {
      this->IndicatorWindow->AttachToRenderWindow(this->AnchorRenderWindow);
    }
    else
    {
      this->AnchorRenderWindow = this->IndicatorWindow;
    }
    this->IndicatorWindow->Render();
    this->IndicatorWindow->Interact();
  }
}

template <class Metric>
vtkIdType vtkDiscreteRemeshing<Metric>::AddFace(vtkIdType a, vtkIdType b, vtkIdType c)
{
  if (a == b || b == c || a == c || this->Output->IsFace(a, b, c) >= 0)
  {
    return -1;
  }
  const vtkIdType vertices[3] = { a, b, c };
  return this->Output->AddPolygon(3, vertices);
}

template <class Metric>
void vtkDiscreteRemeshing<Metric>::GetDualItemNeighbourClusters(vtkIdType dualItem, vtkIdList *clusters)
{
  clusters->Reset();
  const int unassigned = this->NumberOfClusters;
  if (this->ClusteringType == 1)
  {
    // The face's clusters in its vertex order, each once.
    vtkIdType n;
    vtkIdType *ids;
    this->Input->GetFaceVertices(dualItem, n, ids);
    for (vtkIdType i = 0; i < n; i++)
    {
      int value = this->Clustering->GetValue(ids[i]);
      if (value >= 0 && value < unassigned)
      {
        clusters->InsertUniqueId(value);
      }
    }
    return;
  }
  // Face clustering: the clusters of the faces around the vertex.
  vtkSmartPointer<vtkIdList> faces = vtkSmartPointer<vtkIdList>::New();
  this->Input->GetVertexNeighbourFaces(dualItem, faces);
  for (vtkIdType i = 0; i < faces->GetNumberOfIds(); i++)
  {
    int value = this->Clustering->GetValue(faces->GetId(i));
    if (value >= 0 && value < unassigned)
    {
      clusters->InsertUniqueId(value);
    }
  }
  if (clusters->GetNumberOfIds() > 3 && this->Input->GetNumberOfBoundaries(dualItem) == 0 &&
    clusters->GetNumberOfIds() < 600 && this->Input->IsVertexManifold(dualItem))
  {
    // Rebuild in rotational order by walking once around the vertex.
    clusters->Reset();
    vtkIdType startEdge = this->Input->GetFirstEdge(dualItem);
    vtkIdType f1, f2;
    this->Input->GetEdgeFaces(startEdge, f1, f2);
    vtkIdType face = f1, edge = startEdge;
    int last = -1;
    for (int steps = 0; steps <= this->Input->GetValence(dualItem) && face >= 0; steps++)
    {
      int value = this->Clustering->GetValue(face);
      if (value >= 0 && value < unassigned && value != last)
      {
        clusters->InsertNextId(value);
        last = value;
      }
      vtkIdType n;
      vtkIdType *ids;
      this->Input->GetFaceVertices(face, n, ids);
      vtkIdType next = -1;
      for (vtkIdType i = 0; i < n; i++)
      {
        if (ids[i] == dualItem)
        {
          vtkIdType ea = this->Input->IsEdge(dualItem, ids[(i + n - 1) % n]);
          vtkIdType eb = this->Input->IsEdge(dualItem, ids[(i + 1) % n]);
          next = (ea == edge) ? eb : ea;
          break;
        }
      }
      if (next < 0 || next == startEdge)
      {
        break;
      }
      this->Input->GetEdgeFaces(next, f1, f2);
      face = (f1 == face) ? f2 : f1;
      edge = next;
    }
  }
}

template <class Metric>
void vtkDiscreteRemeshing<Metric>::BuildDelaunayTriangulation()
{
  if (this->Output)
  {
    this->Output->Delete();
  }
  this->Output = vtkSurface::New();

  // One vertex per cluster; an empty cluster sits at the first non-empty one's point.
  const int used = this->NumberOfClusters - this->NumberOfSpareClusters;
  int first = 0;
  for (int c = 0; c < this->NumberOfClusters; c++)
  {
    if (this->ClusterSizes->GetValue(c) > 0)
    {
      first = c;
      break;
    }
  }
  double point[3];
  for (int c = 0; c < used; c++)
  {
    int source = this->ClusterSizes->GetValue(c) > 0 ? c : first;
    this->MetricContext.GetClusterPoint(this->Clusters[source], point);
    this->Output->AddVertex(point);
  }

  // One triangle wherever three clusters meet.
  vtkSmartPointer<vtkIdList> clusters = vtkSmartPointer<vtkIdList>::New();
  const int numberOfDualItems = this->GetNumberOfDualItems();
  const int *values = this->Clustering->GetPointer(0);
  const int unassigned = this->NumberOfClusters;
  for (vtkIdType d = 0; d < numberOfDualItems; d++)
  {
    if (this->ClusteringType == 1 && !this->Input->IsFaceActive(d))
    {
      continue;
    }
    auto valid = [&](vtkIdType c) { return c < used; };
    auto addTriangle = [&](vtkIdType a, vtkIdType b, vtkIdType c) {
      if (valid(a) && valid(b) && valid(c))
      {
        this->AddFace(a, b, c);
      }
    };
    if (this->ClusteringType == 1)
    {
      vtkIdType corners;
      vtkIdType *ids;
      this->Input->GetFaceVertices(d, corners, ids);
      if (corners == 3)
      {
        // A triangle's clusters in its vertex order, each once (as GetDualItemNeighbourClusters lists them).
        int found[3];
        int count = 0;
        for (int i = 0; i < 3; i++)
        {
          const int value = values[ids[i]];
          if (value >= 0 && value < unassigned && std::find(found, found + count, value) == found + count)
          {
            found[count++] = value;
          }
        }
        if (count == 3)
        {
          addTriangle(found[0], found[1], found[2]);
        }
        continue;
      }
    }
    this->GetDualItemNeighbourClusters(d, clusters);
    const vtkIdType count = clusters->GetNumberOfIds();
    if (this->ClusteringType == 1)
    {
      if (count == 3)
      {
        addTriangle(clusters->GetId(0), clusters->GetId(1), clusters->GetId(2));
      }
      else if (count == 4)
      {
        addTriangle(clusters->GetId(0), clusters->GetId(1), clusters->GetId(2));
        addTriangle(clusters->GetId(0), clusters->GetId(2), clusters->GetId(3));
      }
    }
    else if (count > 2)
    {
      vtkIdType end = count - 1;
      if (clusters->GetId(0) == clusters->GetId(count - 1))
      {
        end--;
      }
      for (vtkIdType j = 1; j < end; j++)
      {
        addTriangle(clusters->GetId(0), clusters->GetId(j), clusters->GetId(j + 1));
      }
    }
  }

  this->FixMeshBoundaries();

  if (this->ForceManifold)
  {
    for (vtkIdType e = 0; e < this->Input->GetNumberOfEdges(); e++)
    {
      if (!this->Input->IsEdgeActive(e))
      {
        continue;
      }
      vtkIdType i1, i2;
      this->GetEdgeItems(e, i1, i2);
      if (i1 < 0 || i2 < 0)
      {
        continue;
      }
      int c1 = this->Clustering->GetValue(i1), c2 = this->Clustering->GetValue(i2);
      if (c1 != c2 && c1 >= 0 && c2 >= 0 && c1 < used && c2 < used &&
        this->Output->IsEdge(c1, c2) < 0)
      {
        this->Output->AddEdge(c1, c2);
        ConsoleOut() << "Added non-manifold edge " << c1 << "," << c2 << endl;
      }
    }
  }

  if (this->ConsoleOutput)
  {
    this->Output->DisplayMeshProperties();
  }

  if (this->Display > 0)
  {
    if (!this->CoarsenedModelWindow)
    {
      this->CoarsenedModelWindow = RenderWindow::New();
    }
    this->CoarsenedModelWindow->SetInput(this->Output);
    this->CoarsenedModelWindow->DisplayInputEdges();
    this->CoarsenedModelWindow->SetWindowName("Coarsened model");
    this->CoarsenedModelWindow->SetLookupTable(nullptr);
    if (this->AnchorRenderWindow)
    {
      this->CoarsenedModelWindow->AttachToRenderWindow(this->AnchorRenderWindow);
    }
    this->CoarsenedModelWindow->Render();
    this->CoarsenedModelWindow->Interact();
  }

  // Edge optimisation leaves the output as it is.
  if (this->EdgesOptimization == 1)
  {
    if (this->ConsoleOutput)
    {
      ConsoleOut() << "After Edges Optimization : " << endl;
      this->Output->DisplayMeshProperties();
    }
    if (this->Display > 0)
    {
      this->CoarsenedModelWindow->SetWindowName("Coarsened model (after edge flips)");
      this->CoarsenedModelWindow->DisplayInputEdges();
      this->CoarsenedModelWindow->Render();
      this->CoarsenedModelWindow->Interact();
    }
  }
}

template <class Metric>
void vtkDiscreteRemeshing<Metric>::FixMeshBoundaries()
{
  if (this->ClusteringType != 1 || this->BoundaryFixing == 0)
  {
    return;
  }
  vtkSurface *input = this->Input;
  const int used = this->NumberOfClusters - this->NumberOfSpareClusters;
  const vtkIdType numberOfEdges = input->GetNumberOfEdges();
  auto isBoundary = [&](vtkIdType e) {
    vtkIdType f1, f2;
    input->GetEdgeFaces(e, f1, f2);
    return input->IsEdgeActive(e) && f1 >= 0 && f2 < 0;
  };
  auto clusterOf = [&](vtkIdType v) { return this->Clustering->GetValue(v); };
  auto validCluster = [&](int c) { return c >= 0 && c < used; };

  // A midpoint vertex on every boundary edge between two clusters.
  std::vector<vtkIdType> middle(numberOfEdges, -1);
  for (vtkIdType e = 0; e < numberOfEdges; e++)
  {
    if (!isBoundary(e))
    {
      continue;
    }
    vtkIdType a, b;
    input->GetEdgeVertices(e, a, b);
    int c1 = clusterOf(a), c2 = clusterOf(b);
    if (c1 == c2 || !validCluster(c1) || !validCluster(c2))
    {
      continue;
    }
    double pa[3], pb[3];
    input->GetPoint(a, pa);
    input->GetPoint(b, pb);
    middle[e] = this->Output->AddVertex(
      0.5 * (pa[0] + pb[0]), 0.5 * (pa[1] + pb[1]), 0.5 * (pa[2] + pb[2]));
    this->AddFace(middle[e], c1, c2);
  }

  // Walk the boundary runs between midpoints.
  std::vector<char> visited(numberOfEdges, 0);
  std::vector<vtkIdType> queue;
  std::vector<vtkIdType> found;
  for (vtkIdType start = 0; start < numberOfEdges; start++)
  {
    if (!isBoundary(start) || middle[start] >= 0 || visited[start])
    {
      continue;
    }
    queue.assign(1, start);
    visited[start] = 1;
    found.clear();
    for (size_t head = 0; head < queue.size(); head++)
    {
      vtkIdType e = queue[head];
      vtkIdType ends[2];
      input->GetEdgeVertices(e, ends[0], ends[1]);
      for (vtkIdType v : ends)
      {
        vtkIdType n;
        int *ring;
        input->GetVertexNeighbourEdges(v, n, ring);
        for (vtkIdType i = 0; i < n; i++)
        {
          vtkIdType other = ring[i];
          if (!isBoundary(other) || visited[other])
          {
            continue;
          }
          visited[other] = 1;
          if (middle[other] >= 0)
          {
            if (std::find(found.begin(), found.end(), other) == found.end())
            {
              found.push_back(other);
            }
          }
          else
          {
            queue.push_back(other);
          }
        }
      }
    }
    if (found.size() >= 2)
    {
      vtkIdType a, b;
      input->GetEdgeVertices(start, a, b);
      int c = clusterOf(a);
      if (validCluster(c))
      {
        this->AddFace(c, middle[found[0]], middle[found[1]]);
      }
    }
  }

  // Vertices on two boundary edges with midpoints.
  for (vtkIdType v = 0; v < input->GetNumberOfPoints(); v++)
  {
    vtkIdType n;
    int *ring;
    input->GetVertexNeighbourEdges(v, n, ring);
    found.clear();
    int boundaryEdges = 0;
    for (vtkIdType i = 0; i < n; i++)
    {
      if (!isBoundary(ring[i]))
      {
        continue;
      }
      boundaryEdges++;
      vtkIdType m = middle[ring[i]];
      if (m >= 0 && std::find(found.begin(), found.end(), m) == found.end())
      {
        found.push_back(m);
      }
    }
    int c = clusterOf(v);
    if (boundaryEdges >= 2 && found.size() >= 2 && validCluster(c))
    {
      this->AddFace(c, found[0], found[1]);
    }
  }
}

template <class Metric>
void vtkDiscreteRemeshing<Metric>::AdjustRemeshedGeometry()
{
  const int used = this->NumberOfClusters - this->NumberOfSpareClusters;
  std::vector<double> best(used, 1e8);
  std::vector<vtkIdType> closest(used, -1);
  const int n = this->GetNumberOfItems();
  double p[3], q[3];
  for (vtkIdType i = 0; i < n; i++)
  {
    int c = this->Clustering->GetValue(i);
    if (c < 0 || c >= used)
    {
      continue;
    }
    this->GetItemCoordinates(i, p);
    this->Output->GetPoint(c, q);
    double distance = std::sqrt(vtkMath::Distance2BetweenPoints(p, q));
    if (distance < best[c])
    {
      best[c] = distance;
      closest[c] = i;
    }
  }
  for (int c = 0; c < used; c++)
  {
    if (closest[c] >= 0)
    {
      this->GetItemCoordinates(closest[c], p);
      this->Output->SetPointCoordinates(c, p);
    }
  }
  this->Output->Modified();
}

template <class Metric>
int vtkDiscreteRemeshing<Metric>::DetectNonManifoldOutputVertices(double)
{
  this->LastRepairMoves = 0;
  // Items of every cluster, in id order; every cluster frozen.
  const int n = this->GetNumberOfItems();
  std::vector<std::vector<vtkIdType>> items(this->NumberOfClusters);
  int wrong = 0;
  for (vtkIdType i = 0; i < n; i++)
  {
    int c = this->Clustering->GetValue(i);
    if (c >= 0 && c < this->NumberOfClusters)
    {
      items[c].push_back(i);
    }
    else
    {
      wrong++;
    }
  }
  if (wrong)
  {
    ConsoleOut() << wrong << " uncorrectly associated items" << endl;
  }
  std::fill(this->FrozenClusters.begin(), this->FrozenClusters.end(), 1);

  // Non-manifold output vertices.
  std::vector<int> issues;
  vtkSmartPointer<vtkIdList> neighbours = vtkSmartPointer<vtkIdList>::New();
  const int used = this->NumberOfClusters - this->NumberOfSpareClusters;
  for (int c = 0; c < used && c < this->Output->GetNumberOfPoints(); c++)
  {
    if (this->Output->IsVertexManifold(c))
    {
      continue;
    }
    if (items[c].size() == 1 && !this->Input->IsVertexManifold(items[c][0]))
    {
      ConsoleOut() << "discarding this topology issue as the input mesh also has a topology issue"
           << endl;
      continue;
    }
    issues.push_back(c);
    this->FrozenClusters[c] = 0;
    this->Output->GetVertexNeighbours(c, neighbours);
    for (vtkIdType j = 0; j < neighbours->GetNumberOfIds(); j++)
    {
      // Output vertices beyond the clusters (boundary midpoints) have no cluster to thaw.
      const vtkIdType neighbour = neighbours->GetId(j);
      if (neighbour < static_cast<vtkIdType>(this->FrozenClusters.size()))
      {
        this->FrozenClusters[neighbour] = 0;
      }
    }
  }

  // Each issue takes a spare cluster.
  int moved = 0;
  for (int c : issues)
  {
    if (items[c].empty())
    {
      ConsoleOut() << "Warning : cluster " << c << " seems empty!" << endl;
      continue;
    }
    if (this->NumberOfSpareClusters == 0)
    {
      // No spare cluster left: the repair stops here and the output is kept as it is.
      ConsoleOut() << endl << "Not enough spare clusters! allocate more!" << endl;
      this->RepairStopped = true;
      this->LastRepairMoves = moved;
      return static_cast<int>(issues.size());
    }
    const int spare = this->NumberOfClusters - this->NumberOfSpareClusters;
    this->FrozenClusters[spare] = 0;
    vtkIdType item = -1;
    if (items[c].size() >= 2)
    {
      item = items[c][0];
    }
    else
    {
      this->GetItemNeighbours(items[c][0], neighbours);
      for (vtkIdType j = 0; j < neighbours->GetNumberOfIds(); j++)
      {
        int other = this->Clustering->GetValue(neighbours->GetId(j));
        if (other >= 0 && other < this->NumberOfClusters && items[other].size() > 1)
        {
          item = neighbours->GetId(j);
          break;
        }
      }
    }
    if (item < 0)
    {
      this->Snapshot();
      continue;
    }
    int from = this->Clustering->GetValue(item);
    auto &list = items[from];
    list.erase(std::find(list.begin(), list.end(), item));
    items[spare].push_back(item);
    this->Clustering->SetValue(item, spare);
    this->NumberOfSpareClusters--;
    moved++;
  }
  this->LastRepairMoves = moved;
  return static_cast<int>(issues.size());
}
