/*
 * Drives the scan dialog: a menu leads to a user page, Ctrl+E switches to an engineer page and
 * back, and OK on either turns the fields into a request for a worker on its own thread. The
 * worker answers with queued signals, so log lines, progress, surface paths and the end of a run
 * are all handled on the GUI thread. The processing state must be Idle before the menu or the
 * result view can be reached, and OnRunEnded brings it back there. The surfaces of the last run
 * are read in the background and shown in a separate view, which closes before the next run
 * starts.
 */
#include "Castrel.h"

#include <cstdio>
#include <cstdlib>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFutureWatcher>
#include <QtCore/QLocale>
#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QDoubleValidator>
#include <QtGui/QIntValidator>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTextEdit>

#include "CropSources.h"
#include "MyThreadWorker.h"
#include "ParameterFile.h"
#include "RunPipeline.h"
#include "ResultView.h"
#include "RunStarter.h"
#include "SurfacePictures.h"

namespace
{
// Every kind other than Stone counts as an impression.
ScanKind KindOf(int scanKind)
{
  return scanKind == Castrel::Stone ? ScanKind::Stone : ScanKind::Impression;
}

QString Int(int value)
{
  return QString::asprintf("%d", value);
}

// Two decimals are all the field holds, and OK reads the field back: a default of 0.456 would be
// shown, and run, as 0.46.
QString Real(double value)
{
  return QString::asprintf("%.2lf", value);
}

// Text that is no whole number, an empty field included, gives 0 without a message; the checks on
// the request come later, in PrepareRun.
int ParseInt(const QLineEdit *field)
{
  return field->text().toInt(nullptr, 10);
}

double ParseReal(const QLineEdit *field)
{
  return field->text().toDouble();
}

// The user's own settings of the program (kept in the user's configuration folder).
QSettings UserSettings()
{
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Castrel"), QStringLiteral("castrel"));
}
const QString kOpenResultAfterRun = QStringLiteral("resultView/openAfterRun");

// What a load of the result surfaces ends with.
struct LoadedSurfaces
{
  ShownSurfaces surfaces;
  StepResult result = StepResult::Success();
};
} // namespace

// Without a run function of the caller's, a run is the pipeline with a crop window for choosing
// the region. The function is called through the worker, so it works on the processing thread and
// must not touch the dialog's widgets.
Castrel::Castrel(QWidget *parent, MyThreadWorker::RunFunction run) : QDialog(parent)
{
  // The form.
  this->ui.setupUi(this);

  // The processing thread with its worker. A run is handed to it as a queued call; its end comes back as a
  // queued signal.
  if (!run)
    run = [](const RunRequest &request, RunObserver &observer) {
      CropWindowSource cropWindow;
      return RunPipeline(request, cropWindow, observer);
    };
  // The thread is a child of the dialog, but the worker gets no parent, because Qt does not move
  // an object with a parent to another thread. The worker is instead deleted when the thread
  // finishes.
  this->processingThread = new QThread(this);
  this->worker = new MyThreadWorker(std::move(run), this->processingState);
  connect(this->processingThread, &QThread::finished, this->worker, &QObject::deleteLater);
  connect(this->worker, &MyThreadWorker::RunEnded, this, &Castrel::OnRunEnded, Qt::QueuedConnection);
  connect(this->worker, &MyThreadWorker::Progress, this, &Castrel::OnProgress, Qt::QueuedConnection);
  // The run's pane lines reach the active pane on the GUI thread, in the order the run wrote them.
  connect(this->worker, &MyThreadWorker::PaneLine, this, &Castrel::WriteLog, Qt::QueuedConnection);
  connect(this->worker, &MyThreadWorker::SurfacesWritten, this, &Castrel::OnSurfacesWritten, Qt::QueuedConnection);
  // From here on, calls queued to the worker run on the processing thread, one after another.
  this->worker->moveToThread(this->processingThread);
  this->processingThread->start(QThread::InheritPriority);


  // Buttons.
  CastrelForm &f = this->ui;
  connect(f.Btn_UserMode_OK, &QPushButton::clicked, this, &Castrel::OnBtnOK_UserMode);
  connect(f.Btn_EngineerMode_OK, &QPushButton::clicked, this, &Castrel::OnBtnOK_EngineerMode);
  connect(f.Btn_UserMode_FolderBrowse, &QPushButton::clicked, this, &Castrel::OnBtnFolderBrowse_UserMode);
  connect(f.Btn_EngineerMode_FolderBrowse, &QPushButton::clicked, this, &Castrel::OnBtnFolderBrowse_EngineerMode);
  connect(f.Btn_UserMode_Back, &QPushButton::clicked, this, &Castrel::OnBtnBack);
  connect(f.Btn_EngineerMode_Back, &QPushButton::clicked, this, &Castrel::OnBtnBack);
  connect(f.Btn_SelectionMode_Impression, &QPushButton::clicked, this, &Castrel::OnBtnImpression);
  connect(f.Btn_SelectionMode_Stone, &QPushButton::clicked, this, &Castrel::OnBtnStone);
  connect(f.Btn_SelectionMode_Denture, &QPushButton::clicked, this, &Castrel::OnBtnDenture);
  connect(f.radioBtn_EngineerMode_Modeling, &QRadioButton::clicked, this, &Castrel::OnRadioBtnModeling);
  connect(f.radioBtn_EngineerMode_Guide, &QRadioButton::clicked, this, &Castrel::OnRadioBtnGuide);
  connect(f.Btn_EngineerMode_Set_Denoising_Parameters_to_Default, &QPushButton::clicked, this,
          &Castrel::OnBtnSetToDefault);
  connect(f.Btn_EngineerMode_Save_Denoising_Parameters, &QPushButton::clicked, this,
          &Castrel::OnBtnSaveDenoisingParameters);
  connect(f.Btn_EngineerMode_Load_Denoising_Parameters, &QPushButton::clicked, this,
          &Castrel::OnBtnLoadDenoisingParameters);
  connect(f.Btn_UserMode_Load_Denoising_Parameters, &QPushButton::clicked, this,
          &Castrel::OnBtnLoadDenoisingParameters);

  // The form's validators, owned by the dialog: they limit what can be typed into a field, as the form has always
  // done; the run checks every value at OK against the range its step declares (which is narrower for the method
  // and the radius) and says which value is out of range. Every numeric field hints digits-only input. They read
  // and write numbers in the "C" format, as the run reads them, whatever the system's locale.
  auto integer = [this](QLineEdit *field, int low, int high) {
    auto *validator = new QIntValidator(low, high, this);
    validator->setLocale(QLocale::c());
    field->setValidator(validator);
    field->setInputMethodHints(Qt::ImhDigitsOnly);
  };
  auto real = [this](QLineEdit *field, double low, double high) {
    auto *validator = new QDoubleValidator(low, high, 5, this);
    validator->setLocale(QLocale::c());
    field->setValidator(validator);
    field->setInputMethodHints(Qt::ImhDigitsOnly);
  };
  for (QLineEdit *field : {f.lineEdit_UserMode_Dicom_Minimum, f.lineEdit_UserMode_Dicom_Maximum,
                           f.lineEdit_UserMode_ReMesh, f.lineEdit_EngineerMode_Dicom_Minimum,
                           f.lineEdit_EngineerMode_Dicom_Maximum, f.lineEdit_EngineerMode_ReMesh,
                           f.lineEdit_EngineerMode_Normal_Iteration_num,
                           f.lineEdit_EngineerMode_Vertical_Iteration_num})
    integer(field, 0, 100000);
  integer(f.lineEdit_EngineerMode_AutoSegmentation, 0, 10000);
  for (QLineEdit *field : {f.lineEdit_UserMode_ObjectPos1, f.lineEdit_UserMode_ObjectPos2,
                           f.lineEdit_UserMode_ObjectPos3, f.lineEdit_EngineerMode_ObjectPos1,
                           f.lineEdit_EngineerMode_ObjectPos2, f.lineEdit_EngineerMode_ObjectPos3})
    real(field, -10000.0, 10000.0);
  real(f.lineEdit_UserMode_Decimation, 0.0, 1.0);
  real(f.lineEdit_EngineerMode_Decimation, 0.0, 1.0);
  real(f.lineEdit_EngineerMode_Radius, 0.0, 10000.0);
  real(f.lineEdit_EngineerMode_Smoothness, 0.0, 10000.0);
  real(f.lineEdit_EngineerMode_Sigma_s, -10000.0, 10000.0);
  real(f.lineEdit_EngineerMode_Sigma_r, -10000.0, 10000.0);
  real(f.lineEdit_EngineerMode_Fidelity, 0.0, 10000.0);
  real(f.lineEdit_EngineerMode_Displacement_Bound, 0.0, 10000.0);
  real(f.lineEdit_EngineerMode_Quadric_Fit, 0.0, 10000.0);

  // The result view gets its window's events from a timer while it is open.
  this->resultViewTimer = new QTimer(this);
  this->resultViewTimer->setInterval(20);
  // The view is looked at again after its events, since one of them may have closed it; the timer
  // then stops itself, and ShowResult starts it at the next opening.
  connect(this->resultViewTimer, &QTimer::timeout, this, [this] {
    if (this->resultView)
      this->resultView->ProcessEvents();
    if (!this->resultView || !this->resultView->IsOpen())
      this->resultViewTimer->stop();
  });
  // True for a user who has never changed the choice in the result view.
  this->openResultAfterRun = UserSettings().value(kOpenResultAfterRun, true).toBool();

  // Title, parameters at their program-start values, the menu page.
  this->setWindowTitle(QStringLiteral("Veltra"));
  this->denoising = DenoisingParameters();
  f.stackedWidget->setCurrentWidget(f.Page_Menu);
  this->pageMode = Menu;
  this->scanKind = Impression;
}

// With no run going, the thread's event loop is told to end and is waited for: the thread object
// is a child of the dialog, and a QThread must not be destroyed while it runs.
Castrel::~Castrel()
{
  if (this->processingState.Get() != Idle)
  {
    // A run is still going: the process ends at once, as after quitting from Back.
    std::_Exit(0);
  }
  this->CloseResultView();
  this->processingThread->quit();
  this->processingThread->wait();
}

// Writes to the pane of the current page; on the menu there is none and the message is dropped.
// The progress line goes first, or the message would be put on its end, and the cursor is moved
// because the user may have clicked elsewhere in the text.
void Castrel::WriteLog(const QString &message)
{
  QTextEdit *pane = nullptr;
  if (this->pageMode == User)
    pane = this->ui.textEdit_UserMode_MessageBox;
  else if (this->pageMode == Engineer)
    pane = this->ui.textEdit_EngineerMode_MessageBox;
  if (!pane)
    return;
  this->RemoveProgressLine();
  pane->moveCursor(QTextCursor::End);
  pane->insertPlainText(message);
  pane->insertPlainText(QStringLiteral("\n"));
  pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
}

// Can be called from any thread. On the GUI thread the line is written at once; from another it is
// queued, with the text copied into the call, since widgets may be used on the GUI thread only.
void Castrel::AppendLog(const std::string &message)
{
  const QString text = QString::fromStdString(message);
  if (QThread::currentThread() == this->thread())
    this->WriteLog(text);
  else
    QMetaObject::invokeMethod(this, [this, text] { this->WriteLog(text); }, Qt::QueuedConnection);
}

void Castrel::ShowWideMessage(const QString &text)
{
  QMessageBox box(this);
  box.setText(text);
  // Widen the box with a spacer row below its contents.
  auto *spacer = new QSpacerItem(300, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
  auto *grid = qobject_cast<QGridLayout *>(box.layout());
  // rowCount() is the first row below the contents, and the spacer spans all columns, so its 300
  // pixels widen the box as a whole. The layout owns the spacer once it is added; without a grid
  // layout it has to be deleted here.
  if (grid)
    grid->addItem(spacer, grid->rowCount(), 0, 1, grid->columnCount());
  else
    delete spacer;
  box.exec();
}

bool Castrel::AskYesNo(const QString &question)
{
  return QMessageBox::question(this, QStringLiteral("Confirmation"), question, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

// Only the step from Finished to Idle lets the end of a run through, so a signal that finds
// another state changes nothing. The state is Idle before ShowResult is called, which refuses to
// load otherwise.
void Castrel::OnRunEnded(bool succeeded)
{
  if (!this->processingState.Transit(Finished, Idle))
    return;
  this->RemoveProgressLine();
  this->ui.Btn_EngineerMode_OK->setEnabled(true);
  this->ui.Btn_UserMode_OK->setEnabled(true);
  // A run that failed has said why in the log; it is not reported as done. The result view opens beside the
  // Done! box once its surfaces are read; the run has ended by then.
  if (!succeeded)
    return;
  // ShowResult only starts the load. The message box below runs an event loop of its own, which
  // delivers the end of the load while the box is still open.
  if (this->openResultAfterRun && !this->lastSurfaces.isEmpty())
    this->ShowResult();
  this->ShowWideMessage(QStringLiteral("Done!"));
}

// Keeps the paths in the order ShowResult reads them: prepared, remeshed, denoised. OK empties the
// list when a new run starts, so Ctrl+R cannot show the surfaces of the run before.
void Castrel::OnSurfacesWritten(const QString &prepared, const QString &remeshed, const QString &denoised)
{
  this->lastSurfaces = QStringList{prepared, remeshed, denoised};
}

// Reads the three surfaces on a pool thread and opens the view back on the GUI thread, so the
// dialog stays usable meanwhile. Does nothing during a run or without the three paths of a last
// one.
void Castrel::ShowResult()
{
  if (this->lastSurfaces.size() != 3 || this->processingState.Get() != Idle)
    return;
  // Each load keeps its own number. If Ctrl+R is pressed while load 1 is going, the counter
  // becomes 2; when load 1 ends, 1 is not 2 and its surfaces are dropped, so only the newest load
  // opens the view.
  const int load = ++this->resultLoads;
  const std::string prepared = this->lastSurfaces[0].toStdString(), remeshed = this->lastSurfaces[1].toStdString(),
                    denoised = this->lastSurfaces[2].toStdString();
  auto *watcher = new QFutureWatcher<LoadedSurfaces>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, load] {
    const LoadedSurfaces loaded = watcher->result();
    watcher->deleteLater();
    // A newer load, or a run, started meanwhile: this one is out of date.
    if (load != this->resultLoads || this->processingState.Get() != Idle)
      return;
    if (!loaded.result)
    {
      this->AppendLog("The result view cannot show the surfaces: " + loaded.result.failure);
      return;
    }
    // The view is made at the first load that succeeds and used again afterwards. Its callback
    // keeps the choice for this session and writes it to the user's settings.
    if (!this->resultView)
    {
      this->resultView = std::make_unique<ResultView>();
      this->resultView->SetOpenAfterRunChanged([this](bool on) {
        this->openResultAfterRun = on;
        UserSettings().setValue(kOpenResultAfterRun, on);
      });
    }
    const StepResult opened = this->resultView->Open(loaded.surfaces, this->openResultAfterRun);
    if (!opened)
    {
      this->AppendLog("The result view cannot open: " + opened.failure);
      return;
    }
    this->resultViewTimer->start();
  });
  // The paths are captured by value, because the dialog's list may be cleared or replaced while
  // the files are read.
  watcher->setFuture(QtConcurrent::run([prepared, remeshed, denoised] {
    LoadedSurfaces loaded;
    loaded.result = LoadShownSurfaces(prepared, remeshed, denoised, &loaded.surfaces);
    return loaded;
  }));
}

void Castrel::CloseResultView()
{
  ++this->resultLoads;  // a load still going is dropped when it ends
  if (this->resultView)
    this->resultView->Close();
  this->resultViewTimer->stop();
}

// Shows one progress line at the end of the pane and replaces it at each call. An empty step only
// takes the line away, and on the menu nothing is shown.
void Castrel::OnProgress(const QString &step, double fraction, const QString &detail)
{
  QTextEdit *pane = this->pageMode == Engineer ? this->ui.textEdit_EngineerMode_MessageBox
                                                : this->ui.textEdit_UserMode_MessageBox;
  if (this->pageMode == Menu)
    return;
  this->RemoveProgressLine();
  if (step.isEmpty())
    return;
  QString line = QStringLiteral("... ") + step;
  // A negative fraction leaves the percentage out; others are rounded, so 0.426 is shown as 43 %.
  if (fraction >= 0.0)
    line += QString::asprintf(" %3d %%", static_cast<int>(fraction * 100.0 + 0.5));
  if (!detail.isEmpty())
    line += QStringLiteral(" ") + detail;
  pane->moveCursor(QTextCursor::End);
  pane->insertPlainText(line);
  pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
  this->progressShown = true;
}

// Takes the progress line off again, if one is shown. Both panes are searched because Ctrl+E may
// have changed the page since the line was written.
void Castrel::RemoveProgressLine()
{
  if (!this->progressShown)
    return;
  this->progressShown = false;
  for (QTextEdit *pane : {this->ui.textEdit_UserMode_MessageBox, this->ui.textEdit_EngineerMode_MessageBox})
  {
    QTextCursor cursor = pane->textCursor();
    // Selects the last line of the pane from its end back to its start. It is removed only if it
    // begins with the "... " that OnProgress writes, so an ordinary log line stays; the two places
    // have to use the same mark.
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    if (cursor.selectedText().startsWith(QStringLiteral("... ")))
      cursor.removeSelectedText();
  }
}

void Castrel::OnBtnImpression()
{
  this->EnterUserPage(Impression, QStringLiteral("Impression Mode"));
}

void Castrel::OnBtnStone()
{
  this->EnterUserPage(Stone, QStringLiteral("Stone Mode"));
}

// The kind is set before the page is filled, since the defaults depend on it. Entering the page
// always resets its fields and log.
void Castrel::EnterUserPage(int kind, const QString &title)
{
  this->scanKind = kind;
  this->pageMode = User;
  this->ui.stackedWidget->setCurrentWidget(this->ui.Page_UserMode);
  this->SetUpPage(User, this->scanKind);
  this->setWindowTitle(title);
}

void Castrel::OnBtnDenture()
{
  this->ShowWideMessage(QStringLiteral("Comming Soon"));
}

// During a run the menu is out of reach: the user either stays or ends the whole process. _Exit
// runs no destructors, so the running thread is not waited for.
void Castrel::OnBtnBack()
{
  if (this->processingState.Get() != Idle)
  {
    if (this->AskYesNo(QStringLiteral("Cannot back to menu during processing. Quit?")))
      std::_Exit(0);
    return;
  }
  this->ui.stackedWidget->setCurrentWidget(this->ui.Page_Menu);
  this->pageMode = Menu;
  this->setWindowTitle(QStringLiteral("Veltra"));
}

void Castrel::keyPressEvent(QKeyEvent *event)
{
  // Every other key, Escape included, is swallowed so that it never closes the dialog. Ctrl+R shows the last
  // run's surfaces again.
  if (event->key() == Qt::Key_R && (event->modifiers() & Qt::ControlModifier))
  {
    this->ShowResult();
    return;
  }
  // On the menu Ctrl+E does nothing. Between the other two pages it keeps the scan kind but not
  // what was typed: SetUpPage fills the page being entered with defaults.
  if (event->key() != Qt::Key_E || !(event->modifiers() & Qt::ControlModifier))
    return;
  if (this->pageMode == User)
  {
    this->pageMode = Engineer;
    this->SetUpPage(Engineer, this->scanKind);
    this->ui.stackedWidget->setCurrentWidget(this->ui.Page_EngineerMode);
  }
  else if (this->pageMode == Engineer)
  {
    this->pageMode = User;
    this->SetUpPage(User, this->scanKind);
    this->ui.stackedWidget->setCurrentWidget(this->ui.Page_UserMode);
  }
}

// Gives both pages the same shape, so that SetUpPage and OnBtnOK need no code of their own for the
// shared fields. The two lists have to follow the order of PageFields' members; two line edits
// swapped here would still compile.
Castrel::PageFields Castrel::FieldsOf(int mode)
{
  CastrelForm &f = this->ui;
  if (mode == Engineer)
    return {f.textEdit_EngineerMode_MessageBox, f.radioBtn_EngineerMode_Full, f.lineEdit_EngineerMode_DicomFolderPath,
            f.lineEdit_EngineerMode_Dicom_Minimum, f.lineEdit_EngineerMode_Dicom_Maximum,
            f.lineEdit_EngineerMode_Decimation,
            {f.lineEdit_EngineerMode_ObjectPos1, f.lineEdit_EngineerMode_ObjectPos2, f.lineEdit_EngineerMode_ObjectPos3},
            f.lineEdit_EngineerMode_ReMesh};
  return {f.textEdit_UserMode_MessageBox, f.radioBtn_UserMode_Full, f.lineEdit_UserMode_DicomFolderPath,
          f.lineEdit_UserMode_Dicom_Minimum, f.lineEdit_UserMode_Dicom_Maximum, f.lineEdit_UserMode_Decimation,
          {f.lineEdit_UserMode_ObjectPos1, f.lineEdit_UserMode_ObjectPos2, f.lineEdit_UserMode_ObjectPos3},
          f.lineEdit_UserMode_ReMesh};
}

void Castrel::SetUpPage(int mode, int kind)
{
  if (mode != User && mode != Engineer)
    return;
  // Steps shared by both settings pages, from a run's defaults for the kind.
  const RunSettings defaults = RunSettings::ForKind(KindOf(kind));
  const PageFields page = this->FieldsOf(mode);
  page.log->clear();
  page.full->setChecked(true);
  page.path->clear();
  page.minimum->setText(Int(defaults.firstSlice));
  page.maximum->setText(Int(defaults.lastSlice));
  page.decimation->setText(Real(defaults.surface.decimation));
  for (int i = 0; i < 3; ++i)
    page.position[i]->setText(Real(defaults.surface.objectPosition[i]));
  page.remesh->setText(Int(defaults.remesh.subsamplingThreshold));
  // The user page has none of the controls below.
  if (mode != Engineer)
    return;

  // The engineer page's own controls.
  CastrelForm &f = this->ui;
  f.lineEdit_EngineerMode_AutoSegmentation->setText(Int(defaults.segmentation.method));
  // setChecked does not emit clicked, so OnRadioBtnModeling is not called here and the method set
  // above stands.
  f.radioBtn_EngineerMode_Modeling->setChecked(true);
  (defaults.segmentation.placement == SurfacePlacement::Subvoxel ? f.radioBtn_EngineerMode_Surface_Subvoxel
                                                           : f.radioBtn_EngineerMode_Surface_Binary)
    ->setChecked(true);
  this->OnBtnSetToDefault();
}

// A click puts the default method for the scan kind and the purpose into the field, replacing a
// number typed there; it can be changed again before OK. The last argument says whether the
// purpose is a guide.
void Castrel::OnRadioBtnModeling()
{
  this->ui.lineEdit_EngineerMode_AutoSegmentation->setText(
    Int(RunSettings::DefaultMethod(KindOf(this->scanKind), false)));
}

void Castrel::OnRadioBtnGuide()
{
  this->ui.lineEdit_EngineerMode_AutoSegmentation->setText(
    Int(RunSettings::DefaultMethod(KindOf(this->scanKind), true)));
}

// A cancelled dialog returns an empty path, which empties the field.
void Castrel::OnBtnFolderBrowse_UserMode()
{
  this->ui.lineEdit_UserMode_DicomFolderPath->setText(
    QFileDialog::getExistingDirectory(this, QStringLiteral("title"), QString(), QFileDialog::ShowDirsOnly));
}

void Castrel::OnBtnFolderBrowse_EngineerMode()
{
  this->ui.lineEdit_EngineerMode_DicomFolderPath->setText(
    QFileDialog::getExistingDirectory(this, QStringLiteral("title"), QString(), QFileDialog::ShowDirsOnly));
}

void Castrel::OnBtnOK_UserMode()
{
  this->OnBtnOK(false);
}

void Castrel::OnBtnOK_EngineerMode()
{
  this->OnBtnOK(true);
}

// Turns the page into settings, has PrepareRun check them and ask its questions, and hands the
// finished request to the worker. It returns as soon as the run is queued; OnRunEnded does the
// rest.
void Castrel::OnBtnOK(bool engineerPage)
{
  CastrelForm &f = this->ui;
  if (!engineerPage)
    f.textEdit_UserMode_MessageBox->clear();

  // The run's settings from the page; what the page does not show comes from the engineer page's last OK.
  const PageFields fields = this->FieldsOf(engineerPage ? Engineer : User);
  RunSettings settings;
  settings.kind = KindOf(this->scanKind);
  settings.dicomFolder = fields.path->text().toStdString();
  settings.archFull = fields.full->isChecked();
  settings.firstSlice = ParseInt(fields.minimum);
  settings.lastSlice = ParseInt(fields.maximum);
  settings.surface.decimation = ParseReal(fields.decimation);
  for (int i = 0; i < 3; ++i)
    settings.surface.objectPosition[i] = ParseReal(fields.position[i]);
  settings.remesh.subsamplingThreshold = ParseInt(fields.remesh);
  // On the user page these three stay as they are here; on the engineer page its own fields
  // replace them below.
  settings.segmentation.method = this->lastMethod;
  settings.guidePurpose = this->lastGuidePurpose;
  settings.denoising = this->denoising;
  if (engineerPage)
  {
    settings.segmentation.method = ParseInt(f.lineEdit_EngineerMode_AutoSegmentation);
    settings.guidePurpose = f.radioBtn_EngineerMode_Guide->isChecked();
    settings.denoising = this->EngineerDenoisingFields();
    settings.segmentation.placement = f.radioBtn_EngineerMode_Surface_Subvoxel->isChecked()
                                        ? SurfacePlacement::Subvoxel
                                        : SurfacePlacement::Binary;
  }

  RunRequest request;
  // The questions are asked and the messages written on this thread, through the two callbacks,
  // before anything is queued. The request is used only when the result is Ready.
  const RunPreparation result = PrepareRun(
    settings, engineerPage,
    [this](const std::string &question) { return this->AskYesNo(QString::fromStdString(question)); },
    [this](const std::string &message) { this->AppendLog(message); }, request);
  // A missing folder or a declined question leaves the remembered engineer choices as they were.
  if (result == RunPreparation::MissingFolder || result == RunPreparation::Declined)
    return;
  // Past the questions, the engineer page's choices stay for later runs, even when a check stops this one.
  if (engineerPage)
  {
    this->lastMethod = settings.segmentation.method;
    this->lastGuidePurpose = settings.guidePurpose;
    this->denoising = settings.denoising;
  }
  if (result != RunPreparation::Ready)
    return;
  // The crop window's loop would take the result view's events too: the view of the last run closes.
  this->CloseResultView();
  this->lastSurfaces.clear();
  // Both OK buttons stay off until OnRunEnded, because Ctrl+E can still change the page during a
  // run.
  f.Btn_EngineerMode_OK->setEnabled(false);
  f.Btn_UserMode_OK->setEnabled(false);
  f.textEdit_EngineerMode_MessageBox->clear();
  LaunchRun(this->processingState, [this](const std::string &message) { this->AppendLog(message); });
  MyThreadWorker *worker = this->worker;
  // The request is captured by value: the local one is gone when this method returns, which can be
  // before the worker starts.
  QMetaObject::invokeMethod(worker, [worker, request] { worker->Run(request); }, Qt::QueuedConnection);
}

// Finds the control of a parameter by its place in DenoisingParameters::Fields(). The place comes
// from the address, so the argument must be the element itself and not a copy; the loops below
// therefore go by reference. The third parameter is at index 2 and gets the central face buttons.
// A new parameter needs its row here at the same place.
Castrel::DenoisingControl Castrel::ControlOf(const ParameterField<DenoisingParameters> &parameter)
{
  // The engineer page's controls, in the order the parameters are declared (and the file holds them).
  CastrelForm &f = this->ui;
  const DenoisingControl controls[] = {
    {nullptr, f.radioBtn_EngineerMode_Denoise_Global, f.radioBtn_EngineerMode_Denoise_Local},
    {nullptr, f.radioBtn_EngineerMode_LocalScheme_Topological, f.radioBtn_EngineerMode_LocalScheme_Geometical},
    {nullptr, f.radioBtn_EngineerMode_CentralFace_On, f.radioBtn_EngineerMode_CentralFace_Off},
    {f.lineEdit_EngineerMode_Radius},
    {f.lineEdit_EngineerMode_Sigma_s},
    {f.lineEdit_EngineerMode_Sigma_r},
    {f.lineEdit_EngineerMode_Smoothness},
    {f.lineEdit_EngineerMode_Normal_Iteration_num},
    {f.lineEdit_EngineerMode_Vertical_Iteration_num},
    {f.lineEdit_EngineerMode_Fidelity},
    {f.lineEdit_EngineerMode_Displacement_Bound},
    {f.lineEdit_EngineerMode_Quadric_Fit},
  };
  const auto &fields = DenoisingParameters::Fields();
  const std::ptrdiff_t index = &parameter - fields.data();
  // A parameter without a row gets an empty control, which the callers skip.
  if (index < 0 || index >= static_cast<std::ptrdiff_t>(sizeof controls / sizeof controls[0]))
    return DenoisingControl();
  return controls[index];
}

// Reads the engineer page into a fresh set. A parameter with a pair of buttons becomes 1 when the
// first is checked and 0 otherwise; one without a control keeps its default.
DenoisingParameters Castrel::EngineerDenoisingFields()
{
  DenoisingParameters d;
  for (const auto &parameter : DenoisingParameters::Fields())
  {
    const DenoisingControl c = this->ControlOf(parameter);
    if (c.field)
      parameter.set(d, 0, parameter.type == ParameterType::Real ? ParseReal(c.field) : ParseInt(c.field));
    else if (c.one)
      parameter.set(d, 0, c.one->isChecked() ? 1 : 0);
  }
  return d;
}

// The reverse of EngineerDenoisingFields: 1 checks the first button of a pair, any other value the
// second. It fills the engineer page's controls even while the user page is shown.
void Castrel::ShowDenoisingParameters(const DenoisingParameters &p, int decimals)
{
  for (const auto &parameter : DenoisingParameters::Fields())
  {
    const DenoisingControl c = this->ControlOf(parameter);
    const double value = parameter.get(p, 0);
    if (c.field)
      c.field->setText(parameter.type == ParameterType::Real ? QString::number(value, 'f', decimals)
                                                              : Int(static_cast<int>(value)));
    else if (c.one)
      (value == 1 ? c.one : c.zero)->setChecked(true);
  }
}

// Changes the fields only; the remembered parameters follow at the engineer page's next OK.
void Castrel::OnBtnSetToDefault()
{
  this->ShowDenoisingParameters(DenoisingParameters(), 2);
}

void Castrel::OnBtnSaveDenoisingParameters()
{
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save File"),
                                                    QStringLiteral("Denoising_Parameters.txt"),
                                                    QStringLiteral("text file (*.txt)"));
  if (path.isEmpty())
    return;
  // Saves what the fields hold now, so edits are included before any OK.
  const DenoisingParameters parameters = this->EngineerDenoisingFields();
  const StepResult saved = SaveDenoisingParameters(path.toStdString(), parameters);
  if (!saved)
  {
    AppendLog(saved.failure);
    return;
  }
  for (const std::string &line : DenoisingParameterLines(parameters))
    AppendLog(line);
  AppendLog("\nSaved De-Noising Parameters\n");
}

void Castrel::OnBtnLoadDenoisingParameters()
{
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open File"),
                                                    QStringLiteral("Denoising_Parameters.txt"),
                                                    QStringLiteral("text file (*.txt)"));
  if (path.isEmpty())
    return;
  // Loads into a copy, so a file that fails to load leaves the remembered parameters and the
  // fields alone.
  DenoisingParameters p = this->denoising;
  std::string error;
  if (LoadDenoisingParameters(path.toStdString(), p, &error) < 0)
  {
    AppendLog(error);
    return;
  }
  // The values as they are, in range or not: the run checks them at OK.
  this->denoising = p;
  // Six decimals instead of the defaults' two, since an engineer run reads the values back from
  // the fields: 0.0125 stays 0.012500, where two decimals would leave 0.01.
  this->ShowDenoisingParameters(p, 6);
  for (const std::string &line : LoadedParameterLines(p))
    AppendLog(line);
  AppendLog("\nCompleted to Load De-Noising Parameters\n");
}
