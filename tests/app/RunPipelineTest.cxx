// The run as one value and one function, without any window: the request's checks, the parameter file, the
// region files, and the pipeline handing every denoising parameter to the filter.
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vtkMatrix4x4.h>
#include <vtkPerspectiveTransform.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include "ConsoleLog.h"
#include "CropSources.h"
#include "SliceStaging.h"
#include "DicomSeriesWriter.h"
#include "MeshChecks.h"
#include "PhantomModel.h"
#include "ParameterFile.h"
#include "RunDenoiseStep.h"
#include "RunObserver.h"
#include "RunPipeline.h"
#include "RunReport.h"
#include "RunRequest.h"
#include "RunStarter.h"
#include "SmallScan.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

namespace
{
std::string ReadAll(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Lines : public RunObserver
{
public:
  void PaneLine(const std::string &line) override { this->pane += line + "\n"; }
  void StepEnded(const std::string &step, double) override { this->steps += step + ";"; }
  std::string pane, steps;
};
} // namespace

TEST(RunRequest, RefusesValuesOutsideTheDialogsBounds)
{
  const struct
  {
    const char *what;
    void (*change)(RunSettings &);
    const char *message;
  } cases[] = {
    {"range 5 to 3", [](RunSettings &s) { s.firstSlice = 5, s.lastSlice = 3; }, "Wrong range : 5 ~ 3.\n Please Check."},
    {"negative first slice", [](RunSettings &s) { s.firstSlice = -1; }, "Wrong range : -1 ~ 1090.\n Please Check."},
    {"decimation 1.5", [](RunSettings &s) { s.surface.decimation = 1.5; },
     "The decimation 1.5 is outside the range 0 to 1."},
    {"Re-Mesh too large", [](RunSettings &s) { s.remesh.subsamplingThreshold = 100001; },
     "The Re-Mesh value 100001 is outside the range 0 to 100000."},
    {"infinite radius", [](RunSettings &s) { s.denoising.radius = INFINITY; }, "The radius inf is outside"},
    {"NaN position", [](RunSettings &s) { s.surface.objectPosition[1] = NAN; }, "The object position nan is"},
    {"negative iterations", [](RunSettings &s) { s.denoising.vertexIterations = -2; },
     "The number of vertex iterations -2 is outside the range 0 to 100000."},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    RunSettings s;
    c.change(s);
    RunRequest request;
    std::string error;
    EXPECT_FALSE(RunRequest::Build(s, request, &error));
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
  }
  RunRequest request;
  std::string error;
  EXPECT_TRUE(RunRequest::Build(RunSettings(), request, &error)) << error;
}

TEST(RunRequest, DerivesTheOutputPathsAndTheKindsDefaults)
{
  RunSettings s = RunSettings::ForKind(ScanKind::Stone);
  EXPECT_EQ(s.segmentation.method, 6);
  EXPECT_DOUBLE_EQ(s.surface.objectPosition[0], -20.0);
  EXPECT_EQ(RunSettings::ForKind(ScanKind::Impression).segmentation.method, 8);
  EXPECT_EQ(RunSettings::DefaultMethod(ScanKind::Stone, true), 11);
  s.dicomFolder = "/scans/a b";
  s.segmentation.method = 0;
  RunRequest r;
  ASSERT_TRUE(RunRequest::Build(s, r, nullptr));
  EXPECT_EQ(r.Method(), 8);
  EXPECT_EQ(r.StagingFolder(), "/scans/a b/temp");
  EXPECT_EQ(r.NormalStl(), "/scans/a b/Sequence/1/AS_Algorithm_8_crop_deci_0.9_normal.stl");
  EXPECT_EQ(r.RemeshStl(), "/scans/a b/Sequence/1/1.Remesh/AS_Algorithm_8_crop_deci_0.9_normal_Remesh_0.4.stl");
  EXPECT_EQ(r.DenoiseStl(),
            "/scans/a b/Sequence/1/2.Denoising/AS_Algorithm_8_deci_0.9_normal_Remesh_0.4_cut_G_GT.stl");
}

TEST(ParameterFile, SaveThenLoadGivesBackEveryValue)
{
  TempFolder folder("parameter-file");
  DenoisingParameters p;
  p.denoiseType = 1;
  p.localScheme = 1;
  p.centralFace = false;
  p.radius = 1.25;
  p.sigmaS = 0.5;
  p.sigmaR = 0.35;
  p.smoothness = 0.125;
  p.normalIterations = 17;
  p.vertexIterations = 23;
  p.fidelity = 0.25;
  p.displacementBound = 2.5;
  p.quadricFit = 0.5;
  const std::string path = folder / "Denoising_Parameters.txt";
  std::string error;
  ASSERT_TRUE(SaveDenoisingParameters(path, p).Ok());
  // The nine lines the file has always held come first, as they were; the holds on the input and the quadric fit
  // follow them.
  const std::string nineLines = "DenoiseType : 1\nLocalScheme : 1\nCentralFace : 0\nradius : 1.25000\n"
                                "sigma_s : 0.50000\nsigma_r : 0.35000\nsmoothness : 0.12500\n"
                                "Normal_Iteration_Num : 17\nVertex_Iteration_Num : 23\n";
  EXPECT_EQ(ReadAll(path), nineLines + "fidelity : 0.25000\ndisplacement_bound : 2.50000\nquadric_fit : 0.50000\n");
  DenoisingParameters back;
  EXPECT_EQ(LoadDenoisingParameters(path, back, &error), 12);
  EXPECT_DOUBLE_EQ(back.fidelity, 0.25);
  EXPECT_DOUBLE_EQ(back.displacementBound, 2.5);
  EXPECT_DOUBLE_EQ(back.quadricFit, 0.5);
  EXPECT_EQ(back.denoiseType, 1);
  EXPECT_EQ(back.localScheme, 1);
  EXPECT_FALSE(back.centralFace);
  EXPECT_DOUBLE_EQ(back.radius, 1.25);
  EXPECT_DOUBLE_EQ(back.sigmaS, 0.5);
  EXPECT_DOUBLE_EQ(back.sigmaR, 0.35);
  EXPECT_DOUBLE_EQ(back.smoothness, 0.125);
  EXPECT_EQ(back.normalIterations, 17);
  EXPECT_EQ(back.vertexIterations, 23);

  // A file of the nine lines alone (written before the holds existed) loads whole, and the later fields take
  // their defaults, whatever the record held.
  const std::string old = folder / "nine.txt";
  std::ofstream(old, std::ios::binary) << nineLines;
  DenoisingParameters fromOld = back;
  EXPECT_EQ(LoadDenoisingParameters(old, fromOld, &error), 9);
  EXPECT_EQ(fromOld.vertexIterations, 23);
  EXPECT_EQ(fromOld.fidelity, DenoisingParameters().fidelity);
  EXPECT_EQ(fromOld.displacementBound, DenoisingParameters().displacementBound);
  EXPECT_EQ(fromOld.quadricFit, DenoisingParameters().quadricFit);

  // A file that cannot be written is reported, and nothing is left under its name.
  const StepResult unwritable = SaveDenoisingParameters(folder / "missing/p.txt", p);
  EXPECT_EQ(unwritable.failure.rfind("Cannot write the De-Noising Parameters file : " + (folder / "missing/p.txt"), 0),
            0u)
    << unwritable.failure;
  EXPECT_EQ(LoadDenoisingParameters(folder / "none.txt", back, &error), -1);
  EXPECT_EQ(LoadDenoisingParameters(folder.Path(), back, &error), -1);  // a folder is not a file
}

TEST(RegionFile, ReadsPointsAndRefusesWhatIsNotARegion)
{
  TempFolder folder("region-file");
  const struct
  {
    const char *text;
    bool ok;
    const char *reason;
  } cases[] = {
    {"# a square\nframe scanner\n-10 -10\n10 -10\n10 10\n-10 10\n", true, ""},
    {"frame turned\n0 0\n1 0\n1 1\n", false, "the frame \"turned\" is not known"},
    {"frame\n0 0\n1 0\n1 1\n", false, "line 1: a frame line names one frame"},
    {"0 0\n1 0\n", false, "a region needs at least three"},
    {"0 0\n1 x\n1 1\n", false, "line 2"},
    {"0 0\n1 0 0 4\n1 1\n", false, "line 2"},
    {"0 0\n1 0\ninf 1\n", false, "line 3"},
    {"view 1 0 0\n0 0\n1 0\n1 1\n", false, "16 finite numbers"},
    {"frame scanner\n-1e300 -1e300\n1e300 -1e300\n1e300 1e300\n-1e300 1e300\n", false,
     "line 2: the point lies farther than 1000000 mm from the origin of the working frame; a region is drawn about "
     "the model"},
    {"frame scanner\n-999999 -999999\n999999 -999999\n999999 999999\n-999999 999999\n", true, ""},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.text);
    std::ofstream(folder / "r.txt") << c.text;
    CropRegion region;
    std::string error;
    EXPECT_EQ(ReadRegionFile(folder / "r.txt", region, &error), c.ok) << error;
    if (c.ok)
      EXPECT_EQ(region.loop->GetNumberOfPoints(), 4);
    else
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(RegionFile, AFileWithoutItsFrameIsConvertedFromThePreviousFrameWithANote)
{
  // The same loop and view written by this version (named frame) and by an earlier one (no frame line, the
  // previous frame turned half about y): both read back as the same region of the working frame.
  TempFolder folder("region-frame");
  const double loop[3][3] = {{1, 2, 3}, {-4, 5, 0.5}, {6, -7, -2}};
  double view[16];
  for (int i = 0; i < 16; ++i)
    view[i] = (i % 5 == 0) ? 2.0 : 0.1 * (i + 1);
  CropRegion written;
  written.kind = CropRegion::Kind::Loop;
  written.loop = vtkSmartPointer<vtkPoints>::New();
  for (const auto &p : loop)
    written.loop->InsertNextPoint(p);
  auto projection = vtkSmartPointer<vtkPerspectiveTransform>::New();
  projection->SetMatrix(view);
  written.view = projection;
  ASSERT_TRUE(WriteRegionFile(folder / "current.txt", written));
  EXPECT_NE(ReadAll(folder / "current.txt").find("\nframe scanner\n"), std::string::npos);

  std::ofstream earlier(folder / "earlier.txt");
  earlier.precision(17);
  earlier << "# The region this run kept\nview";
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      earlier << ' ' << ((c == 0 || c == 2) ? -view[4 * r + c] : view[4 * r + c]);
  earlier << '\n';
  for (const auto &p : loop)
    earlier << -p[0] << ' ' << p[1] << ' ' << -p[2] << '\n';
  earlier.close();

  for (const char *name : {"current.txt", "earlier.txt"})
  {
    SCOPED_TRACE(name);
    CropRegion region;
    std::string error;
    ASSERT_TRUE(ReadRegionFile(folder / name, region, &error)) << error;
    ASSERT_EQ(region.loop->GetNumberOfPoints(), 3);
    for (int i = 0; i < 3; ++i)
      for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(region.loop->GetPoint(i)[a], loop[i][a], 1e-12) << i << " " << a;
    ASSERT_TRUE(region.view);
    for (int i = 0; i < 16; ++i)
      EXPECT_NEAR(region.view->GetMatrix()->GetElement(i / 4, i % 4), view[i], 1e-12) << i;
    if (std::string(name) == "current.txt")
      EXPECT_EQ(region.note, "");
    else
      EXPECT_NE(region.note.find("names no frame: taken as written in the previous working frame"),
                std::string::npos)
        << region.note;
  }
}

// A small generated scan run through the whole pipeline without a window.
class HeadlessRun : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    scan = WriteSmallStoneScan("headless-run", 5).release();
    ASSERT_NE(scan, nullptr);
  }
  static void TearDownTestSuite()
  {
    delete scan;
    scan = nullptr;
  }

  RunOutcome Run(const RunSettings &settings, CropRegion region, Lines &observer, RunRequest &request)
  {
    std::string error;
    EXPECT_TRUE(RunRequest::Build(settings, request, &error)) << error;
    EXPECT_TRUE(StageRun(request, &error)) << error;
    FixedCropSource source(region);
    return RunPipeline(request, source, observer);
  }

  static RunSettings Settings()
  {
    RunSettings s = RunSettings::ForKind(ScanKind::Stone);
    s.dicomFolder = scan->Path();
    s.surface.objectPosition[0] = s.surface.objectPosition[1] = s.surface.objectPosition[2] = 0.0;
    s.segmentation.method = 8;
    return s;
  }

  void TearDown() override { fs::remove_all(scan->Path() + "/Sequence"); }

  static TempFolder *scan;
};
TempFolder *HeadlessRun::scan = nullptr;

TEST_F(HeadlessRun, WholeSurfaceWritesAllThreeFilesAndReportsEveryStep)
{
  Lines observer;
  RunRequest request;
  CropRegion everything;
  everything.kind = CropRegion::Kind::Everything;
  const RunOutcome outcome = Run(Settings(), everything, observer, request);
  EXPECT_TRUE(outcome.succeeded) << outcome.failure;
  for (const std::string &path : {request.NormalStl(), request.RemeshStl(), request.DenoiseStl()})
    EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_EQ(observer.steps, "Reading;Segmentation;Iso-surface;Cropping;Largest region;Decimation;Normals;"
                            "Remeshing;Denoising;");
  EXPECT_NE(observer.pane.find("Itk Function Processing Time : "), std::string::npos);
  EXPECT_NE(observer.pane.find("Vtk Total Processing Time : "), std::string::npos);
  EXPECT_FALSE(fs::exists(request.StagingFolder() + "/0000.dcm"));  // staged copies removed
  // Every file was written under a temporary name and renamed into place; no temporary is left.
  for (const auto &entry : fs::recursive_directory_iterator(request.SequenceFolder()))
    EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
}

TEST_F(HeadlessRun, ARegionAroundNothingFailsWithTheReason)
{
  Lines observer;
  RunRequest request;
  CropRegion nowhere;
  nowhere.kind = CropRegion::Kind::Loop;
  nowhere.loop = vtkSmartPointer<vtkPoints>::New();
  for (const std::array<double, 2> &p : {std::array<double, 2>{500, 500}, {501, 500}, {501, 501}})
    nowhere.loop->InsertNextPoint(p[0], p[1], 0);
  const RunOutcome outcome = Run(Settings(), nowhere, observer, request);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_NE(outcome.failure.find("ROI Cropping found no surface inside the contour"), std::string::npos);
  EXPECT_NE(observer.pane.find(outcome.failure), std::string::npos);
  EXPECT_FALSE(fs::exists(request.NormalStl()));
}

TEST_F(HeadlessRun, EveryDenoisingParameterReachesTheFilter)
{
  // Each run changes one parameter; its denoised file must be what the denoise step makes of the run's own
  // remeshed file with exactly those parameters, and differ from the file of the run it changes (the defaults, or
  // the guided filter: the defaults with the quadric fit off).
  const struct
  {
    const char *name;
    void (*change)(DenoisingParameters &);
    const char *reference;
  } cases[] = {
    {"defaults", [](DenoisingParameters &) {}, nullptr},
    {"quadricFit", [](DenoisingParameters &d) { d.quadricFit = 1.0; }, "defaults"},
    {"guided filter", [](DenoisingParameters &d) { d.quadricFit = 0.0; }, "defaults"},
    {"denoiseType", [](DenoisingParameters &d) { d.quadricFit = 0.0, d.denoiseType = 1; }, "guided filter"},
    {"localScheme", [](DenoisingParameters &d) { d.quadricFit = 0.0, d.localScheme = 1; }, "guided filter"},
    {"centralFace", [](DenoisingParameters &d) { d.quadricFit = 0.0, d.centralFace = false; }, "guided filter"},
    {"radius", [](DenoisingParameters &d) { d.quadricFit = 0.0, d.radius = 1.5; }, "guided filter"},
    {"sigmaS", [](DenoisingParameters &d) { d.quadricFit = 0.0, d.sigmaS = 0.3; }, "guided filter"},
    {"sigmaR", [](DenoisingParameters &d) { d.quadricFit = 0.0, d.sigmaR = 0.9; }, "guided filter"},
    {"smoothness", [](DenoisingParameters &d) { d.quadricFit = 0.0, d.denoiseType = 1, d.smoothness = 2.0; },
     "guided filter"},
    {"normalIterations", [](DenoisingParameters &d) { d.quadricFit = 0.0, d.normalIterations = 3; }, "guided filter"},
    {"vertexIterations", [](DenoisingParameters &d) { d.quadricFit = 0.0, d.vertexIterations = 5; }, "guided filter"},
    {"fidelity", [](DenoisingParameters &d) { d.quadricFit = 0.0, d.fidelity = 0.5; }, "guided filter"},
    {"displacementBound", [](DenoisingParameters &d) { d.quadricFit = 0.0, d.displacementBound = 0.5; },
     "guided filter"},
  };
  std::map<std::string, std::string> files;
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    RunSettings s = Settings();
    c.change(s.denoising);
    Lines observer;
    RunRequest request;
    CropRegion everything;
    everything.kind = CropRegion::Kind::Everything;
    ASSERT_TRUE(Run(s, everything, observer, request).succeeded);
    const std::string direct = scan->Path() + "/direct.stl";
    ASSERT_TRUE(RunDenoiseStep(request.RemeshStl(), direct, s.denoising).Ok());
    const std::string piped = ReadAll(request.DenoiseStl());
    EXPECT_EQ(piped, ReadAll(direct));
    if (c.reference)
      EXPECT_NE(piped, files.at(c.reference));  // the parameter changed the result
    files[c.name] = piped;
  }
}

TEST(PrepareRun, NeverRemovesFilesItDidNotStageAndSaysWhenTheFolderCannotBeWritten)
{
  std::string log;
  const LogMessage toLog = [&log](const std::string &line) { log += line + "\n"; };
  TempFolder scan("prepare-run");
  PhantomGrid grid;
  grid.columns = 6, grid.rows = 5, grid.slices = 4;
  ASSERT_TRUE(WriteCtSeries(scan.Path(), std::vector<std::int16_t>(6 * 5 * 4, -1000), grid, 0, 1));
  RunSettings s;
  s.dicomFolder = scan.Path();
  s.firstSlice = 0;
  s.lastSlice = 3;
  const AskQuestion yes = [](const std::string &) { return true; };

  // A file of the user's in the staging folder: the run does not start and the file stays as it was.
  fs::create_directory(scan / "temp");
  std::ofstream(scan / "temp/0002.dcm") << "the user's own file";
  RunRequest request;
  EXPECT_EQ(PrepareRun(s, false, yes, toLog, request), RunPreparation::StagingInUse);
  EXPECT_NE(log.find("holds 1 DICOM file(s) this program did not put there (0002.dcm)"), std::string::npos) << log;
  EXPECT_EQ(ReadAll(scan / "temp/0002.dcm"), "the user's own file");

  // Once it is gone, the run stages, and the end of the run removes only what it staged.
  fs::remove(scan / "temp/0002.dcm");
  std::ofstream(scan / "temp/notes.txt") << "keep";
  EXPECT_EQ(PrepareRun(s, false, yes, toLog, request), RunPreparation::Ready);
  EXPECT_TRUE(fs::exists(scan / "temp/0003.dcm"));
  // On the scan's own file system a staged slice is a second name of the slice file: nothing is copied, and
  // removing the staged name leaves the slice file as it was.
  struct stat original = {}, staged = {};
  ASSERT_EQ(stat((scan / "0003.dcm").c_str(), &original), 0);
  ASSERT_EQ(stat((scan / "temp/0003.dcm").c_str(), &staged), 0);
  EXPECT_EQ(staged.st_ino, original.st_ino);
  const std::string slice = ReadAll(scan / "0003.dcm");
  std::ofstream(scan / "temp/0099.dcm") << "put there during the run";
  RemoveStagedSlices(request);
  EXPECT_FALSE(fs::exists(scan / "temp/0003.dcm"));
  EXPECT_EQ(ReadAll(scan / "0003.dcm"), slice);
  EXPECT_TRUE(fs::exists(scan / "temp/0099.dcm"));
  EXPECT_TRUE(fs::exists(scan / "temp/notes.txt"));

  // A folder whose staging folder cannot be made (here a file is in its way): not writable, not "no dicom file".
  fs::remove_all(scan / "temp");
  std::ofstream(scan / "temp") << "a file named temp";
  log.clear();
  EXPECT_EQ(PrepareRun(s, false, yes, toLog, request), RunPreparation::NotWritable);
  EXPECT_NE(log.find("The folder " + scan.Path() + " is not writable"), std::string::npos) << log;
  EXPECT_NE(log.find(scan.Path() + "/temp"), std::string::npos);
  EXPECT_EQ(log.find("There is no dicom file"), std::string::npos);

  // A folder that does not exist is not "not writable": it holds no slice.
  s.dicomFolder = scan / "no-such-folder";
  log.clear();
  EXPECT_EQ(PrepareRun(s, false, yes, toLog, request), RunPreparation::NoSliceFound);
  EXPECT_EQ(log, "There is no dicom file.\n Please Check the directory\n");
}

TEST_F(HeadlessRun, AnErrorThrownInsideTheRunEndsItAsFailedWithItsCause)
{
  // A crop source standing for any step that throws: the run ends in order, it does not end the program.
  class Throwing : public CropSource
  {
  public:
    explicit Throwing(bool memory) : memory(memory) {}
    CropRegion ChooseRegion(SurfaceContext &, RunObserver &) override
    {
      if (this->memory)
        throw std::bad_alloc();
      throw std::runtime_error("a library failed");
    }
    bool memory;
  };
  for (bool memory : {true, false})
  {
    RunRequest request;
    std::string error;
    ASSERT_TRUE(RunRequest::Build(Settings(), request, &error));
    ASSERT_TRUE(StageRun(request, &error)) << error;
    Throwing source(memory);
    Lines observer;
    const RunOutcome outcome = RunPipeline(request, source, observer);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_NE(outcome.failure.find(memory ? "not enough memory" : "a library failed"), std::string::npos)
      << outcome.failure;
    EXPECT_NE(observer.pane.find(outcome.failure), std::string::npos);
    EXPECT_FALSE(fs::exists(request.StagingFolder() + "/0000.dcm"));
  }
}

TEST_F(HeadlessRun, AStepThatRefusesEndsTheRunWithItsOwnCauseWithoutAnyConsole)
{
  // Nothing is read off the console: the steps' texts are thrown away, and the cause still arrives.
  SetConsoleEcho(false);
  const struct
  {
    const char *what;
    void (*prepare)(RunSettings &, const std::string &scan);
    const char *failureStart;
    const char *cause;
  } cases[] = {
    // The remesh step refuses a Re-Mesh value that asks for more samples than it may make on this surface.
    {"remesh refusal", [](RunSettings &s, const std::string &) { s.remesh.subsamplingThreshold = 100000; },
     "Re-Meshing failed (the Re-Mesh value 100000 asks for ", "samples"},
    // The denoise step cannot put its file in place: a folder stands under its name.
    {"denoise refusal",
     [](RunSettings &, const std::string &scan) {
       fs::create_directories(scan + "/Sequence/1/2.Denoising/AS_Algorithm_8_deci_0.9_normal_Remesh_0.4_cut_G_GT.stl");
     },
     "De-Noising failed (cannot write ", "no denoised mesh is written"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    RunSettings s = Settings();
    c.prepare(s, scan->Path());
    Lines observer;
    RunRequest request;
    CropRegion everything;
    everything.kind = CropRegion::Kind::Everything;
    const RunOutcome outcome = Run(s, everything, observer, request);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.failure.rfind(c.failureStart, 0), 0u) << outcome.failure;
    EXPECT_NE(outcome.failure.find(c.cause), std::string::npos) << outcome.failure;
    EXPECT_NE(observer.pane.find(outcome.failure), std::string::npos) << observer.pane;
    fs::remove_all(scan->Path() + "/Sequence");
  }
  SetConsoleEcho(true);
}

TEST(RunNotes, SlicesWithoutPositionsAndARegionFileWithoutFrameAreNotedInThePaneAndTheReport)
{
  // A marked stone scan numbered from the bottom up whose slices record no position, cropped by a region file
  // of an earlier version (no frame line): the slices are stacked lowest number at the bottom, so the model
  // stands teeth up as scanned; both facts are said in the pane, the outcome and the report.
  TempFolder scan("run-notes");
  PhantomSettings p;
  p.columns = 96, p.rows = 88, p.slices = 30, p.voxelSize = 0.8, p.seed = 4, p.marker = true;
  ASSERT_TRUE(WritePhantomScan(scan.Path(), p));
  ASSERT_TRUE(RemoveSlicePositions(scan.Path()));
  std::ofstream(scan / "old-region.txt") << "# The region this run kept\n-500 -500 0\n500 -500 0\n500 500 0\n-500 500 0\n";
  CropRegion region;
  std::string error;
  ASSERT_TRUE(ReadRegionFile(scan / "old-region.txt", region, &error)) << error;

  RunSettings s = RunSettings::ForKind(ScanKind::Stone);
  s.dicomFolder = scan.Path();
  s.lastSlice = p.slices - 1;
  s.surface.objectPosition[0] = s.surface.objectPosition[1] = s.surface.objectPosition[2] = 0.0;
  s.segmentation.method = 8;
  RunRequest request;
  ASSERT_TRUE(RunRequest::Build(s, request, &error)) << error;
  ASSERT_TRUE(StageRun(request, &error)) << error;
  FixedCropSource source(region);
  Lines observer;
  const RunOutcome outcome = RunPipeline(request, source, observer);
  ASSERT_TRUE(outcome.succeeded) << outcome.failure;

  const std::string sliceNote = "Slice positions not usable (no slice records its position): slices stacked by file "
                                "number, the lowest at the bottom";
  const std::string regionNote = "names no frame: taken as written in the previous working frame";
  ASSERT_EQ(outcome.notes.size(), 2u);
  EXPECT_EQ(outcome.notes[0].rfind(sliceNote, 0), 0u) << outcome.notes[0];
  EXPECT_NE(outcome.notes[1].find(regionNote), std::string::npos) << outcome.notes[1];
  for (const std::string &note : outcome.notes)
    EXPECT_NE(observer.pane.find(note + "\n"), std::string::npos) << observer.pane;
  const std::string json = RunReportJson(request, outcome, {}, 0.0);
  EXPECT_NE(json.find("\"notes\": [\"" + sliceNote), std::string::npos) << json;
  EXPECT_NE(json.find(regionNote), std::string::npos) << json;
  std::string text;
  for (const std::string &line : RunReportText(outcome, {}, 0.0))
    text += line + "\n";
  EXPECT_NE(text.find("  Note: " + sliceNote), std::string::npos) << text;

  // The prepared surface is the model as it stood in the scanner (its volume starts at the origin, where the
  // scanner's lowest slice would have told where it lies), not upside down and not mirrored.
  PhantomKind kind;
  PhantomGrid grid;
  bool marker = false;
  ASSERT_TRUE(ReadPhantomGeometry(scan / "phantom_geometry.txt", kind, grid, &marker));
  const PhantomModel model(kind, marker);
  vtkSmartPointer<vtkPolyData> prepared = ReadStlMesh(request.NormalStl());
  ASSERT_GT(prepared->GetNumberOfPoints(), 100);
  const double top = (grid.slices - 1) * grid.voxelSize;
  double asScanned = 0, upsideDown = 0;
  for (vtkIdType i = 0; i < prepared->GetNumberOfPoints(); ++i)
  {
    const double *q = prepared->GetPoint(i);
    const double x = q[0] + grid.origin[0], y = q[1] + grid.origin[1];
    asScanned += std::abs(model.SignedDistance(x, y, q[2] + grid.origin[2]));
    upsideDown += std::abs(model.SignedDistance(x, y, top - q[2] + grid.origin[2]));
  }
  asScanned /= prepared->GetNumberOfPoints();
  upsideDown /= prepared->GetNumberOfPoints();
  EXPECT_LT(asScanned, 0.6 * grid.voxelSize);
  EXPECT_GT(upsideDown, 2.0 * grid.voxelSize);
  EXPECT_GT(EnclosedVolume(prepared), 0.0);  // facing outward
}

TEST(RunNotes, SliceFilesOutsideTheChosenRangeAreCountedAndNamedInThePaneAndTheReport)
{
  // A series numbered 1052 to 1081 with two stray copies below it (1050, 1051): the slice files a range leaves
  // out are counted and the lowest and the highest named, whichever side of the range they lie on.
  TempFolder scan("run-outside-range");
  PhantomSettings p;
  p.columns = 48, p.rows = 44, p.slices = 30, p.voxelSize = 1.6, p.seed = 4, p.firstSlice = 1052;
  ASSERT_TRUE(WritePhantomScan(scan.Path(), p));
  fs::copy_file(scan / "1052.dcm", scan / "1050.dcm");
  fs::copy_file(scan / "1052.dcm", scan / "1051.dcm");
  std::ofstream(scan / "1090.dcm.bak") << "not a slice";

  const struct
  {
    int first, last;
    const char *note;
  } cases[] = {
    {1052, 1070, "13 slice files lie outside the chosen range 1052 ~ 1070 (1050.dcm to 1081.dcm) and are not read."},
    {1052, 1090, "2 slice files lie outside the chosen range 1052 ~ 1090 (1050.dcm to 1051.dcm) and are not read."},
    {1051, 1081, "1 slice file lies outside the chosen range 1051 ~ 1081 (1050.dcm) and is not read."},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.first);
    RunSettings s = RunSettings::ForKind(ScanKind::Stone);
    s.dicomFolder = scan.Path();
    s.firstSlice = c.first;
    s.lastSlice = c.last;
    RunRequest request;
    std::string error;
    ASSERT_TRUE(RunRequest::Build(s, request, &error)) << error;
    EXPECT_EQ(request.OutsideRangeNote(), c.note);
    ASSERT_TRUE(StageRun(request, &error)) << error;
    FixedCropSource source{CropRegion()};  // the window closed without a region: the volume stage only
    Lines observer;
    const RunOutcome outcome = RunPipeline(request, source, observer);
    ASSERT_EQ(outcome.notes.size(), 1u);
    EXPECT_EQ(outcome.notes[0], c.note);
    EXPECT_NE(observer.pane.find(std::string(c.note) + "\n"), std::string::npos) << observer.pane;
    EXPECT_NE(RunReportJson(request, outcome, {}, 0.0).find(c.note), std::string::npos);
  }
}

TEST(RunVolumeStage, AnImpressionScanWhoseDefaultMethodCutsTheAirsRingsStopsBeforeTheSurfaceWithTheMethodsToUse)
{
  // The impression default (method 8) puts its threshold into the rings of the air on a scan with a real
  // scanner's artefacts: with either placement the run stops at the segmentation, writes no STL file, and the
  // reason names a method that does separate the scan; run with that method, it writes the model.
  auto scan = WriteImpressionScanWithArtefacts("run-impression-rings", 5);
  ASSERT_TRUE(scan);
  for (const SurfacePlacement placement : {SurfacePlacement::Binary, SurfacePlacement::Subvoxel})
  {
    SCOPED_TRACE(placement == SurfacePlacement::Binary ? "binary" : "sub-voxel");
    RunSettings s = RunSettings::ForKind(ScanKind::Impression);
    s.dicomFolder = scan->Path();
    s.segmentation.placement = placement;
    RunRequest request;
    std::string error;
    ASSERT_TRUE(RunRequest::Build(s, request, &error)) << error;
    ASSERT_EQ(request.Method(), 8);
    ASSERT_TRUE(StageRun(request, &error)) << error;
    CropRegion everything;
    everything.kind = CropRegion::Kind::Everything;
    FixedCropSource source(everything);
    Lines observer;
    const RunOutcome outcome = RunPipeline(request, source, observer);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_FALSE(outcome.regionChosen);
    EXPECT_NE(outcome.failure.find("Volume stage stopped at segmentation: threshold method 8 does not separate air "
                                   "from material"),
              std::string::npos)
      << outcome.failure;
    EXPECT_NE(observer.pane.find(outcome.failure), std::string::npos);
    for (const std::string &file : {request.NormalStl(), request.RemeshStl(), request.DenoiseStl()})
      EXPECT_FALSE(fs::exists(file)) << file;

    const std::size_t named = outcome.failure.find("Methods ");
    ASSERT_NE(named, std::string::npos) << outcome.failure;
    s.segmentation.method = std::stoi(outcome.failure.substr(named + 8));
    SCOPED_TRACE(s.segmentation.method);
    ASSERT_TRUE(RunRequest::Build(s, request, &error)) << error;
    ASSERT_TRUE(StageRun(request, &error)) << error;
    FixedCropSource again(everything);
    Lines second;
    const RunOutcome separated = RunPipeline(request, again, second);
    EXPECT_TRUE(separated.succeeded) << separated.failure;
    EXPECT_GT(MeasureStlFile(request.NormalStl()).triangles, 1000);
    fs::remove_all(scan->Path() + "/Sequence");
  }
}
