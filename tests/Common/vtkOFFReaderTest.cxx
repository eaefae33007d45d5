/*
 * Writes small OFF texts to temporary folders, reads them back and checks the counts, the reported
 * errors and the emptiness of the output. Valid texts go through the reader alone; malformed ones
 * also go through vtkSurface::CreateFromFile, which must refuse them. Error events are caught by
 * an observer attached before Update, except in the missing file test, which captures stderr
 * instead. The last test writes a tetrahedron and reads it back as a surface.
 */
#include "TestMeshes.h"
#include "vtkOFFReader.h"
#include "vtkOFFWriter.h"
#include "vtkSurface.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkCommand.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace
{
// Counts VTK error events so that expected errors do not reach the output window.
class ErrorCounter : public vtkCommand
{
public:
  static ErrorCounter *New() { return new ErrorCounter; }
  // The call data of an error event is the message text. A null is turned into an empty string
  // because std::string must not be built from a null pointer.
  void Execute(vtkObject *, unsigned long, void *data) override
  {
    this->Count++;
    this->Last = data ? static_cast<const char *>(data) : "";
  }
  int Count = 0;
  std::string Last;
};
}

TEST(vtkOFFReader, ReadsAnyHeaderWordAndOptionalCellInfo)
{
  std::string folder = TestMeshes::MakeTempFolder("off");
  // The face lines have different sizes, 3 and 4, so the reader has to use the leading count of
  // each line to find where the next face starts.
  TestMeshes::WriteText(folder + "/a.off",
    "COFF\n4 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n4 0 1 2 3\n");
  // After its three ids the face line has four more numbers. With cell info on they must be
  // consumed with the face rather than taken for the start of another one.
  TestMeshes::WriteText(folder + "/b.off",
    "OFF\n3 1 3\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2 0.5 0.5 0.5 1\n");
  auto reader = vtkSmartPointer<vtkOFFReader>::New();
  reader->SetFileName((folder + "/a.off").c_str());
  reader->Update();
  EXPECT_EQ(reader->GetOutput()->GetNumberOfPoints(), 4);
  EXPECT_EQ(reader->GetOutput()->GetNumberOfCells(), 2);

  auto withInfo = vtkSmartPointer<vtkOFFReader>::New();
  withInfo->SetInfoOnCellsOn();
  withInfo->SetFileName((folder + "/b.off").c_str());
  withInfo->Update();
  EXPECT_EQ(withInfo->GetOutput()->GetNumberOfCells(), 1);
}

TEST(vtkOFFReader, MalformedFilesGiveAnErrorAndAnEmptyOutput)
{
  struct Case
  {
    const char *name;
    const char *text;
  };
  // Ids count from 0, so with three points the id 3 is the first one out of range. The cases with
  // huge counts or truncated rows promise more data than the text holds, so the stated counts
  // cannot be relied on. 1e400 is too large even for a double.
  const Case cases[] = {
    { "id beyond points", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n" },
    { "negative id", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 -1 2\n" },
    { "negative point count", "OFF\n-3 1 0\n" },
    { "negative face size", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n-3 0 1 2\n" },
    { "face too large", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n201 0 1 2\n" },
    { "truncated points", "OFF\n3 1 0\n0 0 0\n1 0\n" },
    { "truncated faces", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 1\n" },
    { "huge stated counts", "OFF\n2000000000 2000000000 0\n0 0 0\n" },
    { "no header", "" },
    { "not a number", "OFF\n3 1 0\n0 0 0\nnan 0 0\n0 1 0\n3 0 1 2\n" },
    { "infinite", "OFF\n3 1 0\n0 0 0\n1 inf 0\n0 1 0\n3 0 1 2\n" },
    { "beyond single precision", "OFF\n3 1 0\n0 0 0\n1 0 1e400\n0 1 0\n3 0 1 2\n" },
  };
  std::string folder = TestMeshes::MakeTempFolder("offbad");
  for (const Case &c : cases)
  {
    // The cases overwrite the same file, and a new reader is made for each, so no output or error
    // count carries over from the case before.
    std::string path = folder + "/bad.off";
    TestMeshes::WriteText(path, c.text);
    auto reader = vtkSmartPointer<vtkOFFReader>::New();
    auto errors = vtkSmartPointer<ErrorCounter>::New();
    reader->AddObserver(vtkCommand::ErrorEvent, errors);
    reader->SetFileName(path.c_str());
    reader->Update();
    // At least one event is asked for, not exactly one, so a file may be reported more than once.
    EXPECT_GE(errors->Count, 1) << c.name;
    EXPECT_EQ(reader->GetOutput()->GetNumberOfPoints(), 0) << c.name;
    EXPECT_EQ(reader->GetOutput()->GetNumberOfCells(), 0) << c.name;
    auto surface = vtkSmartPointer<vtkSurface>::New();
    EXPECT_EQ(surface->CreateFromFile(path.c_str()), 0) << c.name;
  }
}

TEST(vtkOFFReader, MissingFileMessage)
{
  auto reader = vtkSmartPointer<vtkOFFReader>::New();
  reader->SetFileName("/nonexistent/castrel/x.off");
  // No observer is attached here, so the error text goes to stderr. The capture has to start
  // before Update, which is where the file is opened.
  testing::internal::CaptureStderr();
  reader->Update();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("The file /nonexistent/castrel/x.offwas not opened"), std::string::npos);
  EXPECT_EQ(reader->GetOutput()->GetNumberOfPoints(), 0);
}

TEST(vtkOFFWriter, RoundTrip)
{
  std::string folder = TestMeshes::MakeTempFolder("offrt");
  std::string path = folder + "/tetra.off";
  auto polydata = TestMeshes::Tetrahedron();
  auto writer = vtkSmartPointer<vtkOFFWriter>::New();
  writer->SetInputData(polydata);
  writer->SetFileName(path.c_str());
  writer->Write();
  std::string text = TestMeshes::ReadText(path);
  // rfind with position 0 can only match at the start of the text, so a result of 0 means that the
  // file begins this way. The header gives 4 points, 4 faces and 6 edges.
  EXPECT_EQ(text.rfind("OFF\n4 4 6\n0.000000 0.000000 0.000000\n", 0), 0u);
  EXPECT_NE(text.find("3 0 2 1 \n"), std::string::npos);
  auto surface = vtkSmartPointer<vtkSurface>::New();
  EXPECT_EQ(surface->CreateFromFile(path.c_str()), 4);
  EXPECT_EQ(surface->GetNumberOfEdges(), 6);
}
