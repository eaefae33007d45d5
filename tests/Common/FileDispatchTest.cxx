/*
 * Checks that vtkSurface picks its reader and writer from the file name, through files written to
 * temporary folders. The reading test compares the returned count with the triangles of a known
 * mesh; the writing test checks return codes, file size and a read back. In both directions 0
 * means failure.
 */
#include "TestMeshes.h"
#include "vtkSurface.h"

#include <gtest/gtest.h>

#include <vtkPolyDataWriter.h>
#include <vtkSmartPointer.h>

#include <filesystem>

// Reading and writing by file name (vtkSurface::CreateFromFile / WriteToFile).
TEST(vtkSurfaceFiles, ReaderIsChosenBySubstringIgnoringCase)
{
  std::string folder = TestMeshes::MakeTempFolder("dispatch");
  auto octahedron = TestMeshes::Octahedron();
  ASSERT_TRUE(TestMeshes::WriteBinarySTL(octahedron, folder + "/Part.STL"));
  auto surface = vtkSmartPointer<vtkSurface>::New();
  // STL repeats the corners of each triangle, 8 * 3 = 24 here, so 6 points and no boundary edges
  // show that coincident corners were merged.
  EXPECT_EQ(surface->CreateFromFile((folder + "/Part.STL").c_str()), 8);
  EXPECT_EQ(surface->GetNumberOfPoints(), 6);
  EXPECT_EQ(TestMeshes::CountBoundaryEdges(surface), 0);

  // ".vtk" is tested before ".stl": a legacy VTK file named a.vtk.stl is read as such.
  auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
  writer->SetInputData(TestMeshes::Tetrahedron());
  writer->SetFileName((folder + "/a.vtk.stl").c_str());
  writer->Write();
  auto legacy = vtkSmartPointer<vtkSurface>::New();
  EXPECT_EQ(legacy->CreateFromFile((folder + "/a.vtk.stl").c_str()), 4);

  auto unknown = vtkSmartPointer<vtkSurface>::New();
  EXPECT_EQ(unknown->CreateFromFile((folder + "/a.xyz").c_str()), 0);
  EXPECT_EQ(unknown->GetNumberOfCells(), 0);
}

TEST(vtkSurfaceFiles, WriterIsChosenByName)
{
  namespace fs = std::filesystem;
  std::string folder = TestMeshes::MakeTempFolder("write");
  auto surface = TestMeshes::ToSurface(TestMeshes::Sphere(1));
  EXPECT_EQ(surface->WriteToFile((folder + "/x.stl").c_str()), 1);
  // 80 triangles give 84 + 50 * 80 = 4084 bytes.
  std::string text = TestMeshes::ReadText(folder + "/x.stl");
  // Binary STL: 80-byte header, count, 50 bytes per triangle.
  EXPECT_EQ(text.size(), 84u + 50u * 80u);
  EXPECT_EQ(surface->WriteToFile((folder + "/x.off").c_str()), 0);
  EXPECT_FALSE(fs::exists(folder + "/x.off"));
  // The writer does not create a missing folder.
  EXPECT_EQ(surface->WriteToFile((folder + "/missing/x.stl").c_str()), 0);

  // A long path is not cut short.
  std::string deep = folder + "/" + std::string(150, 'd') + "/" + std::string(150, 'e');
  // Two names of 150 characters pass 300 in total while each stays below the usual 255-byte limit
  // for one name.
  fs::create_directories(deep);
  std::string longName = deep + "/long.stl";
  EXPECT_EQ(surface->WriteToFile(longName.c_str()), 1);
  auto back = vtkSmartPointer<vtkSurface>::New();
  EXPECT_EQ(back->CreateFromFile(longName.c_str()), 80);
}
