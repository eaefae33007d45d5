#pragma once

#include <functional>

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>

// Answers the modal message boxes that come up, in order, with the given buttons (Ok when the list runs out),
// and records each box's title and text.
class ModalAnswerer : public QObject
{
  Q_OBJECT
public:
  explicit ModalAnswerer(QList<QMessageBox::StandardButton> answers = {});

  QStringList texts;
  QStringList titles;

private slots:
  void Check();

private:
  QList<QMessageBox::StandardButton> answers;
  QTimer timer;
};

// Answers the next modal file dialog: selects the path and accepts, or cancels when the path is empty.
class FileDialogAnswerer : public QObject
{
  Q_OBJECT
public:
  explicit FileDialogAnswerer(QString path);
  bool answered = false;

private slots:
  void Check();

private:
  QString path;
  QTimer timer;
  int tries = 0;
};

// Processes events until the condition holds or the time runs out; returns the condition.
bool WaitFor(const std::function<bool()> &condition, int milliseconds = 10000);

// Saves a picture of the widget when CASTREL_SCREENSHOT_DIR is set.
class QWidget;
void SaveScreenshot(QWidget *widget, const char *name);
