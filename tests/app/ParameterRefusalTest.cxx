// A value outside the range its step declares is refused before anything runs, with the same words, by each way
// a value reaches a run: the engineer page's OK, castrel-batch's options (status 2, nothing written), and a
// parameter file (loaded as it is, then refused at OK and by castrel-batch --denoise-params).
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTextEdit>

#include "DialogTestSupport.h"
#include "ParameterFile.h"
#include "ProgramRun.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

namespace
{
// castrel-batch with the arguments; its standard output is thrown away.
ProgramRun Batch(const std::vector<std::string> &arguments, const std::string &folder)
{
  return RunProgram(CASTREL_BATCH, arguments, folder, /*discardOutput=*/true);
}

// One refused value: how the engineer page and castrel-batch are given it, and the words both must show.
struct Refusal
{
  const char *what;
  QLineEdit *CastrelForm::*field;  // the engineer page's field
  const char *text;                // what it is given
  std::vector<std::string> options;
  const char *message;
  bool inParameterFile;            // a denoising parameter: also through the parameter file
  void (*set)(DenoisingParameters &);
};

const Refusal kRefusals[] = {
  {"last slice", &CastrelForm::lineEdit_EngineerMode_Dicom_Maximum, "100001", {"--last", "100001"},
   "The last slice 100001 is outside the range 0 to 100000.", false, nullptr},
  {"threshold method", &CastrelForm::lineEdit_EngineerMode_AutoSegmentation, "13", {"--method", "13"},
   "The threshold method 13 is outside the range 0 to 12.", false, nullptr},
  {"decimation", &CastrelForm::lineEdit_EngineerMode_Decimation, "1.5", {"--decimation", "1.5"},
   "The decimation 1.5 is outside the range 0 to 1.", false, nullptr},
  {"object position", &CastrelForm::lineEdit_EngineerMode_ObjectPos2, "20000", {"--position", "0", "20000", "0"},
   "The object position 20000 is outside the range -10000 to 10000.", false, nullptr},
  {"Re-Mesh value", &CastrelForm::lineEdit_EngineerMode_ReMesh, "100001", {"--remesh", "100001"},
   "The Re-Mesh value 100001 is outside the range 0 to 100000.", false, nullptr},
  {"radius", &CastrelForm::lineEdit_EngineerMode_Radius, "50", {"--radius", "50"},
   "The radius 50 is outside the range 0 to 10 for radius neighbourhoods.", true,
   [](DenoisingParameters &p) { p.radius = 50; }},
  {"sigma_s", &CastrelForm::lineEdit_EngineerMode_Sigma_s, "20000", {"--sigma-s", "20000"},
   "The sigma_s 20000 is outside the range -10000 to 10000.", true, [](DenoisingParameters &p) { p.sigmaS = 20000; }},
  {"sigma_r", &CastrelForm::lineEdit_EngineerMode_Sigma_r, "-20000", {"--sigma-r", "-20000"},
   "The sigma_r -20000 is outside the range -10000 to 10000.", true,
   [](DenoisingParameters &p) { p.sigmaR = -20000; }},
  {"smoothness", &CastrelForm::lineEdit_EngineerMode_Smoothness, "-1", {"--smoothness", "-1"},
   "The smoothness -1 is outside the range 0 to 10000.", true, [](DenoisingParameters &p) { p.smoothness = -1; }},
  {"normal iterations", &CastrelForm::lineEdit_EngineerMode_Normal_Iteration_num, "100001",
   {"--normal-iterations", "100001"}, "The number of normal iterations 100001 is outside the range 0 to 100000.",
   true, [](DenoisingParameters &p) { p.normalIterations = 100001; }},
  {"vertex iterations", &CastrelForm::lineEdit_EngineerMode_Vertical_Iteration_num, "-1",
   {"--vertex-iterations", "-1"}, "The number of vertex iterations -1 is outside the range 0 to 100000.", true,
   [](DenoisingParameters &p) { p.vertexIterations = -1; }},
};

class ParameterRefusal : public DialogTest
{
protected:
  void SetUp() override
  {
    DialogTest::SetUp();
    WriteTinySlices(this->scan.Path(), 0, 3);
    MakeDialog([this] {
      ++this->runs;
      return true;
    });
  }

  // The engineer page, fresh, with the scan's folder and range.
  void OpenEngineerPageAgain()
  {
    if (dialog->ui.stackedWidget->currentWidget() != dialog->ui.Page_Menu)
      QTest::mouseClick(dialog->ui.Btn_EngineerMode_Back, Qt::LeftButton);
    OpenEngineerPage(this->scan.Path(), 0, 3);
  }

  // Presses the engineer page's OK (answering both questions) and returns what the pane then shows.
  std::string PressOk()
  {
    ModalAnswerer answers({QMessageBox::Yes, QMessageBox::Yes});
    QTest::mouseClick(dialog->ui.Btn_EngineerMode_OK, Qt::LeftButton);
    QTest::qWait(50);
    return EngineerPane();
  }

  void ExpectNothingStarted()
  {
    EXPECT_EQ(this->runs, 0);
    EXPECT_EQ(State(), Idle);
    EXPECT_FALSE(fs::exists(this->scan / "Sequence"));
    EXPECT_TRUE(dialog->ui.Btn_EngineerMode_OK->isEnabled());
  }

  TempFolder scan{"refusal"};
  std::atomic<int> runs{0};
};
} // namespace

TEST_F(ParameterRefusal, EveryDeclaredLimitIsEnforcedAlikeByTheDialogTheBatchProgramAndTheParameterFile)
{
  for (const Refusal &r : kRefusals)
  {
    SCOPED_TRACE(r.what);
    // The engineer page: the field shows the value (the form's validators limit typing only), OK refuses it.
    OpenEngineerPageAgain();
    (dialog->ui.*r.field)->setText(r.text);
    EXPECT_NE(PressOk().find(r.message), std::string::npos) << EngineerPane();
    ExpectNothingStarted();

    // castrel-batch: status 2, the same words, nothing written.
    std::vector<std::string> arguments = r.options;
    arguments.push_back(this->scan.Path());
    const ProgramRun batch = Batch(arguments, this->scan.Path());
    EXPECT_EQ(batch.status, 2);
    EXPECT_EQ(batch.err, std::string("castrel-batch: ") + r.message + "\n");
    EXPECT_FALSE(fs::exists(this->scan / "Sequence"));
    EXPECT_FALSE(fs::exists(this->scan / "temp/0000.dcm"));

    if (!r.inParameterFile)
      continue;
    // A parameter file holding the value loads as it is and shows it; OK then refuses it, and so does
    // castrel-batch --denoise-params, before anything runs.
    DenoisingParameters p;
    r.set(p);
    const std::string file = this->scan / "parameters.txt";
    ASSERT_TRUE(SaveDenoisingParameters(file, p).Ok());
    DenoisingParameters loaded;
    std::string error;
    EXPECT_EQ(LoadDenoisingParameters(file, loaded, &error), static_cast<int>(DenoisingParameters::Fields().size()));
    EXPECT_EQ(loaded.Check(), r.message);

    OpenEngineerPageAgain();
    {
      FileDialogAnswerer answer(QString::fromStdString(file));
      QTest::mouseClick(dialog->ui.Btn_EngineerMode_Load_Denoising_Parameters, Qt::LeftButton);
      EXPECT_TRUE(answer.answered);
    }
    EXPECT_DOUBLE_EQ((dialog->ui.*r.field)->text().toDouble(), std::stod(r.text));
    EXPECT_NE(PressOk().find(r.message), std::string::npos) << EngineerPane();
    ExpectNothingStarted();
    const ProgramRun fromFile = Batch({"--denoise-params", file, this->scan.Path()}, this->scan.Path());
    EXPECT_EQ(fromFile.status, 2);
    EXPECT_EQ(fromFile.err, std::string("castrel-batch: ") + r.message + "\n");
    EXPECT_FALSE(fs::exists(this->scan / "Sequence"));
  }
}

TEST(ParameterDeclarations, EveryKindsDefaultsLieInTheirRanges)
{
  for (ScanKind kind : {ScanKind::Impression, ScanKind::Stone})
    for (bool guide : {false, true})
    {
      RunSettings s = RunSettings::ForKind(kind);
      s.guidePurpose = guide;
      s.segmentation.method = RunSettings::DefaultMethod(kind, guide);
      EXPECT_EQ(s.Check(), "");
    }
}
