// The dialog with real widgets: page flow, the OK handlers on real slice files, the run state machine and the
// log panes. Runs are carried by test stages of their own on the processing thread.
#include <filesystem>
#include <fstream>
#include <thread>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtCore/QLocale>
#include <QtGui/QValidator>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTextEdit>

#include "DialogTestSupport.h"
#include "SliceStaging.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

namespace
{
// Returns the names of the entries directly inside one folder. The order of directory_iterator is
// unspecified, so callers can compare whole lists only after the sort. A missing folder makes the
// iterator throw, so a check that the result is empty also demands that the folder exists.
std::vector<std::string> Names(const std::string &folder)
{
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Compares the user page with its reset values. Only the three object positions are passed in,
// because they are what differs between the kinds. The comparison is on text, so "0.9" would not
// match "0.90", and the message pane has to be empty as well.
void ExpectUserDefaults(const CastrelForm &f, const char *x, const char *y, const char *z)
{
  EXPECT_TRUE(f.radioBtn_UserMode_Full->isChecked());
  EXPECT_TRUE(f.lineEdit_UserMode_DicomFolderPath->text().isEmpty());
  EXPECT_EQ(f.lineEdit_UserMode_Dicom_Minimum->text(), "0");
  EXPECT_EQ(f.lineEdit_UserMode_Dicom_Maximum->text(), "1090");
  EXPECT_EQ(f.lineEdit_UserMode_Decimation->text(), "0.90");
  EXPECT_EQ(f.lineEdit_UserMode_ObjectPos1->text(), x);
  EXPECT_EQ(f.lineEdit_UserMode_ObjectPos2->text(), y);
  EXPECT_EQ(f.lineEdit_UserMode_ObjectPos3->text(), z);
  EXPECT_EQ(f.lineEdit_UserMode_ReMesh->text(), "10");
  EXPECT_TRUE(f.textEdit_UserMode_MessageBox->toPlainText().isEmpty());
}
} // namespace

TEST_F(DialogTest, PageFlowResetsEachPageFromTheKindsDefaults)
{
  MakeDialog([] { return true; });
  CastrelForm &f = dialog->ui;
  EXPECT_EQ(dialog->objectName(), "CastrelClass");
  EXPECT_EQ(dialog->windowTitle(), "Veltra");
  EXPECT_EQ(f.stackedWidget->currentWidget(), f.Page_Menu);
  SaveScreenshot(dialog.get(), "page-menu");

  // Ctrl+E and E on the menu change nothing.
  QTest::keyClick(dialog.get(), Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(f.stackedWidget->currentWidget(), f.Page_Menu);

  QTest::mouseClick(f.Btn_SelectionMode_Impression, Qt::LeftButton);
  EXPECT_EQ(f.stackedWidget->currentWidget(), f.Page_UserMode);
  EXPECT_EQ(dialog->windowTitle(), "Impression Mode");
  ExpectUserDefaults(f, "-50.00", "-50.00", "12.50");
  SaveScreenshot(dialog.get(), "page-user");

  // E without Control and Escape do nothing; the dialog stays open.
  f.lineEdit_UserMode_ReMesh->setText("77");
  QTest::keyClick(dialog.get(), Qt::Key_E);
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(f.stackedWidget->currentWidget(), f.Page_UserMode);
  // The 77 typed above is a marker: a reset caused by either key would have put "10" back.
  EXPECT_EQ(f.lineEdit_UserMode_ReMesh->text(), "77");

  // Ctrl+E there and back resets the user page; the title stays.
  QTest::keyClick(dialog.get(), Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(f.stackedWidget->currentWidget(), f.Page_EngineerMode);
  EXPECT_EQ(f.lineEdit_EngineerMode_AutoSegmentation->text(), "8");
  EXPECT_EQ(f.lineEdit_EngineerMode_Radius->text(), "3.00");
  EXPECT_EQ(f.lineEdit_EngineerMode_Smoothness->text(), "0.40");
  EXPECT_EQ(dialog->windowTitle(), "Impression Mode");
  SaveScreenshot(dialog.get(), "page-engineer");
  QTest::keyClick(dialog.get(), Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(f.stackedWidget->currentWidget(), f.Page_UserMode);
  // The marker 77 must be gone now, since the helper expects "10". This tells a real reset from a
  // mere change of the visible page.
  ExpectUserDefaults(f, "-50.00", "-50.00", "12.50");

  // Back with no run goes straight to the menu.
  QTest::mouseClick(f.Btn_UserMode_Back, Qt::LeftButton);
  EXPECT_EQ(f.stackedWidget->currentWidget(), f.Page_Menu);
  EXPECT_EQ(dialog->windowTitle(), "Veltra");
  // The mode is kept apart from the visible page and the title, so all three are checked on the
  // way back.
  EXPECT_EQ(dialog->PageModeValue(), Castrel::Menu);

  QTest::mouseClick(f.Btn_SelectionMode_Stone, Qt::LeftButton);
  EXPECT_EQ(dialog->windowTitle(), "Stone Mode");
  // Impression was chosen before, so these values also show that nothing of the earlier kind is
  // left in the position fields.
  ExpectUserDefaults(f, "-20.00", "-20.00", "0.00");
}

// Guide gives method 11 for both kinds, while Modeling returns to the kind's own number, 6 for
// stone and 8 for impression. Running both kinds on one dialog means that a 6 left over from the
// first pass would fail the second.
TEST_F(DialogTest, GuideAndModelingSetTheSegmentationMethodOfTheKind)
{
  MakeDialog([] { return true; });
  CastrelForm &f = dialog->ui;
  const struct
  {
    bool stone;
    const char *modeling;
  } cases[] = {{true, "6"}, {false, "8"}};
  for (const auto &c : cases)
  {
    QTest::mouseClick(c.stone ? f.Btn_SelectionMode_Stone : f.Btn_SelectionMode_Impression, Qt::LeftButton);
    // The engineer page is reached through the user page, because Ctrl+E does nothing on the menu.
    QTest::keyClick(dialog.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(f.lineEdit_EngineerMode_AutoSegmentation->text(), c.modeling);
    QTest::mouseClick(f.radioBtn_EngineerMode_Guide, Qt::LeftButton);
    EXPECT_EQ(f.lineEdit_EngineerMode_AutoSegmentation->text(), "11");
    QTest::mouseClick(f.radioBtn_EngineerMode_Modeling, Qt::LeftButton);
    EXPECT_EQ(f.lineEdit_EngineerMode_AutoSegmentation->text(), c.modeling);
    // Back returns to the menu, where the next pass needs the button of the other kind.
    QTest::mouseClick(f.Btn_EngineerMode_Back, Qt::LeftButton);
  }
}

TEST_F(DialogTest, DentureShowsComingSoonAndStaysOnTheMenu)
{
  MakeDialog([] { return true; });
  // The answerer has to exist before the click. A modal box keeps the click from returning, and
  // only the answerer's 20 ms timer can close it from within the box's own event loop. With no
  // answers listed it presses OK.
  ModalAnswerer answers;
  QTest::mouseClick(dialog->ui.Btn_SelectionMode_Denture, Qt::LeftButton);
  EXPECT_EQ(answers.texts, QStringList{"Comming Soon"});
  EXPECT_EQ(dialog->ui.stackedWidget->currentWidget(), dialog->ui.Page_Menu);
}

// Four digits is a minimum width, not a limit: 7 is padded to 0007, while 12345 keeps all its
// digits. The leading slash lets the result be appended directly to a folder path.
TEST(SliceStaging, SliceNamesHaveAtLeastFourDigits)
{
  EXPECT_EQ(SliceFileName(7), "/0007.dcm");
  EXPECT_EQ(SliceFileName(0), "/0000.dcm");
  EXPECT_EQ(SliceFileName(12345), "/12345.dcm");
}

TEST_F(DialogTest, OkRefusesAnEmptyFolderAndAnInvalidRange)
{
  MakeDialog([] { return true; });
  TempFolder scan("ok-checks");
  WriteTinySlices(scan.Path(), 0, 9);

  // No answerer is set up here, so the empty path has to be refused before any confirmation box. A
  // box at this point would wait for an answer that never comes.
  OpenUserPage("", 0, 9);
  QTest::mouseClick(dialog->ui.Btn_UserMode_OK, Qt::LeftButton);
  EXPECT_EQ(UserPane(), "Please enter dicom path\n");

  // The reversed range 5 to 3 still brings up the confirmation, so one Yes is needed before the
  // refusal shows in the pane. The inner scope destroys the answerer, and its timer with it,
  // before the next case.
  OpenUserPage(scan.Path(), 5, 3);
  {
    ModalAnswerer answers({QMessageBox::Yes});
    QTest::mouseClick(dialog->ui.Btn_UserMode_OK, Qt::LeftButton);
    EXPECT_EQ(answers.titles, QStringList{"Confirmation"});
    EXPECT_EQ(answers.texts, QStringList{"Is that correct [Arch Type : Full]?"});
  }
  // Exact equality also shows that reopening the page cleared the message of the previous case.
  EXPECT_EQ(UserPane(), "Wrong range : 5 ~ 3.\n Please Check.\n");
  EXPECT_EQ(State(), Idle);
  EXPECT_TRUE(dialog->ui.Btn_UserMode_OK->isEnabled());

  // A range without any slice file leaves no empty staging folder.
  OpenUserPage(scan.Path(), 50, 60);
  {
    ModalAnswerer answers({QMessageBox::Yes});
    QTest::mouseClick(dialog->ui.Btn_UserMode_OK, Qt::LeftButton);
  }
  // 50 to 60 is a well-ordered range, so it gets past the range check and fails only because the
  // slices written are numbered 0 to 9.
  EXPECT_EQ(UserPane(), "There is no dicom file.\n Please Check the directory\n");
  EXPECT_FALSE(fs::exists(scan / "temp"));
}

TEST_F(DialogTest, AnsweringNoStartsNothingAndLogsNothing)
{
  MakeDialog([] { return true; });
  TempFolder scan("ok-no");
  WriteTinySlices(scan.Path(), 0, 3);

  OpenUserPage(scan.Path(), 0, 3);
  dialog->ui.radioBtn_UserMode_Half->setChecked(true);
  {
    ModalAnswerer answers({QMessageBox::No});
    QTest::mouseClick(dialog->ui.Btn_UserMode_OK, Qt::LeftButton);
    EXPECT_EQ(answers.texts, QStringList{"Is that correct [Arch Type : Half]?"});
  }
  EXPECT_EQ(UserPane(), "");

  OpenEngineerPage(scan.Path(), 0, 3);
  dialog->ui.radioBtn_EngineerMode_Guide->setChecked(true);
  {
    // The engineer page asks two questions, and answers are used up in list order. Yes passes the
    // arch type and No stops at the purpose, so the handler is left as late as a refusal allows.
    ModalAnswerer answers({QMessageBox::Yes, QMessageBox::No});
    QTest::mouseClick(dialog->ui.Btn_EngineerMode_OK, Qt::LeftButton);
    EXPECT_EQ(answers.texts, (QStringList{"Is that correct [Arch Type : Full]?",
                                          "Is that correct [Modeling Purpose Type : Guide]?"}));
  }
  EXPECT_EQ(EngineerPane(), "");
  EXPECT_EQ(State(), Idle);
  EXPECT_TRUE(Names(scan / "temp").empty());  // the staging folder exists, nothing staged
  EXPECT_FALSE(fs::exists(scan / "Sequence"));
}

TEST_F(DialogTest, GoodRangeStagesExactlyThatRangeAndRunsOnce)
{
  // Both values are atomic because the stage writes them on the processing thread while the test
  // reads them on its own. The -1 would remain if the stage never ran.
  std::atomic<int> seenState{-1};
  std::atomic<int> runs{0};
  MakeDialog([&] {
    seenState = State();
    ++runs;
    dialog->AppendLog("stage ran");
    return true;
  });
  TempFolder scan("ok-good");
  WriteTinySlices(scan.Path(), 0, 9);
  // Copies left by an abandoned run, inside and outside the new range, with the run's list of them.
  fs::create_directory(scan / "temp");
  fs::copy_file(scan / "0003.dcm", scan / "temp/0003.dcm");
  fs::copy_file(scan / "0008.dcm", scan / "temp/0008.dcm");
  std::ofstream(scan / "temp/.castrel-staged") << "0003.dcm\n0008.dcm\n";

  OpenEngineerPage(scan.Path(), 2, 4);
  ModalAnswerer answers({QMessageBox::Yes, QMessageBox::Yes});
  QTest::mouseClick(dialog->ui.Btn_EngineerMode_OK, Qt::LeftButton);

  // Of the two leftovers, 0003 lies in the range 2 to 4 and stays, while 0008 is removed; 0002 and
  // 0004 are added. Nothing waits before this check, so staging must be complete when the click
  // returns. The list file comes first because '.' sorts before the digits.
  EXPECT_EQ(Names(scan / "temp"), (std::vector<std::string>{".castrel-staged", "0002.dcm", "0003.dcm", "0004.dcm"}));
  for (const char *folder : {"Sequence/1", "Sequence/1/0.STL_crop", "Sequence/1/1.Remesh", "Sequence/1/2.Denoising"})
    EXPECT_TRUE(fs::is_directory(scan / folder)) << folder;

  // The run: StartRequested, then VolumeRunning on the processing thread, then Finished -> Idle with one "Done!".
  ASSERT_TRUE(WaitFor([&] { return answers.texts.contains("Done!"); }));
  const RunRequest job = LastRequest();
  EXPECT_EQ(job.SequenceFolder(), scan.Path() + "/Sequence/1/");
  EXPECT_EQ(job.NormalStl(), scan.Path() + "/Sequence/1/AS_Algorithm_8_crop_deci_0.9_normal.stl");
  EXPECT_EQ(job.RemeshFolder(), scan.Path() + "/Sequence/1/1.Remesh");
  EXPECT_EQ(seenState, VolumeRunning);
  EXPECT_TRUE(dialog->ui.Btn_UserMode_OK->isEnabled());
  EXPECT_TRUE(dialog->ui.Btn_EngineerMode_OK->isEnabled());
  // The wait keeps the event loop running, so a second "Done!" box would still be raised, answered
  // and counted. At one check every 20 ms there are about twenty chances to catch it.
  QTest::qWait(400);
  EXPECT_EQ(answers.texts.count("Done!"), 1);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(State(), Idle);
  // The stage's line arrives from the processing thread after the start message, and AppendLog
  // supplies its newline. Equality also rules out any further output from the run.
  EXPECT_EQ(EngineerPane(), "Modeling Process Start\n\nstage ran\n");
}

TEST_F(DialogTest, OkButtonsAreDisabledDuringARunAndBackAsksFirst)
{
  // Holds the stage in its loop, so that the run stays in VolumeRunning for as long as the test
  // looks at it. The stage captures this local by reference, so the test must not return before
  // the run has ended.
  std::atomic<bool> release{false};
  MakeDialog([&] {
    while (!release)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
  });
  TempFolder scan("ok-back");
  WriteTinySlices(scan.Path(), 0, 2);
  OpenUserPage(scan.Path(), 0, 2);
  {
    ModalAnswerer answers({QMessageBox::Yes});
    QTest::mouseClick(dialog->ui.Btn_UserMode_OK, Qt::LeftButton);
  }
  ASSERT_TRUE(WaitFor([&] { return State() == VolumeRunning; }));
  // The run was started from the user page, yet the OK button of the other page is locked too, so
  // switching pages offers no way to start a second run.
  EXPECT_FALSE(dialog->ui.Btn_UserMode_OK->isEnabled());
  EXPECT_FALSE(dialog->ui.Btn_EngineerMode_OK->isEnabled());
  {
    ModalAnswerer answers({QMessageBox::No});
    QTest::mouseClick(dialog->ui.Btn_UserMode_Back, Qt::LeftButton);
    EXPECT_EQ(answers.titles, QStringList{"Confirmation"});
    EXPECT_EQ(answers.texts, QStringList{"Cannot back to menu during processing. Quit?"});
  }
  EXPECT_EQ(dialog->ui.stackedWidget->currentWidget(), dialog->ui.Page_UserMode);
  EXPECT_EQ(State(), VolumeRunning);

  // Created before the release, so that it is ready when the "Done!" box appears. The wait below
  // also keeps `release` alive until the stage has stopped reading it.
  ModalAnswerer done;
  release = true;
  ASSERT_TRUE(WaitFor([&] { return done.texts.contains("Done!"); }));
}

TEST_F(DialogTest, FailedRunEnablesOkAgainWithoutDone)
{
  // A stage that returns false stands for a failed run.
  MakeDialog([] { return false; });
  TempFolder scan("ok-failed");
  WriteTinySlices(scan.Path(), 0, 1);
  OpenUserPage(scan.Path(), 0, 1);
  ModalAnswerer answers({QMessageBox::Yes});
  QTest::mouseClick(dialog->ui.Btn_UserMode_OK, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return State() == Idle && dialog->ui.Btn_UserMode_OK->isEnabled(); }));
  // Idle is already reached here, so the extra time is for a late "Done!" box, which would
  // otherwise be missed.
  QTest::qWait(300);
  EXPECT_FALSE(answers.texts.contains("Done!"));
}

TEST_F(DialogTest, LogFromTheProcessingThreadKeepsOrderAndFollowsThePage)
{
  MakeDialog([] { return true; });
  CastrelForm &f = dialog->ui;

  // On the menu page a message is dropped.
  std::thread([&] { dialog->AppendLog("dropped"); }).join();
  // Runs the event loop, so that a message still queued for the dialog's thread would be delivered
  // before the panes are checked.
  QTest::qWait(50);
  EXPECT_TRUE(f.textEdit_UserMode_MessageBox->toPlainText().isEmpty());
  EXPECT_TRUE(f.textEdit_EngineerMode_MessageBox->toPlainText().isEmpty());

  QTest::mouseClick(f.Btn_SelectionMode_Stone, Qt::LeftButton);
  QTest::keyClick(dialog.get(), Qt::Key_E, Qt::ControlModifier);
  std::string expected;
  // The test's thread is blocked in join() while the 200 calls are made. AppendLog must therefore
  // return without waiting for that thread, or both would wait forever.
  std::thread([&] {
    for (int i = 0; i < 200; ++i)
      dialog->AppendLog("line " + std::to_string(i));
  }).join();
  for (int i = 0; i < 200; ++i)
    expected += "line " + std::to_string(i) + "\n";
  // Comparing the whole text catches lost, doubled and reordered lines, and also the earlier
  // "dropped" message should it turn up late.
  ASSERT_TRUE(WaitFor([&] { return EngineerPane() == expected; }, 5000)) << EngineerPane();
  EXPECT_TRUE(f.textEdit_UserMode_MessageBox->toPlainText().isEmpty());
  QScrollBar *bar = f.textEdit_EngineerMode_MessageBox->verticalScrollBar();
  // Without this, the next check would prove nothing: a text short enough to fit leaves both value
  // and maximum at 0.
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(DialogTest, FieldsTakeDecimalPointsWhateverTheLanguage)
{
  // On a machine set to German the fields must still take what the run reads: "2.5", never "2,5" (which the run
  // would read as 2).
  const QLocale before;
  // The default is German only while the dialog is built, because Qt widgets and validators pick
  // up the default locale when they are constructed. It is put back at once so that later tests do
  // not inherit it.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  MakeDialog([] { return true; });
  QLocale::setDefault(before);
  const struct
  {
    QLineEdit *field;
    const char *text;
    bool acceptable;
  } cases[] = {{dialog->ui.lineEdit_EngineerMode_Radius, "2.5", true},
               {dialog->ui.lineEdit_EngineerMode_Radius, "2,5", false},
               {dialog->ui.lineEdit_UserMode_Decimation, "0.75", true},
               {dialog->ui.lineEdit_UserMode_Decimation, "0,75", false},
               {dialog->ui.lineEdit_UserMode_ObjectPos1, "-12.5", true}};
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.text);
    QString text = QString::fromLatin1(c.text);
    int position = 0;
    // Comparing with Acceptable turns the validator's three states into a yes or no, so
    // Intermediate counts as a refusal just like Invalid. validate() takes the text and position
    // by non-const reference, hence the local variables.
    EXPECT_EQ(c.field->validator()->validate(text, position) == QValidator::Acceptable, c.acceptable);
  }
}
