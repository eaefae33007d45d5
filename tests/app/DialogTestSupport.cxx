#include "DialogTestSupport.h"

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

#include "DicomSeriesWriter.h"
#include "KeyPressInteractorStyle.h"
#include "VolumeStage.h"

void DialogTest::SetUp()
{
  SetProcessingState(Idle);
  SetJobSettings(JobSettings());
}

void DialogTest::TearDown()
{
  // The dialog ends the process when it goes while a run is active; a test leaves no run behind.
  ASSERT_TRUE(WaitFor([] { return GetProcessingState() == Idle || GetProcessingState() == Finished; }, 60000));
  SetProcessingState(Idle);
  this->dialog.reset();
  SetCropWindowHook(nullptr);
}

void DialogTest::MakeDialog(std::function<void()> stage)
{
  this->dialog = std::make_unique<Castrel>(nullptr, std::move(stage));
  this->dialog->show();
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
  grid.slices = last - first + 1;
  grid.voxelSize = 1.0;
  std::vector<std::int16_t> voxels(static_cast<size_t>(grid.columns) * grid.rows * grid.slices, -1000);
  ASSERT_TRUE(WriteCtSeries(folder, voxels, grid, first, 1));
}
