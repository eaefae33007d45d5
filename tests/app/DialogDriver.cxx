#include "DialogDriver.h"

#include <cstdio>

#include <QtWidgets/QMessageBox>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtGui/QPixmap>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

ModalAnswerer::ModalAnswerer(QList<QMessageBox::StandardButton> a) : answers(std::move(a))
{
  connect(&this->timer, &QTimer::timeout, this, &ModalAnswerer::Check);
  this->timer.start(20);
}

void ModalAnswerer::Check()
{
  auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
  if (!box || !box->isVisible())
    return;
  this->texts << box->text();
  this->titles << box->windowTitle();
  const QMessageBox::StandardButton answer = this->answers.isEmpty() ? QMessageBox::Ok : this->answers.takeFirst();
  if (QAbstractButton *button = box->button(answer))
    button->click();
  else
    box->reject();
}

FileDialogAnswerer::FileDialogAnswerer(QString p) : path(std::move(p))
{
  connect(&this->timer, &QTimer::timeout, this, &FileDialogAnswerer::Check);
  this->timer.start(20);
}

void FileDialogAnswerer::Check()
{
  QWidget *modal = QApplication::activeModalWidget();
  // A box the file dialog itself raised (a file it cannot find, a file to overwrite) is closed and reported, so
  // that a test fails instead of waiting for it.
  if (auto *box = qobject_cast<QMessageBox *>(modal))
  {
    if (qobject_cast<QFileDialog *>(box->parentWidget()))
    {
      std::fprintf(stderr, "file dialog said: %s\n", box->text().toLocal8Bit().constData());
      box->reject();
    }
    return;
  }
  auto *dialog = qobject_cast<QFileDialog *>(modal);
  if (!dialog || !dialog->isVisible())
    return;
  if (this->answered)
  {
    // Answered, yet still open after about five seconds: cancel it rather than hang.
    if (++this->tries > 250)
      dialog->reject();
    return;
  }
  this->answered = true;
  if (this->path.isEmpty())
  {
    dialog->reject();
    return;
  }
  if (dialog->fileMode() == QFileDialog::Directory || dialog->fileMode() == QFileDialog::DirectoryOnly)
    dialog->setDirectory(this->path);  // with nothing selected, the chooser returns its directory
  else
  {
    dialog->selectFile(this->path);
    // selectFile leaves the name field as it is while that field has the keyboard focus, which the dialog may or
    // may not have given it yet: the path is typed into the field as a user would.
    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
      name->setText(this->path);
  }
  QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
}

bool WaitFor(const std::function<bool()> &condition, int milliseconds)
{
  QElapsedTimer clock;
  clock.start();
  while (!condition())
  {
    if (clock.elapsed() > milliseconds)
      return false;
    QTest::qWait(10);
  }
  return true;
}

void SaveScreenshot(QWidget *widget, const char *name)
{
  const QByteArray folder = qgetenv("CASTREL_SCREENSHOT_DIR");
  if (folder.isEmpty())
    return;
  QDir().mkpath(QString::fromLocal8Bit(folder));
  widget->grab().save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
}
