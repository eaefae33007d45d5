// Whole runs through the dialog on generated scans: the volume stage, the crop window in a real render window
// (keys sent through its interactor), and the surface stage writing the prepared STL.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTextEdit>

#include <vtkCommand.h>
#include <vtkContourRepresentation.h>
#include <vtkContourWidget.h>
#include <vtkPNGWriter.h>
#include <vtkPolyData.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkSTLReader.h>
#include <vtkWindowToImageFilter.h>

#include "DialogTestSupport.h"
#include "MeshChecks.h"
#include "PhantomModel.h"
#include "DicomSeriesWriter.h"
#include "SurfaceContext.h"
#include "TempFolder.h"
#include "VolumeStage.h"
#include "vtkSurface.h"

namespace fs = std::filesystem;

namespace
{
// Runs a function on the first timer tick of the crop window's loop.
class OnFirstTick : public vtkCommand
{
public:
  // vtkSmartPointer<OnFirstTick>::New() calls this and takes over the one reference the new object
  // starts with, so the command needs no Delete().
  static OnFirstTick *New() { return new OnFirstTick; }
  // Must be set before the timer can fire, because calling an empty std::function throws.
  std::function<void(vtkRenderWindowInteractor *)> action;
  void Execute(vtkObject *caller, unsigned long, void *) override
  {
    // The observer hears each TimerEvent of the interactor, whichever timer raised it, so later
    // ticks have to be turned away here.
    if (done)
      return;
    // Set before the action runs: a TimerEvent raised from inside the action then returns at once
    // instead of starting the action again.
    done = true;
    action(vtkRenderWindowInteractor::SafeDownCast(caller));
  }
  bool done = false;
};

// Registers what a test does inside the crop window; nothing runs yet, so call it before the run
// is started. The action fires later from the window's own event loop, and whatever it captures by
// reference must still exist then.
void Script(std::function<void(SurfaceContext &, vtkRenderWindowInteractor *)> action)
{
  SetCropWindowScript([action](SurfaceContext &surface) {
    vtkRenderWindowInteractor *interactor = surface.cropInteractor;
    auto command = vtkSmartPointer<OnFirstTick>::New();
    // The command keeps a plain pointer that is used after this lambda has returned, so the
    // surface context has to live as long as the window's loop.
    SurfaceContext *s = &surface;
    command->action = [action, s](vtkRenderWindowInteractor *i) { action(*s, i); };
    interactor->AddObserver(vtkCommand::TimerEvent, command);
    // The delay is in milliseconds. The tick is delivered by the running event loop, so the action
    // works on a window that is already handling events and can end that loop with a key.
    interactor->CreateOneShotTimer(200);
  });
}

// Sends one key press as the keyboard would. Symbol and code are set first because observers read
// them from the interactor, and InvokeEvent is synchronous, so the key's handlers have finished on
// return. The code is the name's first character, which fits one-letter names such as "c". No
// CharEvent is sent, so the key bindings of VTK's interactor styles stay out of play.
void PressKey(vtkRenderWindowInteractor *interactor, const char *key)
{
  interactor->SetKeySym(key);
  interactor->SetKeyCode(key[0]);
  interactor->InvokeEvent(vtkCommand::KeyPressEvent);
}

// The crop window's script for a contour around the whole model: every node moved six times as far from the
// centre, then "c".
void ScriptLoopAroundEverything()
{
  Script([](SurfaceContext &surface, vtkRenderWindowInteractor *interactor) {
    auto *rep = surface.contourWidget->GetContourRepresentation();
    for (int i = 0; i < rep->GetNumberOfNodes(); ++i)
    {
      double p[3];
      rep->GetNthNodeWorldPosition(i, p);
      // Scaling the coordinates moves a node away from the origin: one at x = 15 goes to x = 90,
      // and the contour keeps its shape.
      for (double &c : p)
        c *= 6.0;
      rep->SetNthNodeWorldPosition(i, p);
    }
    PressKey(interactor, "c");
  });
}

// The counterpart of PressKey for VTK's own bindings: interactor styles act on CharEvent, where
// "q" ends the event loop.
void TypeCharacter(vtkRenderWindowInteractor *interactor, char key)
{
  interactor->SetKeyCode(key);
  interactor->InvokeEvent(vtkCommand::CharEvent);
}

// Writes the window as a PNG only when CASTREL_SCREENSHOT_DIR is set; an ordinary run leaves no
// image. With the folder /tmp/shots and the name "crop-window" the file is
// /tmp/shots/crop-window.png.
void SaveWindow(vtkRenderWindow *window, const char *name)
{
  const char *folder = std::getenv("CASTREL_SCREENSHOT_DIR");
  if (!folder)
    return;
  fs::create_directories(folder);
  // The filter grabs the window's pixels, so changes made by the script, such as a moved node,
  // have to be drawn first.
  window->Render();
  auto grab = vtkSmartPointer<vtkWindowToImageFilter>::New();
  grab->SetInput(window);
  grab->Update();
  auto png = vtkSmartPointer<vtkPNGWriter>::New();
  png->SetFileName((std::string(folder) + "/" + name + ".png").c_str());
  png->SetInputConnection(grab->GetOutputPort());
  png->Write();
}

// Directed edges used twice in the same direction show inconsistent orientation.
int InconsistentEdges(vtkPolyData *mesh)
{
  // Corners are identified by their exact coordinates, so triangles that hold separate copies of a
  // corner still share its edges.
  std::map<std::array<double, 3>, vtkIdType> ids;
  auto id = [&](vtkIdType p) {
    double x[3];
    mesh->GetPoint(p, x);
    // emplace keeps the number of a corner already seen; a new one gets the map's size before
    // insertion, giving 0, 1, 2 and so on.
    return ids.emplace(std::array<double, 3>{x[0], x[1], x[2]}, ids.size()).first->second;
  };
  std::map<std::pair<vtkIdType, vtkIdType>, int> directed;
  for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c)
  {
    vtkIdType n;
    const vtkIdType *pts;
    mesh->GetCellPoints(c, n, pts);
    // Neighbours that agree run through their shared edge in opposite directions. Triangles
    // (0,1,2) and (0,2,3) use 2-0 and 0-2, once each. Turn the second into (0,3,2) and 2-0 is used
    // twice, which counts as one bad edge. The modulo closes the triangle from its last corner to
    // its first.
    for (vtkIdType k = 0; k < n; ++k)
      ++directed[{id(pts[k]), id(pts[(k + 1) % n])}];
  }
  int bad = 0;
  for (const auto &e : directed)
    bad += e.second > 1;
  return bad;
}

// Returning a smart pointer keeps a reference to the output, so the mesh outlives the reader that
// is released here.
vtkSmartPointer<vtkPolyData> ReadStl(const std::string &path)
{
  auto reader = vtkSmartPointer<vtkSTLReader>::New();
  reader->SetFileName(path.c_str());
  reader->Update();
  return reader->GetOutput();
}

// The zero defaults matter: Measure counts edges upwards from them.
struct MeshFigures
{
  vtkIdType triangles = 0, boundaryEdges = 0, nonManifoldEdges = 0;
  int inconsistentEdges = 0;
  double angleMin = 0, averageMinAngle = 0, qualityMin = 0, qualityAverage = 0, percent30 = 0;
};

// Takes its figures from the file on disk, so they cover the writing of the surface as well as its
// computation. Orientation is counted on the triangles as read, before the vtkSurface with its
// edge table is built from them.
MeshFigures Measure(const std::string &path)
{
  MeshFigures m;
  vtkSmartPointer<vtkPolyData> mesh = ReadStl(path);
  m.inconsistentEdges = InconsistentEdges(mesh);
  auto surface = vtkSmartPointer<vtkSurface>::New();
  surface->CreateFromPolyData(mesh);
  m.triangles = surface->GetNumberOfCells();
  for (vtkIdType e = 0; e < surface->GetNumberOfEdges(); ++e)
  {
    vtkIdType f1, f2;
    surface->GetEdgeFaces(e, f1, f2);
    // A negative second face means that only one triangle uses the edge. This is tested first so
    // that an edge enters at most one of the two counters.
    if (f2 < 0)
      ++m.boundaryEdges;
    else if (!surface->IsEdgeManifold(e))
      ++m.nonManifoldEdges;
  }
  surface->ComputeTrianglesStatistics(m.angleMin, m.averageMinAngle, m.qualityMin, m.qualityAverage, m.percent30);
  return m;
}

// Runs the real pipeline on one scan shared by the whole suite. Each test writes below the scan's
// Sequence folder and TearDown removes it, which is why the expected paths can name run folder 1
// in every test. A test sets its crop window script first, then starts the run, then looks at the
// pane, the message boxes and the files.
class PipelineTest : public DialogTest
{
protected:
  static void SetUpTestSuite()
  {
    scan = new TempFolder("스캔 01 pipeline");  // Korean characters and spaces, as lab folders have
    // A scan supplied this way replaces the generated one for all tests here. It needs its
    // phantom_geometry.txt beside the slices, as the whole-model test compares the surfaces with
    // the model described there.
    if (const char *existing = std::getenv("CASTREL_PIPELINE_SCAN"))
    {
      // A scan written beforehand (for measurements on larger scans); copied, as runs write below it.
      fs::copy(existing, scan->Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      return;
    }
    // At 0.8 mm per voxel the image is 96 x 0.8 = 76.8 mm by 88 x 0.8 = 70.4 mm. The slices are
    // numbered from 0, so the range 0 to 9999 used by the tests takes in all 30.
    PhantomSettings s;
    s.columns = 96;
    s.rows = 88;
    s.slices = 30;
    s.voxelSize = 0.8;
    s.seed = 5;
    s.marker = true;  // chiral: a mirrored surface does not lie on the model
    ASSERT_TRUE(WritePhantomScan(scan->Path(), s));
  }
  static void TearDownTestSuite()
  {
    delete scan;
    scan = nullptr;
  }

  // Starts a user-page run on the whole scan with object position 0, 0, 0 and waits until it has ended.
  void Run()
  {
    MakeDialog({});
    OpenUserPage(scan->Path(), 0, 9999);
    for (QLineEdit *field : {dialog->ui.lineEdit_UserMode_ObjectPos1, dialog->ui.lineEdit_UserMode_ObjectPos2,
                             dialog->ui.lineEdit_UserMode_ObjectPos3})
      field->setText("0");
    // Must exist before the click, since the question box opens while the click is being handled.
    // It is a member because it also has to answer the closing message, and the tests read the
    // collected texts after the run.
    answers = std::make_unique<ModalAnswerer>(QList<QMessageBox::StandardButton>{QMessageBox::Yes});
    QTest::mouseClick(dialog->ui.Btn_UserMode_OK, Qt::LeftButton);
    // Waits up to two minutes for both signs of the end: the idle state and the OK button enabled
    // again. A failed assertion leaves only this function, so the test's own checks still run
    // afterwards.
    ASSERT_TRUE(WaitFor([&] { return State() == Idle && dialog->ui.Btn_UserMode_OK->isEnabled(); },
                        120000));
    // Keeps the event loop going a little longer, so that messages still queued for the dialog are
    // shown before the test reads them.
    QTest::qWait(300);
  }

  // The names must match the program's exactly. The 8 does not follow the threshold method: the
  // guide run logs AS_Algorithm_11 and is still expected at this path.
  std::string NormalStl() const { return scan->Path() + "/Sequence/1/AS_Algorithm_8_crop_deci_0.9_normal.stl"; }
  std::string SmoothStl() const
  {
    return scan->Path() + "/Sequence/1/1.Remesh/smooth_AS_Algorithm_8_crop_deci_0.9_normal_Remesh_0.4.stl";
  }
  std::string RemeshStl() const
  {
    return scan->Path() + "/Sequence/1/1.Remesh/AS_Algorithm_8_crop_deci_0.9_normal_Remesh_0.4.stl";
  }
  // Unlike the other names, this one has no "crop" in it.
  std::string DenoiseStl() const
  {
    return scan->Path() + "/Sequence/1/2.Denoising/AS_Algorithm_8_deci_0.9_normal_Remesh_0.4_cut_G_GT.stl";
  }

  // Every STL file of the run is closed and faces outward: a positive enclosed volume.
  void ExpectEveryFileClosedAndFacingOutward()
  {
    for (const std::string &path : {NormalStl(), SmoothStl(), RemeshStl(), DenoiseStl()})
    {
      SCOPED_TRACE(path);
      // Stops at the first missing file, before anything tries to measure it.
      ASSERT_TRUE(fs::exists(path));
      const MeshFigures m = Measure(path);
      // Without this an empty mesh would pass the next check, having no edges at all.
      EXPECT_GT(m.triangles, 100);
      EXPECT_EQ(m.boundaryEdges, 0);
      // The sign carries the orientation: a closed surface with its faces turned inward gives a
      // negative volume. The figure means something only for a closed surface, hence the boundary
      // check before it.
      const double volume = EnclosedVolume(ReadStlMesh(path));
      std::printf("%s: enclosed volume %.1f mm3\n", fs::path(path).filename().c_str(), volume);
      EXPECT_GT(volume, 0.0);
    }
  }
  // Looks for the working copy of the first slice; the tests expect it to be gone after a run,
  // whether that run succeeded or failed.
  bool Staged() const { return fs::exists(scan->Path() + "/temp/0000.dcm"); }

  void TearDown() override
  {
    // The base class is torn down while the answerer still exists. The output goes last, so that
    // the next test starts again at Sequence/1 and cannot pass on files left by this one.
    DialogTest::TearDown();
    answers.reset();
    fs::remove_all(scan->Path() + "/Sequence");
  }

  static TempFolder *scan;
  std::unique_ptr<ModalAnswerer> answers;
};
TempFolder *PipelineTest::scan = nullptr;
} // namespace

TEST_F(PipelineTest, KeyCWritesThePreparedSurfaceInTheWorkingFrame)
{
  // The script stores what it sees here for checking after the run. The starting values fail those
  // checks, so a script that never ran is noticed.
  std::atomic<int> stateInWindow{-1}, stateAfterKey{-1};
  std::atomic<double> firstNodeX{0};
  std::atomic<int> closedLoop{0};
  Script([&](SurfaceContext &surface, vtkRenderWindowInteractor *interactor) {
    stateInWindow = State();
    auto *rep = surface.contourWidget->GetContourRepresentation();
    double node[3];
    // Read before the drag below, so that it records where the program itself placed the node.
    rep->GetNthNodeWorldPosition(0, node);
    firstNodeX = node[0];
    closedLoop = rep->GetClosedLoop();
    // Drag the first node outwards, then try the keys that do nothing.
    double moved[3] = {22.0, 0.0, 0.0};
    rep->SetNthNodeWorldPosition(0, moved);
    // Keys are case-sensitive: capital C must not end the window. Both capitals are only echoed as
    // "Pressed ...", which the captured output confirms later.
    PressKey(interactor, "C");
    PressKey(interactor, "A");
    // Taken before "c", which ends the window's loop.
    SaveWindow(interactor->GetRenderWindow(), "crop-window");
    PressKey(interactor, "c");
    stateAfterKey = State();
  });
  ::testing::internal::CaptureStdout();
  // The console output is captured around the run because several checks below read it.
  Run();
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(stateInWindow, Cropping);
  // "c" only ends the window's loop; the surface stage runs after it, on the same thread.
  EXPECT_EQ(stateAfterKey, Cropping);
  EXPECT_DOUBLE_EQ(firstNodeX, 15.0);
  EXPECT_EQ(closedLoop, 1);
  EXPECT_NE(out.find("Pressed C\n"), std::string::npos);
  EXPECT_NE(out.find("Pressed A\n"), std::string::npos);
  EXPECT_EQ(out.find("The a key was pressed."), std::string::npos);
  EXPECT_NE(out.find("Pressed c\n"), std::string::npos);
  EXPECT_TRUE(answers->texts.contains("Done!"));
  EXPECT_FALSE(Staged());

  // A binary STL: 80-byte header, a count, 50 bytes per triangle.
  ASSERT_TRUE(fs::exists(NormalStl()));
  std::ifstream file(NormalStl(), std::ios::binary);
  char header[84];
  file.read(header, 84);
  std::uint32_t count;
  std::memcpy(&count, header + 80, 4);
  EXPECT_GT(count, 100u);
  // The size ties the count to the data: 1000 triangles need 84 + 50000 = 50084 bytes, so a
  // truncated file or a wrong count fails.
  EXPECT_EQ(fs::file_size(NormalStl()), 84u + 50u * count);

  auto reader = vtkSmartPointer<vtkSTLReader>::New();
  reader->SetFileName(NormalStl().c_str());
  reader->Update();
  vtkPolyData *mesh = reader->GetOutput();
  EXPECT_EQ(InconsistentEdges(mesh), 0);
  // Cropped to the loop (cells crossing it stay whole): nothing far outside the moved pentagon.
  double bounds[6];
  mesh->GetBounds(bounds);
  // The limits leave room for whole cells that stick out past the contour: the dragged node is at
  // x = 22 and the limit on that side is 26.
  EXPECT_GT(bounds[0], -22.0);
  EXPECT_LT(bounds[1], 26.0);
  EXPECT_GT(bounds[2], -22.0);
  EXPECT_LT(bounds[3], 22.0);
  // The node stood at x = 15 before the drag, so a surface reaching past 16 shows that the crop
  // used the moved contour.
  EXPECT_GT(bounds[1], 16.0);  // the moved node widened the region

  const std::string pane = UserPane();
  // The line breaks in some entries are needed: plain "Decimate" would already be found in
  // "Decimate Done", and "Normal Vector Processing" in its END line. Only presence is checked, not
  // order.
  for (const char *line : {"Modeling Process Start", "Itk Function Processing Time : ", "ROI Cropping...START",
                           "Extract Largest Region Start!", "Extract Largest Region End!", "Vtk Crop Processing Time : ",
                           "Decimate\n", "Decimate Done", "Decimation Processing Time : ", "Normal Vector Processing\n",
                           "Normal Vector Processing END", "Re-Meshing\n\n\n", "Remesh Done",
                           "Re-Meshing Processing Time : ", "Vtk Total Processing Time : "})
    EXPECT_NE(pane.find(line), std::string::npos) << line;
  EXPECT_NE(out.find("Remesh : 10\n" + scan->Path() + "/Sequence/1/1.Remesh\n"), std::string::npos);

  // The remeshed surfaces (before and after the quadric step) and the denoised surface.
  const std::string remesh = scan->Path() + "/Sequence/1/1.Remesh/";
  EXPECT_TRUE(fs::exists(remesh + "smooth_AS_Algorithm_8_crop_deci_0.9_normal_Remesh_0.4.stl"));
  EXPECT_TRUE(fs::exists(remesh + "AS_Algorithm_8_crop_deci_0.9_normal_Remesh_0.4.stl"));
  EXPECT_TRUE(fs::exists(scan->Path() + "/Sequence/1/2.Denoising/AS_Algorithm_8_deci_0.9_normal_Remesh_0.4_cut_G_GT.stl"));
}

TEST_F(PipelineTest, WholeModelComesOutClosedOrientedWellShapedAndOnTheModel)
{
  // A contour around the whole model: every output is a closed surface.
  ScriptLoopAroundEverything();
  ::testing::internal::CaptureStdout();
  Run();
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answers->texts.contains("Done!")) << UserPane();
  // Copies the results out for inspection, as TearDown deletes the Sequence folder.
  if (const char *keep = std::getenv("CASTREL_KEEP_OUTPUT"))
    fs::copy(scan->Path() + "/Sequence", keep, fs::copy_options::recursive | fs::copy_options::overwrite_existing);

  const std::string prepared = NormalStl();
  const std::string remeshed = scan->Path() + "/Sequence/1/1.Remesh/AS_Algorithm_8_crop_deci_0.9_normal_Remesh_0.4.stl";
  const std::string denoised =
    scan->Path() + "/Sequence/1/2.Denoising/AS_Algorithm_8_deci_0.9_normal_Remesh_0.4_cut_G_GT.stl";
  // The prepared surface is the input of the remeshing, so its triangle count is the base for the
  // ratio checked below.
  const MeshFigures input = Measure(prepared);
  for (const std::string &path : {prepared, remeshed, denoised})
  {
    SCOPED_TRACE(path);
    const MeshFigures m = Measure(path);
    EXPECT_EQ(m.boundaryEdges, 0);
    EXPECT_EQ(m.nonManifoldEdges, 0);
    EXPECT_EQ(m.inconsistentEdges, 0);
    std::printf("%s: %lld triangles, min angle %.1f, mean min angle %.1f, Qmin %.2f, Qav %.3f, P30 %.2f\n",
                fs::path(path).filename().c_str(), static_cast<long long>(m.triangles), m.angleMin,
                m.averageMinAngle, m.qualityMin, m.qualityAverage, m.percent30);
  }
  // The remeshed surface is near-equilateral, with 0.4 vertices per input face (about 0.8 triangles).
  const MeshFigures r = Measure(remeshed);
  EXPECT_GT(r.qualityAverage, 0.8);
  EXPECT_LT(r.percent30, 1.0);
  // A closed triangle mesh has about twice as many triangles as vertices, which turns 0.4 into
  // 0.8. For 10000 input triangles the result may lie between 7500 and 8500.
  EXPECT_NEAR(static_cast<double>(r.triangles), 0.8 * input.triangles, 0.05 * input.triangles);

  // Every file faces outward, and the denoising folded nothing: its output crosses itself nowhere, as its input.
  ExpectEveryFileClosedAndFacingOutward();
  EXPECT_EQ(SelfIntersectingPairs(ReadStlMesh(remeshed)), 0);
  EXPECT_EQ(SelfIntersectingPairs(ReadStlMesh(denoised)), 0);
  EXPECT_EQ(InvertedFaces(ReadStlMesh(remeshed), ReadStlMesh(denoised)), 0);

  // The surfaces lie on the exact model, not on its mirror image: with the object position at 0 the working
  // frame is the scanner's frame, the model standing as it stood in the scanner.
  PhantomKind kind;
  PhantomGrid grid;
  bool marker = false;
  // The exact shape comes from the geometry file stored with the scan, so the comparison fits
  // whichever scan the suite is using.
  ASSERT_TRUE(ReadPhantomGeometry(scan->Path() + "/phantom_geometry.txt", kind, grid, &marker));
  const PhantomModel model(kind, marker);
  // Limits scale with the voxel size: at 0.8 mm, 0.6 voxels is a mean of 0.48 mm and 1.5 voxels is
  // a worst case of 1.2 mm.
  const struct
  {
    std::string path;
    double mean, worst;  // in voxels
  } bounds[] = {{prepared, 0.6, 1.5}, {remeshed, 0.6, 1.5}, {denoised, 0.6, 1.5}};
  for (const auto &b : bounds)
  {
    const std::string &path = b.path;
    vtkSmartPointer<vtkPolyData> mesh = ReadStl(path);
    double worst = 0, sum = 0;
    for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i)
    {
      double p[3];
      mesh->GetPoint(i, p);
      // The absolute value keeps points inside and outside the model from cancelling out in the
      // mean. Distances are taken at the mesh's vertices.
      const double d = std::abs(model.SignedDistance(p[0], p[1], p[2]));
      worst = std::max(worst, d);
      sum += d;
    }
    const double mean = sum / mesh->GetNumberOfPoints();
    std::printf("%s: distance to the model mean %.3f mm, max %.3f mm (voxel %.2f mm)\n",
                fs::path(path).filename().c_str(), mean, worst, grid.voxelSize);
    EXPECT_LT(mean, b.mean * grid.voxelSize) << path;
    EXPECT_LT(worst, b.worst * grid.voxelSize) << path;
  }
}

// Drives the engineer page directly, because Run() works on the user page, which is not where the
// guide purpose is chosen here.
TEST_F(PipelineTest, GuideRunSkipsTheLargestRegionAndUsesIntermodes)
{
  // A contour around the whole model, so that every file is closed.
  ScriptLoopAroundEverything();
  MakeDialog({});
  OpenEngineerPage(scan->Path(), 0, 9999);
  QTest::mouseClick(dialog->ui.radioBtn_EngineerMode_Guide, Qt::LeftButton);
  for (QLineEdit *field : {dialog->ui.lineEdit_EngineerMode_ObjectPos1, dialog->ui.lineEdit_EngineerMode_ObjectPos2,
                           dialog->ui.lineEdit_EngineerMode_ObjectPos3})
    field->setText("0");
  // The engineer page asks two questions before it starts, so two answers are needed where the
  // user page takes one.
  answers = std::make_unique<ModalAnswerer>(QList<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::Yes});
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  QTest::mouseClick(dialog->ui.Btn_EngineerMode_OK, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return State() == Idle && dialog->ui.Btn_EngineerMode_OK->isEnabled(); },
                      120000));
  QTest::qWait(300);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("AS_Algorithm_11 Segmentation Start"), std::string::npos);
  EXPECT_EQ(out.find("\nRemesh : 10\n"), std::string::npos);  // the Modeling branch's console lines only
  const std::string pane = EngineerPane();
  EXPECT_TRUE(answers->texts.contains("Done!")) << pane;
  EXPECT_EQ(pane.find("Extract Largest Region"), std::string::npos);
  EXPECT_EQ(pane.find("Vtk Crop Processing Time"), std::string::npos);
  // The guide branch prints a single line break here; the modelling run prints "Re-Meshing"
  // followed by three, so this also tells the two branches apart.
  EXPECT_NE(pane.find("Re-Meshing\nRemesh Done"), std::string::npos) << pane;
  EXPECT_TRUE(fs::exists(NormalStl()));
  ExpectEveryFileClosedAndFacingOutward();
}

TEST_F(PipelineTest, ClosingTheWindowWithoutCWritesNothingAndEndsWithDone)
{
  // "q" ends the loop through VTK's own binding, without the "c" that asks for the surface stage.
  // Leaving this way counts as a normal end, so "Done!" is still expected.
  Script([](SurfaceContext &, vtkRenderWindowInteractor *interactor) { TypeCharacter(interactor, 'q'); });
  ::testing::internal::CaptureStdout();
  Run();
  ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(fs::exists(NormalStl()));
  EXPECT_TRUE(answers->texts.contains("Done!"));
  EXPECT_FALSE(Staged());
}

TEST_F(PipelineTest, AContourAroundNothingEndsTheRunWithAMessage)
{
  Script([](SurfaceContext &surface, vtkRenderWindowInteractor *interactor) {
    auto *rep = surface.contourWidget->GetContourRepresentation();
    for (int i = 0; i < rep->GetNumberOfNodes(); ++i)
    {
      double p[3];
      rep->GetNthNodeWorldPosition(i, p);
      // Shifts the whole contour 500 mm along x and keeps its shape. The generated image is only
      // 76.8 mm wide, so no surface can lie inside.
      double far[3] = {p[0] + 500.0, p[1], p[2]};
      rep->SetNthNodeWorldPosition(i, far);
    }
    PressKey(interactor, "c");
  });
  ::testing::internal::CaptureStdout();
  Run();
  ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(fs::exists(NormalStl()));
  EXPECT_FALSE(answers->texts.contains("Done!"));
  EXPECT_NE(UserPane().find("ROI Cropping found no surface inside the contour"), std::string::npos);
  // Shows that the run ended at the crop and did not pass an empty surface on to the decimation.
  EXPECT_EQ(UserPane().find("Decimate"), std::string::npos);
  EXPECT_FALSE(Staged());
}

TEST_F(PipelineTest, AnUnwritableSurfaceFileEndsTheRunWithAMessage)
{
  // A folder where the file should go makes the STL writer fail.
  fs::create_directories(NormalStl());
  Script([](SurfaceContext &, vtkRenderWindowInteractor *interactor) { PressKey(interactor, "c"); });
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Run();
  ::testing::internal::GetCapturedStderr();
  ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(answers->texts.contains("Done!"));
  EXPECT_NE(UserPane().find("Normal Vector Processing failed (cannot write " + NormalStl()), std::string::npos)
    << UserPane();
  EXPECT_EQ(UserPane().find("Normal Vector Processing END"), std::string::npos);
  EXPECT_FALSE(Staged());
}

TEST_F(PipelineTest, UnreadableSlicesEndTheVolumeStageWithAMessage)
{
  // Slices that are not DICOM: the stage stops at reading, removes the copies, and reports no success.
  TempFolder broken("pipeline-broken");
  // The names follow the slice numbering, 0000.dcm to 0002.dcm, so the files are found and copied,
  // and the failure comes from their content. Each temporary stream is closed at the end of its
  // statement, before the run starts.
  for (int i = 0; i < 3; ++i)
    std::ofstream(broken.Path() + "/000" + std::to_string(i) + ".dcm") << "not a DICOM file";
  MakeDialog({});
  OpenUserPage(broken.Path(), 0, 2);
  answers = std::make_unique<ModalAnswerer>(QList<QMessageBox::StandardButton>{QMessageBox::Yes});
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  QTest::mouseClick(dialog->ui.Btn_UserMode_OK, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return State() == Idle && dialog->ui.Btn_UserMode_OK->isEnabled(); }));
  QTest::qWait(300);
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  EXPECT_NE(UserPane().find("Volume stage stopped at DICOM reading"), std::string::npos) << UserPane();
  EXPECT_FALSE(answers->texts.contains("Done!"));
  // Checked by path because Staged() looks in the shared scan's folder, not in this one.
  EXPECT_FALSE(fs::exists(broken.Path() + "/temp/0000.dcm"));
}

TEST_F(PipelineTest, ASliceCopiedUnderAnotherNumberIsRefusedWithBothNames)
{
  // A copy of a slice under another number: two slices at one place. Stacked by name it would distort the model,
  // so the run stops before reading and names both files.
  TempFolder copied("pipeline-positions");
  PhantomSettings s;
  s.columns = 40;
  s.rows = 36;
  s.slices = 8;
  s.voxelSize = 2.0;
  ASSERT_TRUE(WritePhantomScan(copied.Path(), s));
  // The eight slices are 0000 to 0007, so 0008 is the next free number and the range 0 to 8
  // includes it. The copy keeps the position stored in its header, hence the 0 mm in the message.
  fs::copy_file(copied.Path() + "/0003.dcm", copied.Path() + "/0008.dcm");
  // The run is expected to stop before the crop window. Should it get that far, "q" closes the
  // window, so the test fails on its checks instead of waiting there.
  Script([](SurfaceContext &, vtkRenderWindowInteractor *interactor) { TypeCharacter(interactor, 'q'); });
  MakeDialog({});
  OpenUserPage(copied.Path(), 0, 8);
  answers = std::make_unique<ModalAnswerer>(QList<QMessageBox::StandardButton>{QMessageBox::Yes});
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  QTest::mouseClick(dialog->ui.Btn_UserMode_OK, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return State() == Idle && dialog->ui.Btn_UserMode_OK->isEnabled(); }));
  QTest::qWait(300);
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  const std::string pane = UserPane();
  EXPECT_NE(pane.find("Volume stage stopped at DICOM reading: slices 0003.dcm and 0008.dcm lie 0 mm apart"),
            std::string::npos)
    << pane;
  EXPECT_FALSE(answers->texts.contains("Done!"));
  EXPECT_FALSE(fs::exists(copied.Path() + "/temp/0000.dcm"));
}
