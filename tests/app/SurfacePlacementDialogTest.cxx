// The engineer page's surface placement: below every other section (none of them moves), reset with the page,
// and handed to the run.
#include <QtTest/QTest>
#include <QtWidgets/QFrame>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>

#include "DialogTestSupport.h"
#include "TempFolder.h"

TEST_F(DialogTest, SurfacePlacementSitsBelowTheOtherSectionsAndReachesTheRun)
{
  MakeDialog([] { return true; });
  CastrelForm &f = dialog->ui;
  TempFolder scan("surface-placement");
  WriteTinySlices(scan.Path(), 0, 3);

  // The sections keep their places; the new one follows the last of them.
  EXPECT_EQ(f.frame_7->geometry(), QRect(0, 0, 380, 70));
  EXPECT_EQ(f.frame_11->geometry(), QRect(0, 256, 380, 70));
  EXPECT_EQ(f.frame_19->geometry(), QRect(0, 754, 380, 80));
  EXPECT_EQ(f.frame_25->geometry(), QRect(0, 1024, 380, 58));
  EXPECT_EQ(f.frame_26->geometry(), QRect(0, 1082, 380, 70));
  EXPECT_EQ(f.scrollArea->geometry(), QRect(0, 40, 401, 435));
  EXPECT_GE(f.scrollAreaWidgetContents->height(), f.frame_26->geometry().bottom() + 1);
  EXPECT_EQ(f.Btn_EngineerMode_OK->geometry(), QRect(130, 500, 120, 30));

  // Binary by default, and again after the page is left and opened anew.
  OpenEngineerPage(scan.Path(), 0, 3);
  EXPECT_TRUE(f.radioBtn_EngineerMode_Surface_Binary->isChecked());
  EXPECT_FALSE(f.radioBtn_EngineerMode_Surface_Subvoxel->isChecked());
  f.radioBtn_EngineerMode_Surface_Subvoxel->setChecked(true);
  QTest::mouseClick(f.Btn_EngineerMode_Back, Qt::LeftButton);
  OpenEngineerPage(scan.Path(), 0, 3);
  EXPECT_TRUE(f.radioBtn_EngineerMode_Surface_Binary->isChecked());

  // The choice reaches the run's request.
  for (const bool subvoxel : {true, false})
  {
    SCOPED_TRACE(subvoxel);
    (subvoxel ? f.radioBtn_EngineerMode_Surface_Subvoxel : f.radioBtn_EngineerMode_Surface_Binary)->setChecked(true);
    ModalAnswerer answers({QMessageBox::Yes, QMessageBox::Yes});
    QTest::mouseClick(f.Btn_EngineerMode_OK, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return answers.texts.contains("Done!"); }));
    EXPECT_EQ(LastRequest().Settings().segmentation.placement,
              subvoxel ? SurfacePlacement::Subvoxel : SurfacePlacement::Binary);
    ASSERT_TRUE(WaitFor([&] { return State() == Idle; }));
  }
}
