/*
 * Checks what a surface computes and produces from its connectivity: areas, reports, components,
 * subdivision, quantization, statistics, written files and bulk building. Expected values come
 * from shapes whose figures can be worked out by hand, from VTK's own writer, or from a second way
 * of building the same mesh. Methods that return a new surface hand over a reference, so the test
 * calls Delete or wraps the pointer with Take. Area arrays are cached inside the surface and must
 * be released after points move.
 */
#include "TestMeshes.h"
#include "vtkSurface.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkDoubleArray.h>
#include <vtkIdListCollection.h>
#include <vtkIntArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSTLWriter.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

// A vertex gets a third of the area of its faces. For k = 7 a triangle has half of sin(2 * pi /
// 7), about 0.391: the centre gets 7/3 of that, about 0.912, and a rim vertex, with two triangles,
// about 0.261.
TEST(vtkSurface, VertexAreaOfARegularFan)
{
  const int k = 7;
  auto fan = TestMeshes::ToSurface(TestMeshes::Fan(k));
  double triangleArea = 0.5 * std::sin(2 * vtkMath::Pi() / k);
  EXPECT_NEAR(fan->GetVertexArea(0), k * triangleArea / 3, 1e-12);
  EXPECT_NEAR(fan->GetVertexArea(1), 2 * triangleArea / 3, 1e-12);
  vtkDoubleArray *areas = fan->GetVerticesAreas();
  for (vtkIdType v = 0; v <= k; v++)
  {
    EXPECT_NEAR(areas->GetValue(v), fan->GetVertexArea(v), 1e-12);
  }
  vtkDoubleArray *triangles = fan->GetTrianglesAreas();
  EXPECT_NEAR(triangles->GetValue(0), triangleArea, 1e-12);
  EXPECT_NEAR(fan->GetFaceArea(0), triangleArea, 1e-12);
}

TEST(vtkSurface, VerticesAreasOfEveryKindOfSurfaceMatchEachVertexArea)
{
  // Triangles on double coordinates (read in a row), one of them naming a vertex twice and one deleted; the
  // same on float coordinates; a surface with a quadrilateral: every vertex gets the share of each face it is in.
  const std::vector<double> points = { 0, 0, 0, 2, 0, 0, 2, 1, 0, 0, 1.5, 0, 1, 3, 0.5 };
  const std::vector<vtkIdType> triangles = { 0, 1, 2, 0, 2, 3, 3, 2, 4, 2, 4, 2, 1, 4, 2 };
  auto doubles = vtkSmartPointer<vtkSurface>::New();
  doubles->CreateFromTriangles(5, points.data(), 5, triangles.data());
  // The fifth triangle, (1 4 2), is deleted here and is simply left out of the float copy below,
  // so the first surface has a deleted face and the second has none.
  doubles->DeleteFace(4);
  // Coordinates can be read directly only when they are stored as doubles. This check and the null
  // one below make sure that both ways of reading them are really tested.
  ASSERT_NE(doubles->GetDoubleCoordinates(), nullptr);
  auto polydata = vtkSmartPointer<vtkPolyData>::New();
  auto floats = vtkSmartPointer<vtkPoints>::New();
  floats->SetDataTypeToFloat();
  for (int v = 0; v < 5; v++)
  {
    // Halves and whole numbers are exact in single precision, so storing them as floats adds no
    // error to the areas.
    floats->InsertNextPoint(&points[3 * v]);
  }
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  for (int f = 0; f < 4; f++)
  {
    cells->InsertNextCell(3, &triangles[3 * f]);
  }
  polydata->SetPoints(floats);
  polydata->SetPolys(cells);
  auto fromFloats = TestMeshes::ToSurface(polydata);
  EXPECT_EQ(fromFloats->GetDoubleCoordinates(), nullptr);
  auto cube = TestMeshes::Cube(true);
  for (vtkSurface *surface : { doubles.Get(), fromFloats.Get(), cube.Get() })
  {
    vtkDoubleArray *areas = surface->GetVerticesAreas();
    // One value per point, checked first because the loop reads the array up to the number of
    // points.
    ASSERT_EQ(areas->GetNumberOfValues(), surface->GetNumberOfPoints());
    for (vtkIdType v = 0; v < surface->GetNumberOfPoints(); v++)
    {
      EXPECT_NEAR(areas->GetValue(v), surface->GetVertexArea(v), 1e-12) << "vertex " << v;
    }
  }
  // Vertex 1 is in triangle 0 and in the deleted one, which gives nothing.
  EXPECT_EQ(doubles->GetVerticesAreas()->GetValue(1), doubles->GetFaceArea(0) / 3);
}

TEST(vtkSurface, CachesStayUntilReleased)
{
  auto fan = TestMeshes::ToSurface(TestMeshes::Fan(6));
  double before = fan->GetVerticesAreas()->GetValue(0);
  double p[3] = { 2, 0, 0 };
  // Moving a point does not refresh the cached areas, so the old value is still returned. Code
  // that moves points must call DeleteVerticesAreas before it asks for areas again.
  fan->SetPointCoordinates(1, p);
  EXPECT_EQ(fan->GetVerticesAreas()->GetValue(0), before);
  fan->DeleteVerticesAreas();
  EXPECT_GT(fan->GetVerticesAreas()->GetValue(0), before);
}

TEST(vtkSurface, ReportOnClosedMeshQuadAndComponents)
{
  struct Case
  {
    const char *name;
    vtkSmartPointer<vtkSurface> surface;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Two triangles that share nothing and one vertex without edges. The lone vertex counts as a
  // component of its own, which gives 3.
  auto twoTriangles = vtkSmartPointer<vtkSurface>::New();
  for (int i = 0; i < 7; i++)
  {
    twoTriangles->AddVertex(i, i % 2, 0);
  }
  twoTriangles->AddFace(0, 1, 2);
  twoTriangles->AddFace(3, 4, 5); // vertex 6 has no edge
  // The octahedron's triangles are equilateral, so the smallest angle is 60, and all its vertices
  // have 4 neighbours instead of the regular 6, so 100 percent are irregular. The cube with a quad
  // has 10 triangles, since the quad stands for two of the usual 12, and gets no triangle quality
  // section. Edges with a single face are counted both as boundary and as non-manifold, hence 6
  // and 6 for the two triangles.
  std::vector<Case> cases = {
    { "closed", TestMeshes::ToSurface(TestMeshes::Octahedron()),
      { "Mesh with 8 polygons, 6 points, 12 edges\n", "The mesh is made of 8 triangles\n",
        "0 non-manifold edges and 0 boundary edges\n", "The mesh has 1 connected components\n",
        "Mesh geometry quality:\n", "  AngleMin=60\n", "0 disconnected vertices, 6 connected vertices\n",
        "100 percent of irregular vertices\n" },
      {} },
    { "quad", TestMeshes::Cube(true),
      { "The mesh is made of 10 triangles, 1 quads and 0 other polygons\n" },
      { "Mesh geometry quality:" } },
    { "components", twoTriangles,
      { "The mesh has 3 connected components\n", "6 non-manifold edges and 6 boundary edges\n",
        "1 disconnected vertices, 6 connected vertices\n" },
      {} },
  };
  for (auto &c : cases)
  {
    std::stringstream report;
    c.surface->GetMeshProperties(report);
    const std::string text = report.str();
    // The report has to begin with a line of exactly 77 asterisks.
    EXPECT_EQ(text.rfind(std::string(77, '*') + "\n", 0), 0u) << c.name;
    for (const auto &line : c.present)
    {
      EXPECT_NE(text.find(line), std::string::npos) << c.name << ": " << line << "\n" << text;
    }
    for (const auto &line : c.absent)
    {
      EXPECT_EQ(text.find(line), std::string::npos) << c.name << ": " << line;
    }
  }
  // A deleted face is reported as unused.
  auto cube = TestMeshes::Cube();
  // The deleted face keeps its place among the cells, which is why the report can count it as not
  // used.
  cube->DeleteFace(0);
  std::stringstream report;
  cube->GetMeshProperties(report);
  EXPECT_NE(report.str().find("1 cells are not used (not active)\n"), std::string::npos);
}

TEST(vtkSurface, ConnectedComponentsAndBiggest)
{
  auto surface = TestMeshes::ToSurface(TestMeshes::Octahedron());
  // The octahedron has the vertices 0 to 5, so this one is 6, the id used in AddFace below. With
  // the lone vertex added after the triangle there are three components.
  surface->AddVertex(5, 5, 5);
  vtkIdType a = surface->AddVertex(6, 5, 5);
  vtkIdType b = surface->AddVertex(6, 6, 5);
  surface->AddFace(6, a, b);
  surface->AddVertex(9, 9, 9);
  EXPECT_EQ(surface->GetConnectedComponents()->GetNumberOfItems(), 3);
  vtkSurface *biggest = surface->GetBiggestConnectedComponent();
  EXPECT_EQ(biggest->GetNumberOfPoints(), 6);
  EXPECT_EQ(biggest->GetNumberOfCells(), 8);
  EXPECT_TRUE(TestMeshes::IsConsistentlyOriented(biggest));
  // The component is a new surface owned by the caller, unlike the collection of components asked
  // for above.
  biggest->Delete();
}

// Each edge gets a vertex at its middle and each triangle is cut into four. For the octahedron
// this gives 6 + 12 = 18 points, 8 * 4 = 32 faces, and 2 * 12 + 3 * 8 = 48 edges: two halves per
// old edge and three new ones inside each old face.
TEST(vtkSurface, SubdivisionRecordsParentsAndKeepsOrientation)
{
  auto octahedron = TestMeshes::ToSurface(TestMeshes::Octahedron());
  auto parent1 = vtkSmartPointer<vtkIntArray>::New();
  auto parent2 = vtkSmartPointer<vtkIntArray>::New();
  vtkSurface *finer = octahedron->Subdivide(parent1, parent2);
  EXPECT_EQ(finer->GetNumberOfPoints(), 6 + 12);
  EXPECT_EQ(finer->GetNumberOfCells(), 32);
  EXPECT_EQ(finer->GetNumberOfEdges(), 48);
  EXPECT_TRUE(TestMeshes::IsConsistentlyOriented(finer));
  // The new vertices lie on the flat faces, so the shape and its volume do not change.
  EXPECT_NEAR(TestMeshes::SignedVolume(finer), TestMeshes::SignedVolume(octahedron), 1e-12);
  // Old vertices keep the ids 0 to 5 and the new ones follow. The parent arrays are indexed by the
  // new vertex and name the two ends of the edge that it halves.
  for (vtkIdType v = 6; v < 18; v++)
  {
    double p[3], a[3], b[3];
    finer->GetPoint(v, p);
    // Parents are ids of the coarser mesh, so the positions are read from octahedron; the old
    // vertices have the same ids in both.
    octahedron->GetPoint(parent1->GetValue(v), a);
    octahedron->GetPoint(parent2->GetValue(v), b);
    for (int k = 0; k < 3; k++)
    {
      EXPECT_DOUBLE_EQ(p[k], 0.5 * (a[k] + b[k]));
    }
  }
  // A second level keeps the first level's parents.
  vtkSurface *finest = finer->Subdivide(parent1, parent2);
  // The second level adds one vertex for each of the 48 edges. The arrays are extended, not
  // restarted, so entry 6 still holds its first level parent.
  EXPECT_EQ(parent1->GetNumberOfValues(), 18 + 48);
  EXPECT_GE(parent1->GetValue(6), 0);
  finest->Delete();
  finer->Delete();

  auto inPlace = TestMeshes::ToSurface(TestMeshes::Octahedron());
  // Both parent arrays may be null when the caller does not need them.
  inPlace->SubdivideInPlace(nullptr, nullptr);
  int active = 0;
  for (vtkIdType f = 0; f < inPlace->GetNumberOfCells(); f++)
  {
    active += inPlace->IsFaceActive(f);
  }
  // The faces are counted by their active flag because an edit in place may leave deleted ones
  // among the cells.
  EXPECT_EQ(active, 32);
  EXPECT_TRUE(TestMeshes::IsConsistentlyOriented(inPlace));
  EXPECT_EQ(TestMeshes::CountBoundaryEdges(inPlace), 0);
}

TEST(vtkSurface, SplitLongEdges)
{
  // A large ratio changes nothing.
  auto sphere = TestMeshes::ToSurface(TestMeshes::Sphere(1));
  vtkIdType cells = sphere->GetNumberOfCells();
  // The argument is multiplied by the mean edge length to give the longest length allowed. At 100
  // times the mean no edge qualifies for a split.
  sphere->SplitLongEdges(100.0);
  EXPECT_EQ(sphere->GetNumberOfCells(), cells);

  // A small ratio leaves no edge longer than the threshold, closed and consistent.
  auto patch = TestMeshes::ToSurface(TestMeshes::PlanePatch(3));
  // The mean is taken before splitting, because the limit comes from the lengths of the input; the
  // splits lower the mean afterwards.
  double mean = 0;
  for (vtkIdType e = 0; e < patch->GetNumberOfEdges(); e++)
  {
    mean += patch->GetEdgeLength(e);
  }
  mean /= patch->GetNumberOfEdges();
  patch->SplitLongEdges(0.6);
  for (vtkIdType e = 0; e < patch->GetNumberOfEdges(); e++)
  {
    // Edges released during the splits keep their ids, so they are skipped.
    if (patch->IsEdgeActive(e))
    {
      EXPECT_LE(patch->GetEdgeLength(e), 0.6 * mean + 1e-12);
    }
  }
  EXPECT_TRUE(TestMeshes::IsConsistentlyOriented(patch));
  EXPECT_FALSE(patch->CheckStructure());
  double area = 0;
  for (vtkIdType f = 0; f < patch->GetNumberOfCells(); f++)
  {
    if (patch->IsFaceActive(f))
    {
      area += patch->GetFaceArea(f);
    }
  }
  // The patch is a unit square. Splits add vertices within it, so the areas of the active faces
  // must still add up to 1.
  EXPECT_NEAR(area, 1.0, 1e-12);
}

TEST(vtkSurface, QuantizationRoundTripWithinHalfAStep)
{
  auto sphere = TestMeshes::ToSurface(TestMeshes::Sphere(1, 3.0));
  // A deep copy, because quantization overwrites the surface's own points.
  auto original = vtkSmartPointer<vtkPoints>::New();
  original->DeepCopy(sphere->GetPoints());
  const int bits = 8;
  // The text printed by the method is captured and dropped to keep it out of the test output.
  testing::internal::CaptureStdout();
  sphere->QuantizeCoordinates(bits);
  testing::internal::GetCapturedStdout();
  double p[3];
  sphere->GetPoint(0, p);
  // In the quantized state the coordinates are whole grid positions.
  EXPECT_EQ(p[0], std::floor(p[0]));
  sphere->UnQuantizeCoordinates();
  // The sphere of radius 3 is 6 wide and 8 bits give 256 positions, that is 255 steps of 6 / 255,
  // about 0.0235. Rounding to the nearest position is off by at most half a step, about 0.0118.
  double step = 6.0 / (std::pow(2.0, bits) - 1);
  for (vtkIdType v = 0; v < sphere->GetNumberOfPoints(); v++)
  {
    double q[3];
    sphere->GetPoint(v, p);
    original->GetPoint(v, q);
    for (int k = 0; k < 3; k++)
    {
      EXPECT_LE(std::fabs(p[k] - q[k]), step / 2 + 1e-12);
    }
  }
}

TEST(vtkSurface, TriangleStatisticsAndHistogram)
{
  auto surface = vtkSmartPointer<vtkSurface>::New();
  surface->AddVertex(0, 0, 0);
  surface->AddVertex(1, 0, 0);
  surface->AddVertex(0.5, std::sqrt(3.0) / 2, 0);
  // This vertex makes a very flat triangle: base 1 and height 0.1. Its two small angles are
  // atan(0.1 / 0.5) = atan(0.2), about 11.3 degrees, far below the 60 degrees of the other
  // triangle, so they set the minimum.
  surface->AddVertex(0.5, -0.1, 0);
  surface->AddFace(0, 1, 2);
  surface->AddFace(1, 0, 3);
  double angleMin, averageMinAngle, qualityMin, qualityAverage, percent30;
  surface->ComputeTrianglesStatistics(angleMin, averageMinAngle, qualityMin, qualityAverage,
    percent30);
  EXPECT_NEAR(angleMin, std::atan(0.2) * 180 / vtkMath::Pi(), 1e-9);
  EXPECT_NEAR(percent30, 100.0 / 6.0, 1e-9);
  EXPECT_LT(qualityMin, 0.5);

  std::string folder = TestMeshes::MakeTempFolder("histogram");
  std::string path = folder + "/quality.txt";
  surface->ComputeQualityHistogram(path.c_str());
  std::stringstream lines(TestMeshes::ReadText(path));
  std::vector<long long> bins;
  long long count;
  // Reads one number per line until the text ends, so the number of bins is found rather than
  // assumed.
  while (lines >> count)
  {
    bins.push_back(count);
  }
  ASSERT_EQ(bins.size(), 100u);
  // An equilateral triangle has the best quality there is. It must land in the last bin and not
  // one past it, and the flat triangle must be elsewhere.
  EXPECT_EQ(bins[99], 1); // the equilateral triangle
}

TEST(vtkSurface, SharpVerticesAndVertexNormal)
{
  auto cube = TestMeshes::Cube();
  // The same threshold is used for the cube and the sphere: it must take in all corners of the
  // first and none of the gently bent vertices of the second.
  cube->ComputeSharpVertices(0.5);
  for (vtkIdType v = 0; v < 8; v++)
  {
    EXPECT_EQ(cube->IsSharpVertex(v), 1);
  }
  auto sphere = TestMeshes::ToSurface(TestMeshes::Sphere(2));
  sphere->ComputeSharpVertices(0.5);
  double n[3], p[3];
  for (vtkIdType v = 0; v < sphere->GetNumberOfPoints(); v++)
  {
    EXPECT_EQ(sphere->IsSharpVertex(v), 0);
    sphere->GetVertexNormal(v, n);
    sphere->GetPoint(v, p);
    // Faces point outwards, so the vertex normal points inwards.
    EXPECT_LT(vtkMath::Dot(n, p), -0.95);
  }
}

TEST(vtkSurface, OutwardsNormalsAndCleanMemory)
{
  auto polydata = TestMeshes::Sphere(1);
  auto surface = TestMeshes::ToSurface(polydata);
  // Makes the orientation wrong on purpose. The negative volume is checked first, otherwise
  // EnsureOutwardsNormals could pass without doing anything.
  surface->SwitchOrientation();
  EXPECT_LT(TestMeshes::SignedVolume(surface), 0);
  surface->EnsureOutwardsNormals();
  EXPECT_GT(TestMeshes::SignedVolume(surface), 0);

  surface->DeleteFace(0);
  // The surface still counts the deleted face; the cleaned copy does not, hence one cell less. No
  // vertex is dropped because the neighbours of the deleted face still use its corners. The
  // missing triangle leaves a hole with three open edges.
  vtkSurface *clean = surface->CleanMemory();
  EXPECT_EQ(clean->GetNumberOfCells(), surface->GetNumberOfCells() - 1);
  EXPECT_EQ(clean->GetNumberOfPoints(), surface->GetNumberOfPoints());
  EXPECT_EQ(TestMeshes::CountBoundaryEdges(clean), 3);
  clean->Delete();
}

TEST(vtkSurface, TextWritersAndDegenerateFaces)
{
  auto tetrahedron = TestMeshes::ToSurface(TestMeshes::Tetrahedron());
  std::string folder = TestMeshes::MakeTempFolder("text");
  tetrahedron->WriteSMF((folder + "/t.smf").c_str());
  // The whole text is compared, so number format, order and line ends all matter. Ids are written
  // with 1 added: face 0 2 1 becomes f 1 3 2.
  EXPECT_EQ(TestMeshes::ReadText(folder + "/t.smf"),
    "# Generated from PLY data by ply2smf\n# 4 vertices\n# 4 faces\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
    "v 0 0 1\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 1 4 3\n");
  tetrahedron->WriteInventor((folder + "/t.iv").c_str());
  std::string inventor = TestMeshes::ReadText(folder + "/t.iv");
  EXPECT_EQ(inventor.rfind("#Inventor V2.1 ascii\nSeparator {\nCoordinate3 {\n  point [\n0 0 0\n", 0), 0u);
  // Unlike SMF, this format keeps ids counted from 0 and closes each face with -1.
  EXPECT_NE(inventor.find("]\n}\n\nIndexedFaceSet {\n  coordIndex [\n   0 2 1 -1\n"), std::string::npos);
  // The last 11 characters close the id list, the face set and the separator, so a file cut short
  // would fail here.
  EXPECT_EQ(inventor.substr(inventor.size() - 11), "-1\n]\n}\n\n}\n\n");

  // A face with a repeated vertex (as an STL of degenerate triangles gives) is kept apart:
  // no self-loop edge, and the rest of the mesh is untouched.
  auto polydata = TestMeshes::Octahedron();
  // Names vertex 0 twice. Its side from 0 back to 0 would be a self-loop, and its other two sides
  // are both the edge 0-2.
  const vtkIdType degenerate[3] = { 0, 2, 0 };
  polydata->GetPolys()->InsertNextCell(3, degenerate);
  // Captures the output of both the build and the subdivision, since the self-loop message is
  // printed along the way.
  testing::internal::CaptureStdout();
  auto surface = TestMeshes::ToSurface(polydata);
  vtkSurface *finer = surface->Subdivide();
  std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("Error : creation of a self-loop for vertex 0"), std::string::npos);
  EXPECT_EQ(surface->IsEdge(0, 0), -1);
  EXPECT_EQ(surface->GetNumberOfEdges(), 12);
  // 8 * 4 = 32: the degenerate ninth cell gives no faces when the mesh is subdivided.
  EXPECT_EQ(finer->GetNumberOfCells(), 32);
  finer->Delete();
}

TEST(vtkSurface, StlFilesAreThoseOfVtksWriter)
{
  // The surface's own STL writing gives VTK's bytes: a sphere, a surface with a deleted face (its ids all
  // one vertex: a degenerate triangle in the file), a cube with a quad (written by VTK's writer itself).
  auto sphere = TestMeshes::ToSurface(TestMeshes::Sphere(3, 2.5));
  auto withDeleted = TestMeshes::ToSurface(TestMeshes::Sphere(2));
  withDeleted->DeleteFace(5);
  auto withQuad = TestMeshes::Cube(true);
  const std::string folder = TestMeshes::MakeTempFolder("stl");
  int index = 0;
  // Get is used because the list holds plain pointers. The smart pointers above keep the surfaces
  // alive through the loop.
  for (vtkSurface *surface : { sphere.Get(), withDeleted.Get(), withQuad.Get() })
  {
    SCOPED_TRACE(index);
    const std::string ours = folder + "/ours" + std::to_string(index) + ".stl";
    // The index goes up only after this name is made, so both files of a round have the same
    // number.
    const std::string theirs = folder + "/theirs" + std::to_string(index++) + ".stl";
    ASSERT_EQ(surface->WriteToFile(ours.c_str()), 1);
    auto writer = vtkSmartPointer<vtkSTLWriter>::New();
    writer->SetInputData(surface);
    writer->SetFileName(theirs.c_str());
    writer->SetFileTypeToBinary();
    ASSERT_EQ(writer->Write(), 1);
    const std::string a = TestMeshes::ReadText(ours), b = TestMeshes::ReadText(theirs);
    // A binary STL starts with an 80 byte header and a 4 byte triangle count. More than 84 bytes
    // means that at least one triangle follows, so two files without triangles cannot pass as
    // equal.
    EXPECT_GT(a.size(), 84u);
    // A plain comparison is used so that a failure prints the two sizes instead of binary data.
    EXPECT_TRUE(a == b) << "sizes " << a.size() << " and " << b.size();
  }
  // A file that cannot be made: nothing written, 0.
  EXPECT_EQ(sphere->WriteToFile((folder + "/missing/folder/x.stl").c_str()), 0);
}

TEST(vtkSurface, CleanConnectivityLinksComponents)
{
  // Two tetrahedra side by side, plus duplicated points that the cleaning merges.
  auto polydata = TestMeshes::Tetrahedron();
  vtkIdType offset = polydata->GetNumberOfPoints();
  // The count is fixed at 4 because the loop itself adds points to the polydata.
  for (vtkIdType v = 0; v < 4; v++)
  {
    double p[3];
    polydata->GetPoint(v, p);
    // The tetrahedron spans 0 to 1 along x, so the copy begins 2 away from it and shares no vertex
    // with it.
    p[0] += 3;
    polydata->GetPoints()->InsertNextPoint(p);
  }
  for (vtkIdType c = 0; c < 4; c++)
  {
    vtkIdType n;
    const vtkIdType *ids;
    polydata->GetPolys()->GetCellAtId(c, n, ids);
    // The new ids are computed into a local array before the insertion, because adding a cell may
    // move the storage that ids points to.
    const vtkIdType shifted[3] = { ids[0] + offset, ids[1] + offset, ids[2] + offset };
    polydata->GetPolys()->InsertNextCell(3, shifted);
  }
  auto surface = TestMeshes::ToSurface(polydata);
  EXPECT_EQ(surface->GetConnectedComponents()->GetNumberOfItems(), 2);
  testing::internal::CaptureStdout();
  // The tolerance is tiny against the gap of 2, so the two tetrahedra cannot be merged at their
  // vertices and have to be linked by an edge.
  vtkSurface *linked = surface->CleanConnectivity(1e-6);
  std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find(" Tetras\n"), std::string::npos);
  EXPECT_NE(output.find(" edges for the tetraedral mesh\n"), std::string::npos);
  EXPECT_EQ(output.find("PROBLEM"), std::string::npos) << output;
  EXPECT_EQ(linked->GetConnectedComponents()->GetNumberOfItems(), 1);
  EXPECT_EQ(linked->GetNumberOfEdges(), 13); // 2 x 6 + the linking edge
  // The linking edge has no face, so there are still 4 + 4 faces.
  EXPECT_EQ(linked->GetNumberOfCells(), 8);
  linked->Delete();

  // Valence table: every octahedron vertex has 4 faces.
  auto octahedron = TestMeshes::ToSurface(TestMeshes::Octahedron());
  std::string folder = TestMeshes::MakeTempFolder("valence");
  testing::internal::CaptureStdout();
  octahedron->GetValenceTab((folder + "/valence.txt").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "3\n6\n");
  EXPECT_EQ(TestMeshes::ReadText(folder + "/valence.txt"), "Degree 3 : 0\nDegree 4 : 7\nDegree 5 : 0\n");
  // All vertices have the same valence, so one value has probability 1 and the entropy is -1 *
  // log(1) = 0.
  EXPECT_DOUBLE_EQ(octahedron->GetValenceEntropy(), 0.0);
}

namespace
{
struct BisectionFigures
{
  // The maxima and the total start at 0 and the smallest angle at 180 degrees, which no triangle
  // exceeds, so the first triangle measured replaces them.
  double MaxArea = 0, MaxEdge = 0, MinAngle = 180, TotalArea = 0;
};

// Gathers the extremes and the total area in one pass over the cells. There is no test for deleted
// or larger faces, so it must be given a surface made only of active triangles.
BisectionFigures MeasureTriangles(vtkSurface *surface)
{
  BisectionFigures f;
  for (vtkIdType c = 0; c < surface->GetNumberOfCells(); c++)
  {
    vtkIdType a, b, d;
    surface->GetFaceVertices(c, a, b, d);
    double p[3][3];
    surface->GetPoint(a, p[0]);
    surface->GetPoint(b, p[1]);
    surface->GetPoint(d, p[2]);
    const double area = surface->GetFaceArea(c);
    f.TotalArea += area;
    f.MaxArea = std::max(f.MaxArea, area);
    for (int i = 0; i < 3; i++)
    {
      // The modulo closes the triangle: for i = 2 the side runs from the third corner back to the
      // first.
      f.MaxEdge = std::max(f.MaxEdge, std::sqrt(vtkMath::Distance2BetweenPoints(p[i], p[(i + 1) % 3])));
    }
    f.MinAngle = std::min(f.MinAngle, vtkSurface::TriangleMinAngle(p[0], p[1], p[2]));
  }
  return f;
}
}

TEST(vtkSurface, BisectLargeTrianglesKeepsTheSurfaceConformingAndItsAnglesOpen)
{
  // Longest-edge bisection: the result covers the same surface with triangles no larger than asked, stays
  // closed / keeps its boundary, keeps its orientation, and no angle falls below half the smallest angle of
  // the input.
  struct Case
  {
    const char *name;
    vtkSmartPointer<vtkSurface> mesh;
    // In the cases below a maxEdge of 0 puts no limit on the edges, and a minimumVertices of 0
    // asks for no particular number of vertices.
    double maxArea, maxEdge;
    vtkIdType minimumVertices;
  };
  // A thin sliver strip (the flat region a decimation leaves) and a closed sphere.
  auto strip = vtkSmartPointer<vtkPolyData>::New();
  {
    auto points = vtkSmartPointer<vtkPoints>::New();
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    for (int i = 0; i <= 4; i++)
    {
      // Five rows 0.25 apart, with the left point of row i at id 2i and the right one at 2i + 1.
      // The middle row starts at 0.5 instead of 0, which bends the left border, so the triangles
      // are not all alike.
      points->InsertNextPoint(i == 2 ? 0.5 : 0.0, i * 0.25, 0);
      points->InsertNextPoint(10.0, i * 0.25, 0);
    }
    for (vtkIdType i = 0; i < 4; i++)
    {
      // Both triangles of a band run counterclockwise and share the diagonal from 2i to 2i + 3.
      // They are about 10 long and 0.25 high, so their smallest angles are near 1.4 degrees.
      const vtkIdType a[3] = { 2 * i, 2 * i + 1, 2 * i + 3 };
      const vtkIdType b[3] = { 2 * i, 2 * i + 3, 2 * i + 2 };
      cells->InsertNextCell(3, a);
      cells->InsertNextCell(3, b);
    }
    strip->SetPoints(points);
    strip->SetPolys(cells);
  }
  // An area of 1e9 is far above that of the whole strip, less than 10, so only the edge limit acts
  // in the first case. The second has the area limit alone, and the third adds a number of
  // vertices to reach.
  const Case cases[] = {
    { "sliver strip, edges", TestMeshes::ToSurface(strip), 1e9, 0.3, 0 },
    { "sliver strip, area", TestMeshes::ToSurface(strip), 0.05, 0, 0 },
    { "sphere, area and vertex count", TestMeshes::ToSurface(TestMeshes::Sphere(2)), 0.05, 0, 2000 },
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const BisectionFigures before = MeasureTriangles(c.mesh);
    const int boundaryBefore = TestMeshes::CountBoundaryEdges(c.mesh);
    // Take adopts the reference that the method returns. Assigning the raw pointer would add a
    // second one, and the surface would never be freed.
    vtkSmartPointer<vtkSurface> refined =
      vtkSmartPointer<vtkSurface>::Take(c.mesh->BisectLargeTriangles(c.maxArea, c.maxEdge, c.minimumVertices));
    const BisectionFigures after = MeasureTriangles(refined);
    EXPECT_GT(refined->GetNumberOfPoints(), c.mesh->GetNumberOfPoints());
    EXPECT_GE(refined->GetNumberOfPoints(), c.minimumVertices);
    // The tolerance is relative to the area because sums over many small triangles gather rounding
    // errors.
    EXPECT_NEAR(after.TotalArea, before.TotalArea, 1e-9 * before.TotalArea);
    // The area limit is checked only where no number of vertices was asked for; the case with one
    // is checked by its count.
    if (c.minimumVertices == 0)
    {
      EXPECT_LE(after.MaxArea, c.maxArea * (1 + 1e-12));
    }
    if (c.maxEdge > 0)
    {
      EXPECT_LE(after.MaxEdge, c.maxEdge * (1 + 1e-12));
    }
    // The bound is relative to the input: thin triangles may stay thin, but cutting them must not
    // leave an angle below half of the smallest one they started with.
    EXPECT_GE(after.MinAngle, 0.5 * before.MinAngle - 1e-9);
    EXPECT_EQ(TestMeshes::CountNonManifoldEdges(refined), 0);
    EXPECT_TRUE(TestMeshes::IsConsistentlyOriented(refined));
    // Conforming: the only open edges are halves of the input's open edges.
    if (boundaryBefore == 0)
    {
      EXPECT_EQ(TestMeshes::CountBoundaryEdges(refined), 0);
    }
    else
    {
      EXPECT_GE(TestMeshes::CountBoundaryEdges(refined), boundaryBefore);
      double length = 0, lengthBefore = 0;
      for (auto *mesh : { c.mesh.GetPointer(), refined.GetPointer() })
      {
        // A reference to the sum of the mesh at hand, so one loop fills both totals.
        double &sum = mesh == refined.GetPointer() ? length : lengthBefore;
        for (vtkIdType e = 0; e < mesh->GetNumberOfEdges(); e++)
        {
          vtkIdType f1, f2;
          mesh->GetEdgeFaces(e, f1, f2);
          // An edge whose second face is -1 is open. Cutting such an edge makes more open edges
          // but keeps their total length, while a vertex placed on only one side of an inner edge
          // would open that edge and make the sum grow.
          if (f2 < 0)
          {
            sum += mesh->GetEdgeLength(e);
          }
        }
      }
      EXPECT_NEAR(length, lengthBefore, 1e-9 * lengthBefore);
    }
    // The same mesh and arguments give the same result.
    vtkSmartPointer<vtkSurface> again =
      vtkSmartPointer<vtkSurface>::Take(c.mesh->BisectLargeTriangles(c.maxArea, c.maxEdge, c.minimumVertices));
    // The sizes must match before the loop, which reads the faces of both results with the same
    // ids.
    ASSERT_EQ(again->GetNumberOfPoints(), refined->GetNumberOfPoints());
    ASSERT_EQ(again->GetNumberOfCells(), refined->GetNumberOfCells());
    for (vtkIdType f = 0; f < refined->GetNumberOfCells(); f++)
    {
      vtkIdType a1, b1, c1, a2, b2, c2;
      refined->GetFaceVertices(f, a1, b1, c1);
      again->GetFaceVertices(f, a2, b2, c2);
      EXPECT_TRUE(a1 == a2 && b1 == b2 && c1 == c2) << f;
    }
  }
}

TEST(vtkSurface, BuiltFromTrianglesTurnsFacesOnlyAcrossEdgesOfTwoFaces)
{
  // Faces 0 and 3 both run 0 -> 1. With a third face on edge 0-1 that edge orients nothing and the rest is
  // consistent: the faces stay as given (and the rings implied). Without it, face 3 is turned. A face that
  // runs along 0-1 both ways is a second and a third face there: nothing is turned either.
  const std::vector<double> points = { 0, 0, 0, 1, 0, 0, 0.5, 1, 0, -0.5, 1, 0, -1, 0, 0, 0.5, -1, 0, 0.5, 0, 1 };
  struct Case
  {
    const char *name;
    std::vector<vtkIdType> triangles;
    bool turned;
  };
  const std::vector<Case> cases = {
    { "three faces on 0-1", { 0, 1, 2, 0, 2, 3, 0, 3, 4, 6, 0, 1, 0, 5, 1 }, false },
    { "two faces on 0-1", { 0, 1, 2, 0, 2, 3, 0, 3, 4, 6, 0, 1 }, true },
    // Face 3 runs along 0-1 both ways (it names 1 twice): its second use makes a third one.
    { "a face along 0-1 twice", { 0, 1, 2, 0, 2, 3, 0, 3, 4, 1, 0, 1 }, false },
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    auto surface = vtkSmartPointer<vtkSurface>::New();
    surface->CreateFromTriangles(static_cast<vtkIdType>(points.size() / 3), points.data(),
      static_cast<vtkIdType>(c.triangles.size() / 3), c.triangles.data());
    // The rings can stay implied only while no face had to be turned.
    EXPECT_EQ(surface->HasImpliedRings(), !c.turned);
    vtkIdType a, b, d;
    surface->GetFaceVertices(3, a, b, d);
    if (c.turned)
    {
      // (6 0 1) read backwards is (1 0 6), so the edge is now run from 1 to 0, opposite to face 0.
      EXPECT_EQ((std::vector<vtkIdType>{ a, b, d }), (std::vector<vtkIdType>{ 1, 0, 6 }));
    }
    // The other faces (and face 3 where nothing is turned) stay as given.
    for (vtkIdType f : { 0, 1, 2, 3 })
    {
      if (f == 3 && c.turned)
      {
        continue;
      }
      surface->GetFaceVertices(f, a, b, d);
      EXPECT_EQ((std::vector<vtkIdType>{ a, b, d }),
        (std::vector<vtkIdType>(c.triangles.begin() + 3 * f, c.triangles.begin() + 3 * f + 3))) << "face " << f;
    }
  }
}

TEST(vtkSurface, BuiltFromTrianglesAsIfAddedOneByOne)
{
  // A fan around vertex 0 with a flap on edge 0-1 (three faces along one edge), an open boundary; a copy
  // with one triangle turned; one with a triangle that names a corner twice (an edge used twice by it and a
  // self-loop that makes no edge): the bulk build must number edges, rings and faces as adding the
  // triangles does, and orient the turned triangle as that does; so must a build from a polydata of triangles.
  const std::vector<double> points = { 0, 0, 0, 1, 0, 0, 0.5, 1, 0, -0.5, 1, 0, -1, 0, 0, 0.5, -1, 0, 0.5, 0, 1 };
  struct Case
  {
    const char *name;
    std::vector<vtkIdType> triangles;
  };
  // In the second case face 1 is (0 3 2) instead of (0 2 3) and runs along 2-0 the same way as
  // face 0. In the third, (4 0 4) uses edge 4-0 twice, and its side from 4 to 4 makes no edge.
  const std::vector<Case> cases = {
    { "consistent", { 0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 5, 1, 1, 0, 6 } },
    { "one turned", { 0, 1, 2, 0, 3, 2, 0, 3, 4, 0, 5, 1 } },
    { "a corner twice", { 0, 1, 2, 0, 2, 3, 4, 0, 4, 3, 4, 0 } },
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const vtkIdType numberOfPoints = static_cast<vtkIdType>(points.size() / 3);
    const vtkIdType numberOfTriangles = static_cast<vtkIdType>(c.triangles.size() / 3);
    // The reference mesh, built one vertex and one face at a time. The bulk builds below are
    // measured against it.
    auto added = vtkSmartPointer<vtkSurface>::New();
    added->Init(1, 1, 1);
    for (vtkIdType v = 0; v < numberOfPoints; v++)
    {
      added->AddVertex(&points[3 * v]);
    }
    for (vtkIdType f = 0; f < numberOfTriangles; f++)
    {
      added->AddFace(c.triangles[3 * f], c.triangles[3 * f + 1], c.triangles[3 * f + 2]);
    }
    auto bulk = vtkSmartPointer<vtkSurface>::New();
    bulk->CreateFromTriangles(numberOfPoints, points.data(), numberOfTriangles, c.triangles.data());
    // The same triangles as a polydata (a file's reader gives one).
    auto polydata = vtkSmartPointer<vtkPolyData>::New();
    // vtkPoints stores floats unless told otherwise. The coordinates are halves and whole numbers,
    // exact in single precision, so the positions can be compared for equality further down.
    auto pointSet = vtkSmartPointer<vtkPoints>::New();
    for (vtkIdType v = 0; v < numberOfPoints; v++)
    {
      pointSet->InsertNextPoint(&points[3 * v]);
    }
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    for (vtkIdType f = 0; f < numberOfTriangles; f++)
    {
      cells->InsertNextCell(3, &c.triangles[3 * f]);
    }
    polydata->SetPoints(pointSet);
    polydata->SetPolys(cells);
    auto fromPolyData = vtkSmartPointer<vtkSurface>::New();
    fromPolyData->CreateFromPolyData(polydata);
    for (vtkSurface *built : { bulk.Get(), fromPolyData.Get() })
    {
      SCOPED_TRACE(built == bulk.Get() ? "from triangles" : "from a polydata");
      // The counts are asserted first because the loops below use the same ids in both meshes.
      ASSERT_EQ(built->GetNumberOfPoints(), added->GetNumberOfPoints());
      ASSERT_EQ(built->GetNumberOfCells(), added->GetNumberOfCells());
      ASSERT_EQ(built->GetNumberOfEdges(), added->GetNumberOfEdges());
      // Edges are compared id by id, so it is not enough for both meshes to have the same edges:
      // they must have been numbered in the same order, with the same first vertex and the same
      // first face.
      for (vtkIdType e = 0; e < added->GetNumberOfEdges(); e++)
      {
        vtkIdType a1, b1, a2, b2, f1, g1, f2, g2;
        added->GetEdgeVertices(e, a1, b1);
        built->GetEdgeVertices(e, a2, b2);
        added->GetEdgeFaces(e, f1, g1);
        built->GetEdgeFaces(e, f2, g2);
        EXPECT_EQ(a1, a2) << "edge " << e;
        EXPECT_EQ(b1, b2) << "edge " << e;
        EXPECT_EQ(f1, f2) << "edge " << e;
        EXPECT_EQ(g1, g2) << "edge " << e;
        EXPECT_EQ(added->GetEdgeNumberOfAdjacentFaces(e), built->GetEdgeNumberOfAdjacentFaces(e)) << "edge " << e;
      }
      for (vtkIdType v = 0; v < numberOfPoints; v++)
      {
        vtkIdType n1, n2;
        int *r1, *r2;
        added->GetVertexNeighbourEdges(v, n1, r1);
        built->GetVertexNeighbourEdges(v, n2, r2);
        ASSERT_EQ(n1, n2) << "vertex " << v;
        // The rings are compared as vectors, which makes the order of the edges around a vertex
        // part of the check. The pointers lead to the surface's own data and are copied for that.
        EXPECT_EQ(std::vector<vtkIdType>(r1, r1 + n1), std::vector<vtkIdType>(r2, r2 + n2)) << "vertex " << v;
        double p1[3], p2[3];
        added->GetPoint(v, p1);
        built->GetPoint(v, p2);
        EXPECT_EQ(std::vector<double>(p1, p1 + 3), std::vector<double>(p2, p2 + 3));
      }
      for (vtkIdType f = 0; f < numberOfTriangles; f++)
      {
        vtkIdType a1, b1, c1, a2, b2, c2;
        added->GetFaceVertices(f, a1, b1, c1);
        built->GetFaceVertices(f, a2, b2, c2);
        EXPECT_EQ((std::vector<vtkIdType>{ a1, b1, c1 }), (std::vector<vtkIdType>{ a2, b2, c2 })) << "face " << f;
        EXPECT_TRUE(built->IsFaceActive(f));
      }
    }

    // A face added to a mesh built in bulk before anything asked for its rings (orienting the turned
    // triangle does): the rings are made from the edge table first, then changed as adding the face
    // changes them.
    auto edited = vtkSmartPointer<vtkSurface>::New();
    edited->CreateFromTriangles(numberOfPoints, points.data(), numberOfTriangles, c.triangles.data());
    EXPECT_EQ(edited->HasImpliedRings(), std::string(c.name) != "one turned");
    // Its cell map too is made when first needed, by VTK's cell queries or by deleting a face.
    EXPECT_EQ(edited->GetCellType(1), VTK_TRIANGLE);
    for (vtkSurface *mesh : { added.Get(), edited.Get() })
    {
      // Edges 5-6, 6-2 and 2-5 are in none of the cases, so this face makes three new ones.
      // Deleting face 0 then releases edge 1-2, which no other face uses. The edit thus both adds
      // ring entries and removes them.
      mesh->AddFace(5, 6, 2);
      mesh->DeleteFace(0);
    }
    EXPECT_EQ(edited->GetCellType(0), added->GetCellType(0));
    EXPECT_FALSE(edited->IsFaceActive(0));
    // The rings no longer follow from the edge table alone once the mesh has been edited, so they
    // have to be stored from here on.
    EXPECT_FALSE(edited->HasImpliedRings());
    ASSERT_EQ(edited->GetNumberOfEdges(), added->GetNumberOfEdges());
    for (vtkIdType v = 0; v < numberOfPoints; v++)
    {
      vtkIdType n1, n2;
      int *r1, *r2;
      added->GetVertexNeighbourEdges(v, n1, r1);
      edited->GetVertexNeighbourEdges(v, n2, r2);
      // After the edit the rings must still match in order, not just in content.
      EXPECT_EQ(std::vector<int>(r1, r1 + n1), std::vector<int>(r2, r2 + n2)) << "vertex " << v << " after the edit";
    }
  }
}
