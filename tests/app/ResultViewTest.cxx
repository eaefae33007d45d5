// The result view after a run, in the real dialog with a real VTK window on the test's X server: it opens by itself
// once the run has ended, shows the denoised surface coloured by its distance to the remeshed one, switches to the
// prepared surface, closes without touching the files, and keeps the user's choice not to open by itself.
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>

#include <QtCore/QSettings>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSTLWriter.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>
#include <vtkTriangleFilter.h>

#include "DialogTestSupport.h"
#include "ResultView.h"
#include "RunPipeline.h"
#include "SurfacePictures.h"
#include "TempFolder.h"
#include "XClient.h"

namespace fs = std::filesystem;

namespace
{
constexpr double kRadius = 10.0, kBulge = 0.5, kCapFrom = 6.0;

// A sphere of radius 10 about the origin, written as binary STL, facets outward; with `bulge`, its points above
// z = 6 pushed outward along the radius by that much (a cap the denoising moved out).
void WriteSphere(const std::string &path, double bulge)
{
  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->SetRadius(kRadius);
  sphere->SetThetaResolution(120);
  sphere->SetPhiResolution(60);
  auto triangles = vtkSmartPointer<vtkTriangleFilter>::New();
  triangles->SetInputConnection(sphere->GetOutputPort());
  triangles->Update();
  vtkSmartPointer<vtkPolyData> surface = triangles->GetOutput();
  vtkPoints *points = surface->GetPoints();
  for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i)
  {
    double p[3];
    points->GetPoint(i, p);
    if (p[2] > kCapFrom)
      for (double &c : p)
        c *= (kRadius + bulge) / kRadius;
    points->SetPoint(i, p);
  }
  auto writer = vtkSmartPointer<vtkSTLWriter>::New();
  writer->SetInputData(surface);
  writer->SetFileName(path.c_str());
  writer->SetFileTypeToBinary();
  ASSERT_EQ(writer->Write(), 1);
}

std::string ReadFile(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pixels of a colour class in a picture of the view.
int Count(const ResultView::Picture &picture, bool (*inClass)(const unsigned char *))
{
  int n = 0;
  for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
    n += inClass(reinterpret_cast<const unsigned char *>(&picture.rgb[i]));
  return n;
}
bool Red(const unsigned char *p)  // the outward end of the scale
{
  return p[0] > 140 && p[1] < 90 && p[2] < 90;
}
bool YellowGreen(const unsigned char *p)  // the prepared surface's colour, shaded
{
  return p[0] > 60 && p[1] > 60 && p[2] < 50 && p[0] < p[1] + 40;
}

class ResultViewTest : public DialogTest
{
protected:
  // A dialog whose runs write the three surfaces where the real run writes them, as the real run names them.
  void MakeWritingDialog()
  {
    this->MakeDialogWithRun([](const RunRequest &request, RunObserver &) {
      RunOutcome outcome;
      WriteSphere(request.NormalStl(), 0.0);
      WriteSphere(request.RemeshStl(), 0.0);
      WriteSphere(request.DenoiseStl(), kBulge);
      outcome.writtenFiles = {request.NormalStl(), request.RemeshStl(), request.DenoiseStl()};
      outcome.succeeded = true;
      outcome.regionChosen = true;
      return outcome;
    });
  }

  // Starts a run from the user page and waits for its Done! box.
  void Run(const std::string &folder)
  {
    OpenUserPage(folder, 0, 2);
    ModalAnswerer answers({QMessageBox::Yes});
    QTest::mouseClick(dialog->ui.Btn_UserMode_OK, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return answers.texts.contains("Done!"); }, 30000));
    // The run has ended when the box shows, whatever the view does.
    EXPECT_EQ(State(), Idle);
    EXPECT_TRUE(dialog->ui.Btn_UserMode_OK->isEnabled());
  }

  bool ViewOpen() { return dialog->ResultViewOf() && dialog->ResultViewOf()->IsOpen(); }

  // The view's window on the screen (by its id: other tests' views may share the X server), once it is shown.
  void FindView(XClient &x, XClient::Window &window)
  {
    window.id = dialog->ResultViewOf()->WindowId();
    ASSERT_NE(window.id, 0ul);
    ASSERT_TRUE(WaitFor([&] { return x.WindowExists(window.id); }, 10000));
    for (const XClient::Window &w : x.TopLevelWindows())
      if (w.id == window.id)
        window = w;
    EXPECT_EQ(window.title, ResultView::Title());
  }

  // Types a key into the view's window. The key goes to the window itself: the tests share their X server, and
  // another test's keys may go wherever the keyboard is. `done` must hold once the view took the key.
  bool PressInView(XClient &x, const XClient::Window &window, const std::string &key,
                   const std::function<bool()> &done)
  {
    x.SendKey(window, key);
    return WaitFor(done, 5000);
  }
};
} // namespace

TEST(ShownSurfaces, TheDenoisedSurfaceCarriesItsSignedDistanceToTheRemeshedOne)
{
  TempFolder folder("shown-surfaces");
  const std::string plain = folder.Path() + "/plain.stl", bulged = folder.Path() + "/bulged.stl";
  WriteSphere(plain, 0.0);
  WriteSphere(bulged, kBulge);
  ShownSurfaces shown;
  ASSERT_TRUE(LoadShownSurfaces(plain, plain, bulged, &shown));
  vtkDataArray *d = shown.denoised->GetPointData()->GetScalars();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->GetNumberOfTuples(), shown.denoised->GetNumberOfPoints());
  // Points well inside the cap lie +0.5 out; points well below it lie on the remeshed sphere (the facets of a
  // 120 x 60 sphere stray less than 0.01 from it).
  int cap = 0, rest = 0;
  for (vtkIdType i = 0; i < d->GetNumberOfTuples(); ++i)
  {
    double p[3];
    shown.denoised->GetPoint(i, p);
    if (p[2] > 7.0)
    {
      ++cap;
      EXPECT_NEAR(d->GetTuple1(i), kBulge, 0.02) << p[2];
    }
    else if (p[2] < 5.0)
    {
      ++rest;
      EXPECT_NEAR(d->GetTuple1(i), 0.0, 0.01) << p[2];
    }
  }
  EXPECT_GT(cap, 100);
  EXPECT_GT(rest, 1000);
  EXPECT_NEAR(shown.displacement.largest, kBulge, 0.02);
  double at[3];
  shown.denoised->GetPoint(shown.largestAt, at);
  EXPECT_GT(at[2], kCapFrom);

  // A file that is not there is named in the failure.
  const StepResult missing = LoadShownSurfaces(plain, folder.Path() + "/absent.stl", bulged, &shown);
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.failure.find("absent.stl"), std::string::npos) << missing.failure;
}

TEST_F(ResultViewTest, OpensAfterTheRunShowsBothSurfacesAndClosesWithoutTouchingTheFiles)
{
  XClient x(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
  ASSERT_TRUE(x.Connected());
  MakeWritingDialog();
  TempFolder scan("result-view");
  WriteTinySlices(scan.Path(), 0, 2);
  Run(scan.Path());
  if (HasFatalFailure())
    return;

  ASSERT_TRUE(WaitFor([&] { return ViewOpen(); }, 30000)) << "the result view did not open after the run";
  XClient::Window window;
  FindView(x, window);
  ResultView *view = dialog->ResultViewOf();
  EXPECT_EQ(view->Showing(), ResultView::Surface::Denoised);
  // Seen from above, the cap the denoising pushed out shows red; the scale bar's upper end is red too.
  const ResultView::Picture denoised = view->Grab();
  EXPECT_GT(Count(denoised, Red), 2000);
  EXPECT_EQ(Count(denoised, YellowGreen), 0);

  const RunRequest request = LastRequest();
  std::vector<std::string> before;
  for (const std::string &file : {request.NormalStl(), request.RemeshStl(), request.DenoiseStl()})
    before.push_back(ReadFile(file));

  // Keys typed into the window, through the X server: "p" shows the prepared surface, "d" the denoised again.
  ASSERT_TRUE(PressInView(x, window, "p", [&] { return view->Showing() == ResultView::Surface::Prepared; }));
  const ResultView::Picture prepared = view->Grab();
  EXPECT_EQ(Count(prepared, Red), 0);
  EXPECT_GT(Count(prepared, YellowGreen), 5000);
  ASSERT_TRUE(PressInView(x, window, "d", [&] { return view->Showing() == ResultView::Surface::Denoised; }));

  // The window's close button closes the view; the files stay as the run wrote them, the dialog as it was.
  x.Close(window);
  ASSERT_TRUE(WaitFor([&] { return !ViewOpen(); }, 5000));
  EXPECT_TRUE(WaitFor([&] { return !x.WindowExists(window.id); }, 5000)) << "the closed view stays on the screen";
  int i = 0;
  for (const std::string &file : {request.NormalStl(), request.RemeshStl(), request.DenoiseStl()})
    EXPECT_EQ(ReadFile(file), before[i++]) << file;
  EXPECT_EQ(State(), Idle);
  EXPECT_TRUE(dialog->ui.Btn_UserMode_OK->isEnabled());

  // Ctrl+R in the dialog shows the last run again; starting a new run closes it before the run goes on.
  QTest::keyClick(dialog.get(), Qt::Key_R, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([&] { return ViewOpen(); }, 30000));
  FindView(x, window);
  EXPECT_TRUE(PressInView(x, window, "p", [&] { return view->Showing() == ResultView::Surface::Prepared; }))
    << "a view opened again does not take keys";
  OpenUserPage(scan.Path(), 0, 2);
  ModalAnswerer answers({QMessageBox::Yes});
  QTest::mouseClick(dialog->ui.Btn_UserMode_OK, Qt::LeftButton);
  EXPECT_FALSE(ViewOpen()) << "the last run's view stayed open into the next run";
  ASSERT_TRUE(WaitFor([&] { return answers.texts.contains("Done!"); }, 30000));
  ASSERT_TRUE(WaitFor([&] { return ViewOpen(); }, 30000)) << UserPane();
}

TEST_F(ResultViewTest, TheUsersChoiceNotToOpenItByItselfHolds)
{
  XClient x(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
  ASSERT_TRUE(x.Connected());
  MakeWritingDialog();
  ASSERT_TRUE(dialog->OpensResultAfterRun());
  TempFolder scan("result-view-off");
  WriteTinySlices(scan.Path(), 0, 2);
  Run(scan.Path());
  ASSERT_TRUE(WaitFor([&] { return ViewOpen(); }, 30000));
  XClient::Window window;
  FindView(x, window);
  ASSERT_TRUE(PressInView(x, window, "o", [&] { return !dialog->OpensResultAfterRun(); }));
  ASSERT_TRUE(PressInView(x, window, "q", [&] { return !ViewOpen(); }));

  // A dialog started later keeps the choice: its run ends with no view until Ctrl+R asks for one.
  dialog.reset();
  MakeWritingDialog();
  EXPECT_FALSE(dialog->OpensResultAfterRun());
  Run(scan.Path());
  QTest::qWait(1500);
  EXPECT_FALSE(ViewOpen());
  QTest::keyClick(dialog.get(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_TRUE(WaitFor([&] { return ViewOpen(); }, 30000));

  // Back to the default for the other tests.
  QSettings(QSettings::NativeFormat, QSettings::UserScope, "Castrel", "castrel").remove("resultView/openAfterRun");
}
