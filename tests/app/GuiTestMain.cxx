// Runner for the dialog and pipeline tests: a real QApplication on the main thread (under Xvfb).
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

extern "C" int XInitThreads(void);

int main(int argc, char **argv)
{
  XInitThreads();
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
