#pragma once

#include <functional>
#include <memory>

#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include "CastrelForm.h"
#include "DenoisingParameters.h"
#include "MyThreadWorker.h"

class QLineEdit;
class QTimer;
class ResultView;
class QRadioButton;
class QTextEdit;
class QThread;

// The program's main window: the menu, user and engineer pages, their log panes, and the processing thread
// with its worker.
class Castrel : public QDialog
{
  Q_OBJECT
public:
  enum PageMode
  {
    Menu = 0,
    User = 1,
    Engineer = 2
  };
  enum ScanKind
  {
    Impression = 0,
    Stone = 1
  };

  // run: how a started run is carried out on the processing thread; empty means the whole pipeline with the
  // crop window.
  explicit Castrel(QWidget *parent = nullptr, MyThreadWorker::RunFunction run = {});
  ~Castrel() override;

  CastrelForm ui;
  int PageModeValue() const { return this->pageMode; }
  int ScanKindValue() const { return this->scanKind; }

  // Writes one message to the pane of the active page (GUI thread only); dropped on the menu page.
  void WriteLog(const QString &message);
  // The same from either thread: from the processing thread the message is delivered to the GUI thread and
  // written there, in call order.
  void AppendLog(const std::string &message);

  // The dialog's processing state (shared with its worker).
  SharedProcessingState &ProcessingStateOf() { return this->processingState; }

  // The window that shows the last run's surfaces (null or closed when it is not shown), and whether it opens by
  // itself after each run that wrote its surfaces (the user's choice, kept between sessions).
  ResultView *ResultViewOf() { return this->resultView.get(); }
  bool OpensResultAfterRun() const { return this->openResultAfterRun; }

  // The denoising parameters the next run uses (the engineer page's last OK, or the last loaded file).
  const DenoisingParameters &CurrentDenoisingParameters() const { return this->denoising; }

public slots:
  // The processing thread ended a run: Finished becomes Idle, the OK buttons come back, "Done!" if it succeeded.
  void OnRunEnded(bool succeeded);
  // Progress inside a long step: the pane's last line shows it and rewrites itself (an empty step removes it).
  void OnProgress(const QString &step, double fraction, const QString &detail);
  void OnBtnOK_EngineerMode();
  void OnBtnOK_UserMode();
  void OnBtnFolderBrowse_UserMode();
  void OnBtnFolderBrowse_EngineerMode();
  void OnBtnImpression();
  void OnBtnStone();
  void OnBtnDenture();
  void OnBtnBack();
  void OnRadioBtnModeling();
  void OnRadioBtnGuide();
  void OnBtnSetToDefault();
  void OnBtnSaveDenoisingParameters();
  void OnBtnLoadDenoisingParameters();
  // The last run's surfaces, to show them.
  void OnSurfacesWritten(const QString &prepared, const QString &remeshed, const QString &denoised);
  // Reads the last run's surfaces off the GUI thread and then opens the result view on them (Ctrl+R does so too).
  void ShowResult();

protected:
  void keyPressEvent(QKeyEvent *event) override;

private:
  // The controls that the user and the engineer page share.
  struct PageFields
  {
    QTextEdit *log;
    QRadioButton *full;
    QLineEdit *path, *minimum, *maximum, *decimation;
    QLineEdit *position[3];
    QLineEdit *remesh;
  };
  PageFields FieldsOf(int mode);
  void EnterUserPage(int kind, const QString &title);
  void SetUpPage(int mode, int kind);
  void OnBtnOK(bool engineerPage);
  void ShowWideMessage(const QString &text);
  bool AskYesNo(const QString &question);
  // The engineer page's control of a denoising parameter: a line edit, or a pair of radio buttons for 1 and 0.
  struct DenoisingControl
  {
    QLineEdit *field = nullptr;
    QRadioButton *one = nullptr, *zero = nullptr;
  };
  DenoisingControl ControlOf(const ParameterField<DenoisingParameters> &parameter);
  // Shows the parameters in the engineer page's controls, reals with `decimals` decimals.
  void ShowDenoisingParameters(const DenoisingParameters &parameters, int decimals);
  DenoisingParameters EngineerDenoisingFields();
  void RemoveProgressLine();
  void CloseResultView();

  SharedProcessingState processingState;
  int pageMode = Menu;
  int scanKind = Impression;
  QThread *processingThread = nullptr;
  MyThreadWorker *worker = nullptr;
  // What the user page's runs use: the threshold method and purpose of the engineer page's last OK, and the
  // current denoising parameters.
  int lastMethod = RunSettings().segmentation.method;
  bool lastGuidePurpose = false;
  DenoisingParameters denoising;
  bool progressShown = false;  // the pane's last line is a progress line
  // The result view, the timer that hands it its events, the last run's surfaces, and a count of the loads
  // started: a load that ends after a newer one started (or a new run) is dropped.
  std::unique_ptr<ResultView> resultView;
  QTimer *resultViewTimer = nullptr;
  QStringList lastSurfaces;
  int resultLoads = 0;
  bool openResultAfterRun = true;
};
