// Runner for the dialog and pipeline tests: a real QApplication on the main thread (under Xvfb).
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

extern "C" int XInitThreads(void);

int main(int argc, char **argv)
{
  XInitThreads();
  // The dialog keeps the user's choices in the user's configuration folder: the tests' choices go to a folder
  // of their own, never to the account's.
  std::string config = ::testing::TempDir() + "castrel-test-config-XXXXXX";
  if (mkdtemp(config.data()))
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
