// The engineer page's denoising parameter controls and the parameter file (nine lines, then the holds on the input).
#include <fstream>
#include <iterator>

#include <QtTest/QTest>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>

#include "DialogTestSupport.h"
#include "TempFolder.h"

namespace
{
// The expected save text also serves as a load input further down. Saved reals carry five
// decimals, while loading logs and shows six ("3.00000" here, "3.000000" in the pane), so the two
// forms cannot share one constant.
const char *const kDefaultFile = "DenoiseType : 0\n"
                                 "LocalScheme : 0\n"
                                 "CentralFace : 1\n"
                                 "radius : 3.00000\n"
                                 "sigma_s : 0.75000\n"
                                 "sigma_r : 0.40000\n"
                                 "smoothness : 0.40000\n"
                                 "Normal_Iteration_Num : 40\n"
                                 "Vertex_Iteration_Num : 60\n"
                                 "fidelity : 0.00000\n"
                                 "displacement_bound : 3.00000\n"
                                 "quadric_fit : 2.00000\n";

std::string ReadAll(const std::string &path)
{
  // Binary mode keeps line endings as they are on disk, so the comparison is byte for byte. A file
  // that cannot be opened reads as an empty string, not as an error.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ParameterFileTest : public DialogTest
{
protected:
  // The base SetUp runs first, then a dialog is made whose runs would succeed at once. The
  // engineer page opens with an empty folder and the range 0 to 0, which is enough because the
  // tests on this fixture never press OK.
  void SetUp() override
  {
    DialogTest::SetUp();
    MakeDialog([] { return true; });
    OpenEngineerPage("", 0, 0);
  }

  // The answerer has to exist before the click, because its timer handles the file dialog while
  // the click is still being processed. An empty path cancels the dialog, and that also sets
  // answered, so the check only proves that a dialog came up.
  void Load(const std::string &path, QPushButton *button = nullptr)
  {
    FileDialogAnswerer answer(QString::fromStdString(path));
    QTest::mouseClick(button ? button : dialog->ui.Btn_EngineerMode_Load_Denoising_Parameters, Qt::LeftButton);
    EXPECT_TRUE(answer.answered);
  }

  TempFolder folder{"parameters"};
};
} // namespace

TEST_F(ParameterFileTest, SavingAfterDefaultWritesTheNineLinesThenTheHolds)
{
  CastrelForm &f = dialog->ui;
  // Both controls are moved off their defaults first; otherwise the checks after Default would
  // pass even if the button did nothing.
  f.lineEdit_EngineerMode_Radius->setText("9");
  f.radioBtn_EngineerMode_Denoise_Global->setChecked(true);
  QTest::mouseClick(f.Btn_EngineerMode_Set_Denoising_Parameters_to_Default, Qt::LeftButton);
  EXPECT_EQ(f.lineEdit_EngineerMode_Radius->text(), "3.00");
  EXPECT_TRUE(f.radioBtn_EngineerMode_Denoise_Local->isChecked());
  EXPECT_EQ(EngineerPane(), "");  // Default neither logs nor changes the parameters

  const std::string path = folder / "Denoising_Parameters.txt";
  FileDialogAnswerer answer(QString::fromStdString(path));
  QTest::mouseClick(f.Btn_EngineerMode_Save_Denoising_Parameters, Qt::LeftButton);
  // An assertion rather than an expectation: without an answered dialog there is no saved file to
  // compare.
  ASSERT_TRUE(answer.answered);
  EXPECT_EQ(ReadAll(path), kDefaultFile);
  // The pane was empty before saving, so its whole text can be compared: the file's lines as
  // written, then the message.
  EXPECT_EQ(EngineerPane(), std::string(kDefaultFile) + "\nSaved De-Noising Parameters\n\n");
}

TEST_F(ParameterFileTest, LoadingAcceptsBlanksAndCrLfAndShowsSixDecimals)
{
  const std::string path = folder / "p.txt";
  // Binary mode lets the CR LF pairs reach the file unchanged. The temporary stream is destroyed
  // at the end of the statement, which flushes and closes the file before Load opens it. The text
  // stops after the nine lines, so this also covers a file without the holds.
  std::ofstream(path, std::ios::binary) << "DenoiseType  :   1\r\n\r\nLocalScheme : 1\r\nCentralFace : 0\r\n"
                                           "radius : 2.5\r\nsigma_s : 1e-1\r\nsigma_r :0.3\r\nsmoothness : 0.2\r\n"
                                           "Normal_Iteration_Num : 12\r\nVertex_Iteration_Num : 34\r\n";
  Load(path);
  // The stored parameters and the page's controls are separate states, so each is checked on its
  // own.
  const DenoisingParameters p = dialog->CurrentDenoisingParameters();
  EXPECT_EQ(p.denoiseType, 1);
  EXPECT_EQ(p.localScheme, 1);
  EXPECT_FALSE(p.centralFace);
  EXPECT_DOUBLE_EQ(p.radius, 2.5);
  EXPECT_DOUBLE_EQ(p.sigmaS, 0.1);
  EXPECT_DOUBLE_EQ(p.sigmaR, 0.3);
  EXPECT_DOUBLE_EQ(p.smoothness, 0.2);
  EXPECT_EQ(p.normalIterations, 12);
  EXPECT_EQ(p.vertexIterations, 34);
  CastrelForm &f = dialog->ui;
  EXPECT_TRUE(f.radioBtn_EngineerMode_Denoise_Global->isChecked());
  EXPECT_TRUE(f.radioBtn_EngineerMode_LocalScheme_Topological->isChecked());
  EXPECT_TRUE(f.radioBtn_EngineerMode_CentralFace_Off->isChecked());
  // A loaded value appears with six decimals, so 2.5 becomes "2.500000", whereas Default and a
  // page reset write "3.00".
  EXPECT_EQ(f.lineEdit_EngineerMode_Radius->text(), "2.500000");
  EXPECT_EQ(f.lineEdit_EngineerMode_Normal_Iteration_num->text(), "12");
  EXPECT_NE(EngineerPane().find("radius : 2.500000\n"), std::string::npos);
  EXPECT_NE(EngineerPane().find("\nCompleted to Load De-Noising Parameters\n"), std::string::npos);

  // The parameters survive the page reset of a Ctrl+E round trip, the controls do not.
  QTest::keyClick(dialog.get(), Qt::Key_E, Qt::ControlModifier);
  // The first Ctrl+E leaves the engineer page and this one returns to it. The radius field is then
  // back at "3.00" while the stored radius is still 2.5.
  QTest::keyClick(dialog.get(), Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(f.lineEdit_EngineerMode_Radius->text(), "3.00");
  EXPECT_DOUBLE_EQ(dialog->CurrentDenoisingParameters().radius, 2.5);
}

TEST_F(ParameterFileTest, AMisspeltLineEndsTheReadingAndKeepsTheRest)
{
  const std::string path = folder / "p.txt";
  // The fourth key is misspelt. The three lines before it take effect, and the valid sigma_s after
  // it must not: 0.75 stays instead of 9.
  std::ofstream(path) << "DenoiseType : 2\nLocalScheme : 1\nCentralFace : 0\nradios : 7.0\nsigma_s : 9\n";
  Load(path);
  const DenoisingParameters p = dialog->CurrentDenoisingParameters();
  EXPECT_EQ(p.denoiseType, 2);  // the global scheme, while the page shows Local
  EXPECT_TRUE(dialog->ui.radioBtn_EngineerMode_Denoise_Local->isChecked());
  EXPECT_EQ(p.localScheme, 1);
  EXPECT_FALSE(p.centralFace);
  EXPECT_DOUBLE_EQ(p.radius, 3.0);
  EXPECT_DOUBLE_EQ(p.sigmaS, 0.75);
  // Even after a reading that stopped early the pane lists the full set, with the values that were
  // kept for the lines not reached.
  EXPECT_NE(EngineerPane().find("radius : 3.000000\nsigma_s : 0.750000\n"), std::string::npos);
  EXPECT_NE(EngineerPane().find("Vertex_Iteration_Num : 60\n"), std::string::npos);
}

TEST_F(ParameterFileTest, CancelChangesNothing)
{
  // Typing alone does not change the stored parameters: at the end the field still says 8 while
  // the stored radius is 3.0.
  dialog->ui.lineEdit_EngineerMode_Radius->setText("8");
  Load("");
  // An answerer deals with one dialog only, so saving needs its own. The braces in QString{}
  // matter: with parentheses this line would declare a function.
  FileDialogAnswerer cancel(QString{});
  QTest::mouseClick(dialog->ui.Btn_EngineerMode_Save_Denoising_Parameters, Qt::LeftButton);
  EXPECT_TRUE(cancel.answered);
  EXPECT_EQ(EngineerPane(), "");
  EXPECT_DOUBLE_EQ(dialog->CurrentDenoisingParameters().radius, 3.0);
  EXPECT_EQ(dialog->ui.lineEdit_EngineerMode_Radius->text(), "8");
}

TEST_F(ParameterFileTest, LoadingFromTheUserPageLogsInTheUserPane)
{
  const std::string path = folder / "p.txt";
  std::ofstream(path) << kDefaultFile;
  QTest::keyClick(dialog.get(), Qt::Key_E, Qt::ControlModifier);  // back to the user page
  Load(path, dialog->ui.Btn_UserMode_Load_Denoising_Parameters);
  EXPECT_NE(UserPane().find("Completed to Load De-Noising Parameters"), std::string::npos);
  // The log goes only to the pane of the page on which the load was started.
  EXPECT_EQ(EngineerPane(), "");
}

TEST_F(ParameterFileTest, CancellingTheFolderChooserEmptiesThePath)
{
  dialog->ui.lineEdit_EngineerMode_DicomFolderPath->setText("/somewhere");
  FileDialogAnswerer cancel(QString{});
  QTest::mouseClick(dialog->ui.Btn_EngineerMode_FolderBrowse, Qt::LeftButton);
  EXPECT_TRUE(cancel.answered);
  EXPECT_TRUE(dialog->ui.lineEdit_EngineerMode_DicomFolderPath->text().isEmpty());

  // The first answerer is still alive and already answered, so while this second chooser is open
  // it counts its timer ticks and would reject it after about five seconds. The new answerer
  // accepts well before that.
  FileDialogAnswerer choose(QString::fromStdString(folder.Path()));
  QTest::mouseClick(dialog->ui.Btn_EngineerMode_FolderBrowse, Qt::LeftButton);
  EXPECT_EQ(dialog->ui.lineEdit_EngineerMode_DicomFolderPath->text().toStdString(), folder.Path());
}

// The holds on the input (fidelity, displacement bound) and the quadric fit sit below every other section, which
// keep their places, show their defaults after Default, and reach the run as typed.
TEST_F(DialogTest, TheHoldsSitBelowTheOtherSectionsAndReachTheRun)
{
  // The stage only reports success, so no pipeline runs, but the request is recorded before it,
  // and that is what the end of the test reads.
  MakeDialog([] { return true; });
  CastrelForm &f = dialog->ui;
  TempFolder scan("denoise-holds");
  WriteTinySlices(scan.Path(), 0, 3);

  // The frames stack without gaps, each top being the previous top plus its height: 1024 + 58 =
  // 1082, 1082 + 70 = 1152, then steps of 38 to 1190 and 1228.
  EXPECT_EQ(f.frame_25->geometry(), QRect(0, 1024, 380, 58));
  EXPECT_EQ(f.frame_26->geometry(), QRect(0, 1082, 380, 70));
  EXPECT_EQ(f.frame_27->geometry(), QRect(0, 1152, 380, 38));
  EXPECT_EQ(f.frame_28->geometry(), QRect(0, 1190, 380, 38));
  EXPECT_EQ(f.frame_29->geometry(), QRect(0, 1228, 380, 38));
  EXPECT_EQ(f.scrollArea->geometry(), QRect(0, 40, 401, 435));
  // QRect::bottom() is top + height - 1, here 1228 + 38 - 1 = 1265, so the contents must be at
  // least 1266 high for the last frame to be reachable by scrolling.
  EXPECT_GE(f.scrollAreaWidgetContents->height(), f.frame_29->geometry().bottom() + 1);
  EXPECT_EQ(f.Btn_EngineerMode_OK->geometry(), QRect(130, 500, 120, 30));

  OpenEngineerPage(scan.Path(), 0, 3);
  f.lineEdit_EngineerMode_Fidelity->setText("7");
  QTest::mouseClick(f.Btn_EngineerMode_Set_Denoising_Parameters_to_Default, Qt::LeftButton);
  // The expected texts come from a default-constructed object, so a changed default needs no edit
  // here.
  const DenoisingParameters defaults;
  EXPECT_EQ(f.lineEdit_EngineerMode_Fidelity->text(), QString::number(defaults.fidelity, 'f', 2));
  EXPECT_EQ(f.lineEdit_EngineerMode_Displacement_Bound->text(), QString::number(defaults.displacementBound, 'f', 2));
  EXPECT_EQ(f.lineEdit_EngineerMode_Quadric_Fit->text(), QString::number(defaults.quadricFit, 'f', 2));

  f.lineEdit_EngineerMode_Fidelity->setText("0.25");
  f.lineEdit_EngineerMode_Displacement_Bound->setText("2.5");
  f.lineEdit_EngineerMode_Quadric_Fit->setText("0");
  ModalAnswerer answers({QMessageBox::Yes, QMessageBox::Yes});
  QTest::mouseClick(f.Btn_EngineerMode_OK, Qt::LeftButton);
  // The request may be read only once the stage has begun; waiting for the final box guarantees
  // that.
  ASSERT_TRUE(WaitFor([&] { return answers.texts.contains("Done!"); }));
  EXPECT_DOUBLE_EQ(LastRequest().Settings().denoising.fidelity, 0.25);
  EXPECT_DOUBLE_EQ(LastRequest().Settings().denoising.displacementBound, 2.5);
  EXPECT_DOUBLE_EQ(LastRequest().Settings().denoising.quadricFit, 0.0);
  // The box's text is recorded before the box is closed, so the run may not be over yet when the
  // wait above ends.
  ASSERT_TRUE(WaitFor([&] { return State() == Idle; }));
}
