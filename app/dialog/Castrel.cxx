#include "Castrel.h"

#include <cstdio>
#include <cstdlib>

#include <QtCore/QFile>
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

#include "AppendLog.h"
#include "JobSettings.h"
#include "MyThreadWorker.h"
#include "ProcessingState.h"
#include "RunStarter.h"
#include "VolumeStage.h"

namespace
{
const int DefaultSegmentationByKind[2] = {8, 6};
const double DefaultObjectPositionByKind[2][3] = {{-50.0, -50.0, 12.5}, {-20.0, -20.0, 0.0}};

QString Int(int value)
{
  return QString::asprintf("%d", value);
}

QString Real(double value)
{
  return QString::asprintf("%.2lf", value);
}

int ParseInt(const QLineEdit *field)
{
  return field->text().toInt(nullptr, 10);
}

double ParseReal(const QLineEdit *field)
{
  return field->text().toDouble();
}
} // namespace

Castrel::Castrel(QWidget *parent, std::function<void()> stage) : QDialog(parent)
{
  // 1. The form.
  this->ui.setupUi(this);

  // 2. The processing thread with its worker and timer, then the dialog's own timer.
  this->processingThread = new QThread(this);
  this->workerTimer = new QTimer();
  this->worker = new MyThreadWorker(stage ? std::move(stage) : std::function<void()>(&RunVolumeStage));
  this->workerTimer->setInterval(100);
  connect(this->workerTimer, &QTimer::timeout, this->worker, &MyThreadWorker::TimerFunctions);
  connect(this->processingThread, &QThread::started, this->workerTimer, qOverload<>(&QTimer::start));
  connect(this->processingThread, &QThread::finished, this->workerTimer, &QObject::deleteLater);
  connect(this->processingThread, &QThread::finished, this->worker, &QObject::deleteLater);
  this->workerTimer->moveToThread(this->processingThread);
  this->worker->moveToThread(this->processingThread);
  this->processingThread->start(QThread::InheritPriority);
  this->dialogTimer = new QTimer(this);
  connect(this->dialogTimer, &QTimer::timeout, this, &Castrel::TimerFunction);
  this->dialogTimer->start(100);

  // Log lines reach the active pane on the GUI thread, in call order.
  SetLogSink([this](const std::string &message) {
    const QString text = QString::fromStdString(message);
    if (QThread::currentThread() == this->thread())
      this->WriteLog(text);
    else
      QMetaObject::invokeMethod(this, [this, text] { this->WriteLog(text); }, Qt::QueuedConnection);
  });

  // 3. Buttons.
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

  // 4. Validators, owned by the dialog; every numeric field hints digits-only input.
  auto integer = [this](QLineEdit *field, int low, int high) {
    field->setValidator(new QIntValidator(low, high, this));
    field->setInputMethodHints(Qt::ImhDigitsOnly);
  };
  auto real = [this](QLineEdit *field, double low, double high) {
    field->setValidator(new QDoubleValidator(low, high, 5, this));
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

  // 5.-7. Title, parameters at their program-start values, the menu page.
  this->setWindowTitle(QStringLiteral("Veltra"));
  SetDenoisingParameters(DenoisingParameters());
  f.stackedWidget->setCurrentWidget(f.Page_Menu);
  this->pageMode = Menu;
  this->scanKind = Impression;
}

Castrel::~Castrel()
{
  SetLogSink(nullptr);
  this->dialogTimer->stop();
  if (GetProcessingState() != Idle)
  {
    // A run is still going: the process ends at once, as after quitting from Back.
    std::_Exit(0);
  }
  this->processingThread->quit();
  this->processingThread->wait();
}

void Castrel::WriteLog(const QString &message)
{
  QTextEdit *pane = nullptr;
  if (this->pageMode == User)
    pane = this->ui.textEdit_UserMode_MessageBox;
  else if (this->pageMode == Engineer)
    pane = this->ui.textEdit_EngineerMode_MessageBox;
  if (!pane)
    return;
  pane->moveCursor(QTextCursor::End);
  pane->insertPlainText(message);
  pane->insertPlainText(QStringLiteral("\n"));
  pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
}

void Castrel::ShowWideMessage(const QString &text)
{
  QMessageBox box(this);
  box.setText(text);
  // Widen the box with a spacer row below its contents.
  auto *spacer = new QSpacerItem(300, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
  auto *grid = qobject_cast<QGridLayout *>(box.layout());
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

void Castrel::TimerFunction()
{
  if (!TransitProcessingState(Finished, Idle))
    return;
  this->ui.Btn_EngineerMode_OK->setEnabled(true);
  this->ui.Btn_UserMode_OK->setEnabled(true);
  // A run that failed has said why in the log; it is not reported as done.
  if (LastRunSucceeded())
    this->ShowWideMessage(QStringLiteral("Done!"));
}

void Castrel::OnBtnImpression()
{
  this->EnterUserPage(Impression, QStringLiteral("Impression Mode"));
}

void Castrel::OnBtnStone()
{
  this->EnterUserPage(Stone, QStringLiteral("Stone Mode"));
}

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

void Castrel::OnBtnBack()
{
  if (GetProcessingState() != Idle)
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
  // Every other key, Escape included, is swallowed so that it never closes the dialog.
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
  // Steps shared by both settings pages.
  const PageFields page = this->FieldsOf(mode);
  page.log->clear();
  page.full->setChecked(true);
  page.path->clear();
  page.minimum->setText(Int(0));
  page.maximum->setText(Int(1090));
  page.decimation->setText(Real(0.90));
  for (int i = 0; i < 3; ++i)
    page.position[i]->setText(Real(DefaultObjectPositionByKind[kind][i]));
  page.remesh->setText(Int(10));
  if (mode != Engineer)
    return;

  // The engineer page's own controls.
  CastrelForm &f = this->ui;
  f.lineEdit_EngineerMode_AutoSegmentation->setText(Int(DefaultSegmentationByKind[kind]));
  f.lineEdit_EngineerMode_Radius->setText(Real(3.00));
  f.lineEdit_EngineerMode_Smoothness->setText(Real(0.40));
  f.lineEdit_EngineerMode_Sigma_s->setText(Real(0.75));
  f.lineEdit_EngineerMode_Sigma_r->setText(Real(0.40));
  f.lineEdit_EngineerMode_Normal_Iteration_num->setText(Int(40));
  f.lineEdit_EngineerMode_Vertical_Iteration_num->setText(Int(60));
  f.radioBtn_EngineerMode_CentralFace_On->setChecked(true);
  f.radioBtn_EngineerMode_Modeling->setChecked(true);
  f.radioBtn_EngineerMode_Denoise_Local->setChecked(true);
  f.radioBtn_EngineerMode_LocalScheme_Geometical->setChecked(true);
}

void Castrel::OnRadioBtnModeling()
{
  this->ui.lineEdit_EngineerMode_AutoSegmentation->setText(Int(DefaultSegmentationByKind[this->scanKind]));
}

void Castrel::OnRadioBtnGuide()
{
  this->ui.lineEdit_EngineerMode_AutoSegmentation->setText(Int(11));
}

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

void Castrel::OnBtnOK(bool engineerPage)
{
  CastrelForm &f = this->ui;
  if (!engineerPage)
    f.textEdit_UserMode_MessageBox->clear();

  const PageFields fields = this->FieldsOf(engineerPage ? Engineer : User);
  PageValues page;
  page.engineerPage = engineerPage;
  page.folderPath = fields.path->text().toStdString();
  page.archFull = fields.full->isChecked();
  page.firstSlice = ParseInt(fields.minimum);
  page.lastSlice = ParseInt(fields.maximum);
  page.decimation = ParseReal(fields.decimation);
  for (int i = 0; i < 3; ++i)
    page.objectPosition[i] = ParseReal(fields.position[i]);
  page.remeshValue = ParseInt(fields.remesh);
  if (engineerPage)
  {
    page.segmentationMethod = ParseInt(f.lineEdit_EngineerMode_AutoSegmentation);
    page.guidePurpose = f.radioBtn_EngineerMode_Guide->isChecked();
    DenoisingParameters &d = page.denoising;
    d.radius = ParseReal(f.lineEdit_EngineerMode_Radius);
    d.sigmaS = ParseReal(f.lineEdit_EngineerMode_Sigma_s);
    d.sigmaR = ParseReal(f.lineEdit_EngineerMode_Sigma_r);
    d.smoothness = ParseReal(f.lineEdit_EngineerMode_Smoothness);
    d.normalIterations = ParseInt(f.lineEdit_EngineerMode_Normal_Iteration_num);
    d.vertexIterations = ParseInt(f.lineEdit_EngineerMode_Vertical_Iteration_num);
    d.denoiseType = f.radioBtn_EngineerMode_Denoise_Global->isChecked() ? 1 : 0;
    d.localScheme = f.radioBtn_EngineerMode_LocalScheme_Topological->isChecked() ? 1 : 0;
    d.centralFace = f.radioBtn_EngineerMode_CentralFace_On->isChecked();
  }

  const RunPreparation result =
    PrepareRun(page, [this](const std::string &question) { return this->AskYesNo(QString::fromStdString(question)); });
  if (result != RunPreparation::Ready)
    return;
  f.Btn_EngineerMode_OK->setEnabled(false);
  f.Btn_UserMode_OK->setEnabled(false);
  f.textEdit_EngineerMode_MessageBox->clear();
  LaunchRun();
}

void Castrel::OnBtnSetToDefault()
{
  CastrelForm &f = this->ui;
  f.lineEdit_EngineerMode_Radius->setText(Real(3.00));
  f.lineEdit_EngineerMode_Smoothness->setText(Real(0.40));
  f.lineEdit_EngineerMode_Sigma_s->setText(Real(0.75));
  f.lineEdit_EngineerMode_Sigma_r->setText(Real(0.40));
  f.lineEdit_EngineerMode_Normal_Iteration_num->setText(Int(40));
  f.lineEdit_EngineerMode_Vertical_Iteration_num->setText(Int(60));
  f.radioBtn_EngineerMode_CentralFace_On->setChecked(true);
  f.radioBtn_EngineerMode_Denoise_Local->setChecked(true);
  f.radioBtn_EngineerMode_LocalScheme_Geometical->setChecked(true);
}

void Castrel::OnBtnSaveDenoisingParameters()
{
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save File"),
                                                    QStringLiteral("Denoising_Parameters.txt"),
                                                    QStringLiteral("text file (*.txt)"));
  if (path.isEmpty())
    return;
  FILE *file = std::fopen(QFile::encodeName(path).constData(), "w");
  if (!file)
  {
    AppendLog(FormatLogMessage("Cannot write the De-Noising Parameters file : %s", path.toUtf8().constData()));
    return;
  }
  CastrelForm &f = this->ui;
  auto line = [file](const QString &text) {
    const QByteArray bytes = text.toLatin1();
    std::fprintf(file, "%s\n", bytes.constData());
    AppendLog(bytes.toStdString());
  };
  line(QString::asprintf("DenoiseType : %d", f.radioBtn_EngineerMode_Denoise_Global->isChecked() ? 1 : 0));
  line(QString::asprintf("LocalScheme : %d", f.radioBtn_EngineerMode_LocalScheme_Topological->isChecked() ? 1 : 0));
  line(QString::asprintf("CentralFace : %d", f.radioBtn_EngineerMode_CentralFace_On->isChecked() ? 1 : 0));
  line(QString::asprintf("radius : %.5lf", ParseReal(f.lineEdit_EngineerMode_Radius)));
  line(QString::asprintf("sigma_s : %.5lf", ParseReal(f.lineEdit_EngineerMode_Sigma_s)));
  line(QString::asprintf("sigma_r : %.5lf", ParseReal(f.lineEdit_EngineerMode_Sigma_r)));
  line(QString::asprintf("smoothness : %.5lf", ParseReal(f.lineEdit_EngineerMode_Smoothness)));
  line(QString::asprintf("Normal_Iteration_Num : %d", ParseInt(f.lineEdit_EngineerMode_Normal_Iteration_num)));
  line(QString::asprintf("Vertex_Iteration_Num : %d", ParseInt(f.lineEdit_EngineerMode_Vertical_Iteration_num)));
  std::fclose(file);
  AppendLog("\nSaved De-Noising Parameters\n");
}

void Castrel::OnBtnLoadDenoisingParameters()
{
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open File"),
                                                    QStringLiteral("Denoising_Parameters.txt"),
                                                    QStringLiteral("text file (*.txt)"));
  if (path.isEmpty())
    return;
  FILE *file = std::fopen(QFile::encodeName(path).constData(), "r");
  if (!file)
  {
    AppendLog(FormatLogMessage("Cannot read the De-Noising Parameters file : %s", path.toUtf8().constData()));
    return;
  }
  // Each line is matched against its pattern in turn; the first line that does not match ends the reading and
  // leaves that parameter and the later ones as they were.
  DenoisingParameters p = GetDenoisingParameters();
  bool reading = true;
  auto scanInt = [&](const char *pattern, int &value) {
    int v = 0;
    if (reading && std::fscanf(file, pattern, &v) == 1)
      value = v;
    else
      reading = false;
  };
  auto scanReal = [&](const char *pattern, double &value) {
    double v = 0;
    if (reading && std::fscanf(file, pattern, &v) == 1)
      value = v;
    else
      reading = false;
  };
  int centralFace = p.centralFace ? 1 : 0;
  scanInt("DenoiseType : %d\n", p.denoiseType);
  scanInt("LocalScheme : %d\n", p.localScheme);
  scanInt("CentralFace : %d\n", centralFace);
  p.centralFace = centralFace != 0;
  scanReal("radius : %lf\n", p.radius);
  scanReal("sigma_s : %lf\n", p.sigmaS);
  scanReal("sigma_r : %lf\n", p.sigmaR);
  scanReal("smoothness : %lf\n", p.smoothness);
  scanInt("Normal_Iteration_Num : %d\n", p.normalIterations);
  scanInt("Vertex_Iteration_Num : %d\n", p.vertexIterations);
  std::fclose(file);
  SetDenoisingParameters(p);

  CastrelForm &f = this->ui;
  (p.denoiseType == 1 ? f.radioBtn_EngineerMode_Denoise_Global : f.radioBtn_EngineerMode_Denoise_Local)
    ->setChecked(true);
  AppendLog(FormatLogMessage("DenoiseType : %d", p.denoiseType));
  (p.localScheme == 1 ? f.radioBtn_EngineerMode_LocalScheme_Topological
                      : f.radioBtn_EngineerMode_LocalScheme_Geometical)
    ->setChecked(true);
  AppendLog(FormatLogMessage("LocalScheme : %d", p.localScheme));
  (centralFace == 1 ? f.radioBtn_EngineerMode_CentralFace_On : f.radioBtn_EngineerMode_CentralFace_Off)
    ->setChecked(true);
  AppendLog(FormatLogMessage("CentralFace : %d", centralFace));
  f.lineEdit_EngineerMode_Radius->setText(QString::asprintf("%lf", p.radius));
  AppendLog(FormatLogMessage("radius : %lf", p.radius));
  f.lineEdit_EngineerMode_Sigma_s->setText(QString::asprintf("%lf", p.sigmaS));
  AppendLog(FormatLogMessage("sigma_s : %lf", p.sigmaS));
  f.lineEdit_EngineerMode_Sigma_r->setText(QString::asprintf("%lf", p.sigmaR));
  AppendLog(FormatLogMessage("sigma_r : %lf", p.sigmaR));
  f.lineEdit_EngineerMode_Smoothness->setText(QString::asprintf("%lf", p.smoothness));
  AppendLog(FormatLogMessage("smoothness : %lf", p.smoothness));
  f.lineEdit_EngineerMode_Normal_Iteration_num->setText(Int(p.normalIterations));
  AppendLog(FormatLogMessage("Normal_Iteration_Num : %d", p.normalIterations));
  f.lineEdit_EngineerMode_Vertical_Iteration_num->setText(Int(p.vertexIterations));
  AppendLog(FormatLogMessage("Vertex_Iteration_Num : %d", p.vertexIterations));
  AppendLog("\nCompleted to Load De-Noising Parameters\n");
}
