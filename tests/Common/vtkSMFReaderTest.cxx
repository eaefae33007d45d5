/*
 * Feeds short SMF texts to the reader and compares the resulting polydata and the number of error
 * events with what the text should give. The Read helper runs a reader with an error observer and
 * returns a polydata that outlives it. SMF ids start at 1 while those of the polydata start at 0,
 * so the expected ids differ by one from the ones in the text. The last test goes the other way,
 * from a tetrahedron to a file and back into a surface.
 */
#include "TestMeshes.h"
#include "vtkSMFReader.h"
#include "vtkSMFWriter.h"
#include "vtkSurface.h"

#include <gtest/gtest.h>

#include <vtkCommand.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace
{
class ErrorCounter : public vtkCommand
{
public:
  static ErrorCounter *New() { return new ErrorCounter; }
  void Execute(vtkObject *, unsigned long, void *data) override
  {
    this->Count++;
    this->Last = data ? static_cast<const char *>(data) : "";
  }
  // Never reset, so a counter passed to several reads gives their total.
  int Count = 0;
  std::string Last;
};

// The observer is attached before Update so that errors raised while reading are counted. The
// output is shallow copied into a new polydata because the reader is destroyed on return.
vtkSmartPointer<vtkPolyData> Read(const std::string &path, ErrorCounter *errors)
{
  auto reader = vtkSmartPointer<vtkSMFReader>::New();
  reader->AddObserver(vtkCommand::ErrorEvent, errors);
  reader->SetFileName(path.c_str());
  reader->Update();
  auto output = vtkSmartPointer<vtkPolyData>::New();
  output->ShallowCopy(reader->GetOutput());
  return output;
}
}

TEST(vtkSMFReader, FourIdFaceGivesTheFirstTriangle)
{
  std::string folder = TestMeshes::MakeTempFolder("smf");
  std::string path = folder + "/quad.smf";
  // The ids 1 2 3 of the face become 0 1 2, and the fourth id is dropped: one triangle is
  // expected, not a quadrilateral and not two triangles.
  TestMeshes::WriteText(path, "# comment\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
  auto errors = vtkSmartPointer<ErrorCounter>::New();
  auto output = Read(path, errors);
  EXPECT_EQ(errors->Count, 0);
  ASSERT_EQ(output->GetNumberOfCells(), 1);
  vtkIdType n;
  // Points into storage that the polydata owns, so it may only be read while output is alive.
  const vtkIdType *ids;
  output->GetCellPoints(0, n, ids);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(ids[0], 0);
  EXPECT_EQ(ids[1], 1);
  EXPECT_EQ(ids[2], 2);
}

TEST(vtkSMFReader, PerVertexNormalIsChecked)
{
  std::string folder = TestMeshes::MakeTempFolder("smfn");
  TestMeshes::WriteText(folder + "/good.smf", "v 0 0 0\nbind n vertex \nn 1 0 0\n");
  // The two files differ only in the first component of the normal, 1 against 2, so the normal
  // alone decides whether the file is accepted.
  TestMeshes::WriteText(folder + "/bad.smf", "v 0 0 0\nbind n vertex \nn 2 0 0\n");
  auto errors = vtkSmartPointer<ErrorCounter>::New();
  auto good = Read(folder + "/good.smf", errors);
  EXPECT_EQ(errors->Count, 0);
  ASSERT_NE(good->GetPointData()->GetNormals(), nullptr);
  EXPECT_EQ(good->GetPointData()->GetNormals()->GetComponent(0, 0), 1.0);
  auto bad = Read(folder + "/bad.smf", errors);
  // The counter is shared with the good file, which left it at 0, so this single event comes from
  // the bad one.
  EXPECT_EQ(errors->Count, 1);
  EXPECT_NE(errors->Last.find("Error in reading file"), std::string::npos);
  EXPECT_EQ(bad->GetNumberOfPoints(), 0);
}

TEST(vtkSMFReader, MalformedFilesGiveAnErrorAndAnEmptyOutput)
{
  struct Case
  {
    const char *name;
    const char *text;
  };
  // With three vertices the valid ids are 1 to 3, which makes both 4 and 0 wrong. Colour and
  // texture values have to lie between 0 and 1, so 1.5 and -0.1 are refused. A face needs three
  // ids and a vertex three coordinates.
  const Case cases[] = {
    { "face on missing vertex", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n" },
    { "zero id", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n" },
    { "short vertex", "v 0 0\n" },
    { "short face", "v 0 0 0\nf 1 1\n" },
    { "colour out of range", "v 0 0 0\nc 0.5 1.5 0\n" },
    { "texture out of range", "v 0 0 0\nr 0.5 -0.1\n" },
    { "not a number", "v 0 0 0\nv nan 0 0\nv 0 1 0\nf 1 2 3\n" },
    { "infinite", "v 0 0 0\nv 1 -inf 0\nv 0 1 0\nf 1 2 3\n" },
    { "beyond single precision", "v 0 0 0\nv 1 0 1e400\nv 0 1 0\nf 1 2 3\n" },
  };
  std::string folder = TestMeshes::MakeTempFolder("smfbad");
  for (const Case &c : cases)
  {
    std::string path = folder + "/bad.smf";
    TestMeshes::WriteText(path, c.text);
    auto errors = vtkSmartPointer<ErrorCounter>::New();
    auto output = Read(path, errors);
    // Exactly one event per file: the first bad line must end the reading without a second report.
    EXPECT_EQ(errors->Count, 1) << c.name;
    EXPECT_EQ(output->GetNumberOfPoints(), 0) << c.name;
    EXPECT_EQ(output->GetNumberOfCells(), 0) << c.name;
  }
}

TEST(vtkSMFWriter, WritesHeaderAndOneBasedFaces)
{
  std::string folder = TestMeshes::MakeTempFolder("smfw");
  std::string path = folder + "/t.smf";
  auto writer = vtkSmartPointer<vtkSMFWriter>::New();
  writer->SetInputData(TestMeshes::Tetrahedron());
  writer->SetFileName(path.c_str());
  writer->Write();
  std::string text = TestMeshes::ReadText(path);
  EXPECT_EQ(text.rfind("# Generated from vtkSMFWriter\n# 4 vertices\n# 4 faces\nv 0 0 0\n", 0), 0u);
  // The tetrahedron's face 0 2 1 with 1 added to each id. The space before the line end is part of
  // the written format.
  EXPECT_NE(text.find("f 1 3 2 \n"), std::string::npos);
  auto surface = vtkSmartPointer<vtkSurface>::New();
  EXPECT_EQ(surface->CreateFromFile(path.c_str()), 4);
}
