#pragma once

#include <functional>

#include <QtWidgets/QDialog>

#include "CastrelForm.h"

class QLineEdit;
class QRadioButton;
class QTextEdit;
class QThread;
class QTimer;
class MyThreadWorker;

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

  // stage: what a started run executes on the processing thread; empty means the volume stage.
  explicit Castrel(QWidget *parent = nullptr, std::function<void()> stage = {});
  ~Castrel() override;

  CastrelForm ui;
  int PageModeValue() const { return this->pageMode; }
  int ScanKindValue() const { return this->scanKind; }

  // Writes one message to the pane of the active page (GUI thread only); dropped on the menu page.
  void WriteLog(const QString &message);

public slots:
  void TimerFunction();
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

  int pageMode = Menu;
  int scanKind = Impression;
  QThread *processingThread = nullptr;
  QTimer *workerTimer = nullptr;
  MyThreadWorker *worker = nullptr;
  QTimer *dialogTimer = nullptr;
};
