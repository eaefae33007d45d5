/*
 * Builds the dialog under test, fills its pages and records what its runs were asked to do. A run
 * starts on the processing thread, stores its request, then calls either the test's stage or the
 * real pipeline, whose crop window fetches the current script. The request and the script are
 * file-wide and shared between threads, so both are accessed under one lock. A test makes the
 * dialog first, then opens a page; TearDown waits for the run to end before destroying the dialog.
 */
#include "DialogTestSupport.h"

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

#include <mutex>

#include "CropSources.h"
#include "DicomSeriesWriter.h"
#include "RunPipeline.h"

namespace
{
std::mutex scriptLock;
std::function<void(SurfaceContext &)> cropWindowScript;
RunRequest lastRequest;
} // namespace

void SetCropWindowScript(std::function<void(SurfaceContext &)> script)
{
  std::lock_guard<std::mutex> guard(scriptLock);
  cropWindowScript = std::move(script);
}

RunRequest DialogTest::LastRequest() const
{
  std::lock_guard<std::mutex> guard(scriptLock);
  return lastRequest;
}

void DialogTest::SetUp()
{
}

void DialogTest::TearDown()
{
  // The dialog ends the process when it goes while a run is active; a test leaves no run behind.
  ASSERT_TRUE(WaitFor([this] { return this->State() == Idle || this->State() == Finished; }, 60000));
  // Reached only once the state is Idle or Finished; a timeout above returns early. The script is
  // cleared last because it is file-wide and would otherwise carry over into the next test.
  if (this->dialog)
    this->dialog->ProcessingStateOf().Set(Idle);
  this->dialog.reset();
  SetCropWindowScript(nullptr);
}

void DialogTest::MakeDialog(std::function<bool()> stage)
{
  // The stage is captured by value, since runs happen after this function has returned.
  MyThreadWorker::RunFunction run = [stage](const RunRequest &request, RunObserver &observer) {
    {
      std::lock_guard<std::mutex> guard(scriptLock);
      lastRequest = request;
    }
    if (stage)
    {
      RunOutcome outcome;
      outcome.succeeded = stage();
      return outcome;
    }
    // The script is copied under the lock and called after its release, so it may itself use
    // LastRequest or SetCropWindowScript without deadlock.
    CropWindowSource cropWindow([](SurfaceContext &context) {
      std::function<void(SurfaceContext &)> script;
      {
        std::lock_guard<std::mutex> guard(scriptLock);
        script = cropWindowScript;
      }
      if (script)
        script(context);
    });
    return RunPipeline(request, cropWindow, observer);
  };
  this->MakeDialogWithRun(std::move(run));
}

void DialogTest::MakeDialogWithRun(MyThreadWorker::RunFunction run)
{
  MyThreadWorker::RunFunction recorded = [run](const RunRequest &request, RunObserver &observer) {
    {
      std::lock_guard<std::mutex> guard(scriptLock);
      lastRequest = request;
    }
    return run(request, observer);
  };
  this->dialog = std::make_unique<Castrel>(nullptr, std::move(recorded));
  this->dialog->show();
  // A failed assertion leaves only this helper; the calling test carries on.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(this->dialog.get()));
}

void DialogTest::OpenUserPage(const std::string &folder, int first, int last, bool stone)
{
  QTest::mouseClick(stone ? this->dialog->ui.Btn_SelectionMode_Stone : this->dialog->ui.Btn_SelectionMode_Impression,
                    Qt::LeftButton);
  this->dialog->ui.lineEdit_UserMode_DicomFolderPath->setText(QString::fromStdString(folder));
  this->dialog->ui.lineEdit_UserMode_Dicom_Minimum->setText(QString::number(first));
  this->dialog->ui.lineEdit_UserMode_Dicom_Maximum->setText(QString::number(last));
}

void DialogTest::OpenEngineerPage(const std::string &folder, int first, int last, bool stone)
{
  QTest::mouseClick(stone ? this->dialog->ui.Btn_SelectionMode_Stone : this->dialog->ui.Btn_SelectionMode_Impression,
                    Qt::LeftButton);
  QTest::keyClick(this->dialog.get(), Qt::Key_E, Qt::ControlModifier);
  this->dialog->ui.lineEdit_EngineerMode_DicomFolderPath->setText(QString::fromStdString(folder));
  this->dialog->ui.lineEdit_EngineerMode_Dicom_Minimum->setText(QString::number(first));
  this->dialog->ui.lineEdit_EngineerMode_Dicom_Maximum->setText(QString::number(last));
}

std::string DialogTest::UserPane() const
{
  return this->dialog->ui.textEdit_UserMode_MessageBox->toPlainText().toStdString();
}

std::string DialogTest::EngineerPane() const
{
  return this->dialog->ui.textEdit_EngineerMode_MessageBox->toPlainText().toStdString();
}

void WriteTinySlices(const std::string &folder, int first, int last)
{
  PhantomGrid grid;
  grid.columns = 6;
  grid.rows = 5;
  // Both ends count: 0 to 3 gives 4 slices, hence 6 * 5 * 4 = 120 voxels, all with the same value.
  grid.slices = last - first + 1;
  grid.voxelSize = 1.0;
  std::vector<std::int16_t> voxels(static_cast<size_t>(grid.columns) * grid.rows * grid.slices, -1000);
  ASSERT_TRUE(WriteCtSeries(folder, voxels, grid, first, 1));
}
