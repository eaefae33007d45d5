/*
 * Exercises the connectivity tables beneath a surface: which edges a face creates, which faces an
 * edge holds, and what happens to ids when faces, edges and vertices are deleted, merged or
 * flipped. Small meshes with known ids are built, edited by one operation, and compared with
 * counts worked out by hand. CheckStructure often follows an edit and returns true when it finds a
 * fault, so false is the wanted answer. Deleted items keep their ids and still count in the
 * totals, so loops over faces after a deletion must ask whether a face is active.
 */
#include "TestMeshes.h"
#include "vtkMyMinimalStandardRandomSequence.h"
#include "vtkSurface.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkPoints.h>

#include <algorithm>
#include <set>
#include <vector>

namespace
{
// Gives vertices 0, 1 and 2 with no edge and no face, so whatever connectivity a test finds was
// made by the test itself.
vtkSmartPointer<vtkSurface> ThreeVertices()
{
  auto surface = vtkSmartPointer<vtkSurface>::New();
  surface->AddVertex(0, 0, 0);
  surface->AddVertex(1, 0, 0);
  surface->AddVertex(0, 1, 0);
  return surface;
}

// Two triangles (0 1 2) and (0 2 3) forming the unit square; edge 0-2 is the diagonal.
vtkSmartPointer<vtkSurface> Square()
{
  auto surface = vtkSmartPointer<vtkSurface>::New();
  surface->AddVertex(0, 0, 0);
  surface->AddVertex(1, 0, 0);
  surface->AddVertex(1, 1, 0);
  surface->AddVertex(0, 1, 0);
  // Both faces run counterclockwise seen from +z. The first crosses the diagonal from 2 to 0 and
  // the second from 0 to 2; opposite directions on a shared edge are what consistent orientation
  // means.
  surface->AddFace(0, 1, 2);
  surface->AddFace(0, 2, 3);
  return surface;
}
}

TEST(vtkSurfaceBase, RepeatedTrianglesFillSecondFaceThenExtraLists)
{
  auto surface = ThreeVertices();
  // Copies of one triangle run along their edges in the same direction, which no consistent
  // orientation allows, so orientation is switched off before the first face is added.
  surface->SetOrientationOff();
  vtkIdType f0 = surface->AddFace(0, 1, 2);
  vtkIdType f1 = surface->AddFace(0, 1, 2);
  vtkIdType e = surface->IsEdge(0, 1);
  ASSERT_GE(e, 0);
  vtkIdType a, b;
  surface->GetEdgeFaces(e, a, b);
  EXPECT_EQ(a, f0);
  EXPECT_EQ(b, f1);
  EXPECT_TRUE(surface->IsEdgeManifold(e));
  EXPECT_EQ(surface->GetEdgeNumberOfAdjacentFaces(e), 2);

  // An edge has two direct places for faces, already taken by f0 and f1. The third face goes to
  // the extra list, so it comes last in GetEdgeFaces and the edge stops being manifold.
  vtkIdType f2 = surface->AddFace(0, 1, 2);
  for (vtkIdType edge : { surface->IsEdge(0, 1), surface->IsEdge(1, 2), surface->IsEdge(2, 0) })
  {
    EXPECT_EQ(surface->GetEdgeNumberOfAdjacentFaces(edge), 3);
    EXPECT_FALSE(surface->IsEdgeManifold(edge));
    auto faces = vtkSmartPointer<vtkIdList>::New();
    surface->GetEdgeFaces(edge, faces);
    ASSERT_EQ(faces->GetNumberOfIds(), 3);
    EXPECT_EQ(faces->GetId(2), f2);
  }
  EXPECT_EQ(surface->GetNumberOfEdges(), 3);
  // Three faces have these vertices; the one added first is the answer.
  EXPECT_EQ(surface->IsFace(0, 1, 2), f0);

  // Deleting the first face moves the extra face into its slot and releases the lists.
  surface->DeleteFace(f0);
  // f1 and f2 are left on the edge, and two faces make it manifold again.
  EXPECT_TRUE(surface->IsEdgeManifold(surface->IsEdge(0, 1)));
  EXPECT_FALSE(surface->CheckStructure());
}

TEST(vtkSurfaceBase, SelfLoopIsRefusedWithMessage)
{
  auto surface = ThreeVertices();
  // The refusal is printed on stdout, not raised as a VTK error event, so the stream is captured
  // to compare the text.
  testing::internal::CaptureStdout();
  vtkIdType e = surface->AddEdge(1, 1);
  std::string output = testing::internal::GetCapturedStdout();
  // -1 is also what IsEdge gives for no edge. The counts below show that the refused call left
  // neither an edge nor an entry in the ring of vertex 1.
  EXPECT_EQ(e, -1);
  EXPECT_EQ(output, "Error : creation of a self-loop for vertex 1\n");
  EXPECT_EQ(surface->GetNumberOfEdges(), 0);
  EXPECT_EQ(surface->GetValence(1), 0);
}

TEST(vtkSurfaceBase, FaceOnMissingVertexIsRefusedWithoutEndingTheProcess)
{
  auto surface = ThreeVertices();
  // The valid ids are 0 to 2, so one case is above the range and the other below it.
  for (const std::vector<vtkIdType> &ids : std::vector<std::vector<vtkIdType>>{
         { 0, 1, 7 }, { -1, 1, 2 } })
  {
    testing::internal::CaptureStdout();
    vtkIdType f = surface->AddPolygon(3, ids.data());
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(f, -1);
    EXPECT_NE(output.find("ERROR : attempt to create the Cell with vertices : "), std::string::npos);
    EXPECT_NE(output.find("But Only 3 vertices have been created."), std::string::npos);
    EXPECT_EQ(output.find("Exiting"), std::string::npos);
  }
  EXPECT_EQ(surface->GetNumberOfCells(), 0);
  // Edge 0-1 of the first case has two valid ends, yet it must not exist: the ids have to be
  // checked before the first edge is made, or a refused face would leave edges behind.
  EXPECT_EQ(surface->GetNumberOfEdges(), 0);
  // The mesh stays usable.
  EXPECT_EQ(surface->AddFace(0, 1, 2), 0);
}

TEST(vtkSurfaceBase, DeletedFaceIdIsReusedOnlyForTheSameVertexCount)
{
  auto surface = vtkSmartPointer<vtkSurface>::New();
  for (int i = 0; i < 8; i++)
  {
    // The points lie on a parabola, where no three are in line, so no polygon built from them is
    // flat.
    surface->AddVertex(i, i * i, 0);
  }
  vtkIdType triangle = surface->AddFace(0, 1, 2);
  const vtkIdType quad[4] = { 3, 4, 5, 6 };
  vtkIdType quadFace = surface->AddPolygon(4, quad);
  // Deleting keeps the cell's place, marked as an empty cell, and frees its id for a later
  // triangle.
  surface->DeleteFace(triangle);
  EXPECT_FALSE(surface->IsFaceActive(triangle));
  EXPECT_EQ(surface->GetCellType(triangle), VTK_EMPTY_CELL);

  const vtkIdType otherQuad[4] = { 0, 1, 2, 7 };
  vtkIdType newQuad = surface->AddPolygon(4, otherQuad);
  // The free id belonged to a face of three vertices, so a quadrilateral must get a new id even
  // though one is free.
  EXPECT_NE(newQuad, triangle);
  EXPECT_NE(newQuad, quadFace);
  vtkIdType newTriangle = surface->AddFace(4, 5, 7);
  EXPECT_EQ(newTriangle, triangle);
  EXPECT_TRUE(surface->IsFaceActive(triangle));
  EXPECT_EQ(surface->GetCellType(triangle), VTK_TRIANGLE);
  EXPECT_EQ(surface->GetCellType(newQuad), VTK_QUAD);
  vtkIdType a, b, c;
  surface->GetFaceVertices(triangle, a, b, c);
  // Compared as sets because the order of the corners is not what this test is about.
  EXPECT_EQ(std::set<vtkIdType>({ a, b, c }), std::set<vtkIdType>({ 4, 5, 7 }));
  EXPECT_FALSE(surface->CheckStructure());
}

TEST(vtkSurfaceBase, CreateFromPolyDataLeavesDegenerateCellInactiveAndReusesItsId)
{
  auto polydata = TestMeshes::Tetrahedron();
  const vtkIdType degenerate[3] = { 1, 1, 2 };
  // Put straight into the cell array after the four faces, so its id is 4. It names vertex 1 twice
  // and therefore cannot become a proper triangle.
  vtkIdType bad = polydata->GetPolys()->InsertNextCell(3, degenerate);
  auto surface = TestMeshes::ToSurface(polydata);
  EXPECT_FALSE(surface->IsFaceActive(bad));
  // A tetrahedron has 6 edges: the degenerate cell must add none, and must not become a third face
  // on edge 1-2.
  EXPECT_EQ(surface->GetNumberOfEdges(), 6);
  EXPECT_EQ(TestMeshes::CountBoundaryEdges(surface), 0);
  vtkIdType reused = surface->AddFace(0, 1, 2);
  EXPECT_EQ(reused, bad);
  EXPECT_TRUE(surface->IsFaceActive(reused));
}

TEST(vtkSurfaceBase, VertexManifoldnessAndBoundaryCounts)
{
  auto octahedron = TestMeshes::ToSurface(TestMeshes::Octahedron());
  for (vtkIdType v = 0; v < 6; v++)
  {
    EXPECT_TRUE(octahedron->IsVertexManifold(v)) << v;
    EXPECT_EQ(octahedron->GetNumberOfBoundaries(v), 0);
  }
  // The centre, vertex 0, is ringed by six triangles, so its neighbourhood is closed. The vertices
  // 1 to 6 are on the rim.
  auto fan = TestMeshes::ToSurface(TestMeshes::Fan(6));
  EXPECT_TRUE(fan->IsVertexManifold(0));
  EXPECT_EQ(fan->GetNumberOfBoundaries(0), 0);
  for (vtkIdType v = 1; v <= 6; v++)
  {
    // A rim vertex has an open neighbourhood, which IsVertexManifold answers with false. Callers
    // that accept borders must also look at GetNumberOfBoundaries.
    EXPECT_FALSE(fan->IsVertexManifold(v)) << v;
    EXPECT_EQ(fan->GetNumberOfBoundaries(v), 1);
    vtkIdType f1, f2;
    fan->GetEdgeFaces(fan->GetBoundaryEdge(v), f1, f2);
    // The only face of a boundary edge is in the first place, and -1 marks the second as empty.
    EXPECT_GE(f1, 0);
    EXPECT_EQ(f2, -1);
  }
  auto twoFans = TestMeshes::TwoFansSharingVertex();
  // The faces around vertex 0 form two separate closed rings. No edge is open, so only a walk
  // around the vertex can tell that it is not manifold.
  EXPECT_FALSE(twoFans->IsVertexManifold(0));
  EXPECT_TRUE(twoFans->IsVertexManifold(1));
  EXPECT_EQ(TestMeshes::CountBoundaryEdges(twoFans), 0);
}

TEST(vtkSurfaceBase, DeleteFaceReleasesEdgesAndTheirIdsAreReusedOldestFirst)
{
  auto surface = Square();
  vtkIdType e01 = surface->IsEdge(0, 1);
  vtkIdType e12 = surface->IsEdge(1, 2);
  // Face 0 is (0 1 2). Edges 0-1 and 1-2 have no other face and are released with it, while the
  // diagonal 0-2 is still held by face 1. Vertex 1 stays active with no edges, since cleaning of
  // vertices is off here.
  surface->DeleteFace(0);
  EXPECT_FALSE(surface->IsEdgeActive(e01));
  EXPECT_FALSE(surface->IsEdgeActive(e12));
  EXPECT_TRUE(surface->IsEdgeActive(surface->IsEdge(0, 2)));
  EXPECT_TRUE(surface->IsVertexActive(1));
  EXPECT_EQ(surface->GetValence(1), 0);
  vtkIdType first = surface->AddEdge(1, 3);
  vtkIdType second = surface->AddEdge(1, 0);
  // The two freed ids are handed out again, the smaller first, before the edge table grows.
  EXPECT_EQ(first, std::min(e01, e12));
  EXPECT_EQ(second, std::max(e01, e12));

  // With CleanVertices on a vertex left without edges is deleted and its id reused.
  auto other = Square();
  // Has to be set before the deletion, which is when a vertex left without edges is released.
  other->SetCleanVertices(1);
  other->DeleteFace(0);
  EXPECT_FALSE(other->IsVertexActive(1));
  EXPECT_EQ(other->AddVertex(5, 5, 5), 1);
}

TEST(vtkSurfaceBase, FlipEdge)
{
  auto square = Square();
  vtkIdType diagonal = square->IsEdge(0, 2);
  vtkIdType boundary = square->IsEdge(0, 1);
  // FlipEdge has three answers. An edge with a single face cannot be flipped and is returned
  // itself; -1 means that the flip was done; the id of another edge means that this edge already
  // joins the two opposite vertices.
  EXPECT_EQ(square->FlipEdge(boundary), boundary);
  EXPECT_EQ(square->FlipEdge(diagonal), -1);
  EXPECT_EQ(square->IsEdge(0, 2), -1);
  // The flipped edge keeps its id: the diagonal now joins 1 and 3 instead of 0 and 2.
  EXPECT_EQ(square->IsEdge(1, 3), diagonal);
  EXPECT_TRUE(TestMeshes::IsConsistentlyOriented(square));
  EXPECT_FALSE(square->CheckStructure());
  EXPECT_EQ(TestMeshes::CountBoundaryEdges(square), 4);
  double normal[3];
  for (vtkIdType f = 0; f < 2; f++)
  {
    square->GetTriangleNormal(f, normal);
    EXPECT_NEAR(normal[2], 1.0, 1e-12);
  }

  // In a tetrahedron every flip would duplicate the opposite edge.
  auto tetrahedron = TestMeshes::ToSurface(TestMeshes::Tetrahedron());
  vtkIdType e = tetrahedron->IsEdge(0, 1);
  vtkIdType opposite = tetrahedron->IsEdge(2, 3);
  // Flipping 0-1 would join 2 and 3, which edge 2-3 already does. That edge is returned and
  // nothing changes.
  EXPECT_EQ(tetrahedron->FlipEdge(e), opposite);
  EXPECT_EQ(tetrahedron->IsEdge(0, 1), e);
  EXPECT_TRUE(TestMeshes::IsConsistentlyOriented(tetrahedron));
}

TEST(vtkSurfaceBase, FlipEdgeSureTerminates)
{
  auto square = Square();
  EXPECT_EQ(square->FlipEdgeSure(square->IsEdge(0, 1)), square->IsEdge(0, 1));
  EXPECT_EQ(square->FlipEdgeSure(square->IsEdge(0, 2)), -1);
  auto tetrahedron = TestMeshes::ToSurface(TestMeshes::Tetrahedron());
  vtkIdType e = tetrahedron->IsEdge(0, 1);
  // Edges 0-1 and 2-3 block each other: flipping one needs the place held by the other. A method
  // that keeps flipping the blocking edge first would go round for ever, so the point here is that
  // the call returns and leaves a valid mesh.
  EXPECT_NE(tetrahedron->FlipEdgeSure(e), -1);
  EXPECT_FALSE(tetrahedron->CheckStructure());
  EXPECT_TRUE(TestMeshes::IsConsistentlyOriented(tetrahedron));
}

TEST(vtkSurfaceBase, BisectEdgeKeepsOrientation)
{
  auto square = Square();
  // The new vertex takes id 4, after 0 to 3. Both faces on the diagonal are cut in two, giving 4
  // faces, and the new vertex is joined to the 4 corners.
  vtkIdType m = square->BisectEdge(square->IsEdge(0, 2));
  EXPECT_EQ(m, 4);
  EXPECT_EQ(square->GetNumberOfCells(), 4);
  EXPECT_EQ(square->GetValence(m), 4);
  EXPECT_TRUE(square->IsVertexManifold(m));
  EXPECT_TRUE(TestMeshes::IsConsistentlyOriented(square));
  EXPECT_FALSE(square->CheckStructure());
  double normal[3];
  for (vtkIdType f = 0; f < 4; f++)
  {
    square->GetTriangleNormal(f, normal);
    EXPECT_NEAR(normal[2], 1.0, 1e-12) << f;
  }
  double p[3];
  square->GetPoint(m, p);
  EXPECT_DOUBLE_EQ(p[0], 0.5);
  EXPECT_DOUBLE_EQ(p[1], 0.5);
}

TEST(vtkSurfaceBase, MergeVerticesOfAnEdgeDeletesItsFacesFirst)
{
  auto octahedron = TestMeshes::ToSurface(TestMeshes::Octahedron());
  vtkIdType e = octahedron->IsEdge(0, 4);
  ASSERT_GE(e, 0);
  // Vertex 4 is merged into vertex 0. The two faces on edge 0-4 would name vertex 0 twice, so they
  // have to go first: 8 - 2 = 6 faces stay active and the mesh stays closed.
  octahedron->MergeVertices(0, 4);
  EXPECT_FALSE(octahedron->IsVertexActive(4));
  int active = 0;
  for (vtkIdType f = 0; f < octahedron->GetNumberOfCells(); f++)
  {
    active += octahedron->IsFaceActive(f);
  }
  EXPECT_EQ(active, 6);
  EXPECT_EQ(octahedron->IsEdge(0, 4), -1);
  EXPECT_FALSE(octahedron->CheckStructure());
  EXPECT_TRUE(TestMeshes::IsConsistentlyOriented(octahedron));
  EXPECT_EQ(TestMeshes::CountBoundaryEdges(octahedron), 0);
  for (vtkIdType f = 0; f < octahedron->GetNumberOfCells(); f++)
  {
    vtkIdType n;
    vtkIdType *ids;
    octahedron->GetFaceVertices(f, n, ids);
    // The ids stored for a deleted face mean nothing, so only active faces are searched for vertex
    // 4.
    if (octahedron->IsFaceActive(f))
    {
      EXPECT_EQ(std::count(ids, ids + n, 4), 0);
    }
  }
}

TEST(vtkSurfaceBase, ChangeFaceVertexMovesBoundaryEdges)
{
  auto surface = Square();
  surface->AddVertex(2, 2, 0);
  // Face (0 1 2) becomes (0 4 2). Edges 0-1 and 1-2 belonged to this face alone, so they disappear
  // and 0-4 and 4-2 take over.
  surface->ChangeFaceVertex(0, 1, 4);
  EXPECT_EQ(surface->IsEdge(0, 1), -1);
  EXPECT_GE(surface->IsEdge(0, 4), 0);
  EXPECT_GE(surface->IsEdge(4, 2), 0);
  EXPECT_FALSE(surface->CheckStructure());
}

TEST(vtkSurfaceBase, FaceByFaceBuildWithRandomVertexOrdersIsConsistentlyOriented)
{
  auto polydata = TestMeshes::Sphere(2);
  auto random = vtkSmartPointer<vtkMyMinimalStandardRandomSequence>::New();
  // A fixed seed makes the shuffle and the turned faces the same in each run, so a failure can be
  // repeated.
  random->SetSeed(7);
  auto surface = vtkSmartPointer<vtkSurface>::New();
  for (vtkIdType v = 0; v < polydata->GetNumberOfPoints(); v++)
  {
    surface->AddVertex(polydata->GetPoint(v));
  }
  const vtkIdType *ids;
  vtkIdType n;
  std::vector<vtkIdType> order(polydata->GetNumberOfCells());
  for (size_t i = 0; i < order.size(); i++)
  {
    order[i] = static_cast<vtkIdType>(i);
  }
  for (size_t i = order.size() - 1; i > 0; i--)
  {
    random->Next();
    // A shuffle from the end: place i is swapped with a place from 0 to i. The modulo keeps the
    // index within that range whatever the product rounds to.
    std::swap(order[i], order[static_cast<size_t>(random->GetValue() * (i + 1)) % (i + 1)]);
  }
  for (vtkIdType c : order)
  {
    polydata->GetPolys()->GetCellAtId(c, n, ids);
    // The ids belong to the polydata, so they are copied before the swap below may change them.
    vtkIdType face[3] = { ids[0], ids[1], ids[2] };
    random->Next();
    if (random->GetValue() < 0.5)
    {
      // Exchanging two corners of a triangle reverses its direction.
      std::swap(face[1], face[2]);
    }
    // In random order the mesh grows as separate islands, whose directions may disagree. When a
    // later face joins two of them, one whole island has to be turned, not just the new face.
    surface->AddPolygon(3, face);
  }
  EXPECT_TRUE(TestMeshes::IsConsistentlyOriented(surface));
  EXPECT_EQ(TestMeshes::CountBoundaryEdges(surface), 0);
  EXPECT_FALSE(surface->CheckStructure());
  // CheckNormals keeps the consistency; SwitchOrientation turns the whole mesh round.
  double volume = TestMeshes::SignedVolume(surface);
  // The direction of the whole mesh follows from the random input, so the volume may have either
  // sign; only its change of sign is tested.
  surface->SwitchOrientation();
  EXPECT_TRUE(TestMeshes::IsConsistentlyOriented(surface));
  EXPECT_NEAR(TestMeshes::SignedVolume(surface), -volume, 1e-9);
}

TEST(vtkSurfaceBase, CreateFromPolyDataOrientsFlippedFaces)
{
  auto polydata = TestMeshes::Torus(12, 8);
  vtkIdType n;
  const vtkIdType *ids;
  for (vtkIdType c = 0; c < polydata->GetNumberOfCells(); c += 3)
  {
    polydata->GetPolys()->GetCellAtId(c, n, ids);
    // The reversed ids are a copy because ids may point into the array that ReplaceCellAtId writes
    // to.
    const vtkIdType reversed[3] = { ids[2], ids[1], ids[0] };
    polydata->GetPolys()->ReplaceCellAtId(c, 3, reversed);
  }
  auto surface = TestMeshes::ToSurface(polydata);
  EXPECT_TRUE(TestMeshes::IsConsistentlyOriented(surface));
  // The torus has 12 * 8 = 96 vertices. A closed triangle mesh of this shape has twice as many
  // faces, 192, and 3 * 192 / 2 = 288 edges.
  EXPECT_EQ(surface->GetNumberOfEdges(), 3 * 12 * 8);
  for (vtkIdType v = 0; v < surface->GetNumberOfPoints(); v++)
  {
    ASSERT_TRUE(surface->IsVertexManifold(v));
  }
}

TEST(vtkSurfaceBase, NeighbourQueries)
{
  auto octahedron = TestMeshes::ToSurface(TestMeshes::Octahedron());
  auto list = vtkSmartPointer<vtkIdList>::New();
  octahedron->GetVertexNeighbours(4, list);
  // A set, because the order of the neighbours is not part of the check. Vertex 5 is missing from
  // it since it lies opposite vertex 4.
  std::set<vtkIdType> neighbours(list->begin(), list->end());
  EXPECT_EQ(neighbours, std::set<vtkIdType>({ 0, 1, 2, 3 }));
  octahedron->GetVertexNeighbourFaces(4, list);
  EXPECT_EQ(list->GetNumberOfIds(), 4);
  octahedron->GetFaceNeighbours(0, list);
  EXPECT_EQ(list->GetNumberOfIds(), 4); // the face itself and its three neighbours
  vtkIdType f2, vc;
  vtkIdType a, b, c;
  octahedron->GetFaceVertices(0, a, b, c);
  // Conquer steps from face 0 over its edge a-b and gives the face on the other side and that
  // face's third vertex. The mesh is closed, so there is such a face.
  octahedron->Conquer(0, a, b, f2, vc);
  EXPECT_NE(f2, 0);
  EXPECT_GE(f2, 0);
  EXPECT_NE(vc, c);
  EXPECT_EQ(octahedron->IsEdgeBetweenFaces(0, f2), octahedron->IsEdge(a, b));
  octahedron->SQueeze();
  EXPECT_FALSE(octahedron->CheckStructure());
  EXPECT_EQ(octahedron->AddFace(0, 1, 4) >= 0, true); // tables grow again after trimming
}
