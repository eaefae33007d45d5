/*
 * Declares the widget pointers of a three-page dialog form and the one method that creates the
 * widgets behind them. The pointers have no values until setupUi has run, so it must be called
 * before any of them is used. The widgets belong to the dialog through Qt's parent chain: the form
 * does not delete them, and the pointers are valid only as long as the dialog's widgets live.
 */
#pragma once

#include <QtCore/QObject>

// Forward declarations are enough for pointer members; code that calls a widget's methods must
// include that widget's header itself.
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QStackedWidget;
class QTextEdit;
class QWidget;

// The dialog's form (top object "CastrelClass"): three pages in a stacked widget, built with the object
// names, texts, geometry and style sheets of the design.
class CastrelForm
{
public:
  // Call once per dialog. A second call would build another stack in the same dialog and redirect
  // all the pointers to it, leaving the first one in place.
  void setupUi(QDialog *dialog);

  // The page indexes follow the order in which setupUi adds the pages: menu, user, engineer.
  QStackedWidget *stackedWidget;

  // Menu page.
  QWidget *Page_Menu;
  QLabel *label_6;
  QFrame *line_3;
  QPushButton *Btn_SelectionMode_Impression;
  QPushButton *Btn_SelectionMode_Stone;
  QPushButton *Btn_SelectionMode_Denture;

  // User page.
  QWidget *Page_UserMode;
  QLabel *label;
  QFrame *line;
  QFrame *frame;
  // Lies inside frame, unlike line, which lies on the page.
  QFrame *line_4;
  QLabel *label_2;
  // Full and Half exclude each other because they share a parent frame; the same holds for the
  // radio pairs of the engineer page.
  QRadioButton *radioBtn_UserMode_Full;
  QRadioButton *radioBtn_UserMode_Half;
  QFrame *frame_2;
  QLabel *label_3;
  QPushButton *Btn_UserMode_FolderBrowse;
  // Read-only for the user; filled from code.
  QLineEdit *lineEdit_UserMode_DicomFolderPath;
  QLineEdit *lineEdit_UserMode_Dicom_Minimum;
  QLabel *label_4;
  QLineEdit *lineEdit_UserMode_Dicom_Maximum;
  QFrame *frame_4;
  QLabel *label_7;
  QLineEdit *lineEdit_UserMode_ObjectPos1;
  QLineEdit *lineEdit_UserMode_ObjectPos2;
  QLineEdit *lineEdit_UserMode_ObjectPos3;
  QFrame *frame_3;
  QLabel *label_5;
  QLineEdit *lineEdit_UserMode_Decimation;
  QFrame *frame_5;
  QLabel *label_8;
  QLineEdit *lineEdit_UserMode_ReMesh;
  QPushButton *Btn_UserMode_Load_Denoising_Parameters;
  QTextEdit *textEdit_UserMode_MessageBox;
  QPushButton *Btn_UserMode_OK;
  QPushButton *Btn_UserMode_Back;

  // Engineer page.
  QWidget *Page_EngineerMode;
  QLabel *label_11;
  QFrame *line_2;
  QScrollArea *scrollArea;
  // The tall column inside scrollArea that holds the parameter sections. Its height is fixed in
  // setupUi and must grow with new sections.
  QWidget *scrollAreaWidgetContents;
  QTextEdit *textEdit_EngineerMode_MessageBox;
  QPushButton *Btn_EngineerMode_OK;
  QPushButton *Btn_EngineerMode_Back;
  QFrame *frame_7;
  QLabel *label_12;
  QRadioButton *radioBtn_EngineerMode_Full;
  QRadioButton *radioBtn_EngineerMode_Half;
  QFrame *frame_8;
  QLabel *label_13;
  QRadioButton *radioBtn_EngineerMode_Modeling;
  QRadioButton *radioBtn_EngineerMode_Guide;
  QFrame *frame_9;
  QLabel *label_14;
  QPushButton *Btn_EngineerMode_FolderBrowse;
  QLineEdit *lineEdit_EngineerMode_DicomFolderPath;
  QLineEdit *lineEdit_EngineerMode_Dicom_Minimum;
  QLabel *label_15;
  QLineEdit *lineEdit_EngineerMode_Dicom_Maximum;
  QFrame *frame_11;
  QLabel *label_17;
  // The unit beside it is a separate label, label_18, so the field's text is the bare value.
  QLineEdit *lineEdit_EngineerMode_AutoSegmentation;
  QLabel *label_18;
  QFrame *frame_12;
  QLabel *label_19;
  QLineEdit *lineEdit_EngineerMode_ObjectPos1;
  QLineEdit *lineEdit_EngineerMode_ObjectPos2;
  QLineEdit *lineEdit_EngineerMode_ObjectPos3;
  QFrame *frame_10;
  QLabel *label_16;
  QLineEdit *lineEdit_EngineerMode_Decimation;
  QFrame *frame_15;
  QLabel *label_22;
  QLineEdit *lineEdit_EngineerMode_ReMesh;
  QFrame *frame_16;
  QLabel *label_23;
  QPushButton *Btn_EngineerMode_Save_Denoising_Parameters;
  QPushButton *Btn_EngineerMode_Load_Denoising_Parameters;
  QPushButton *Btn_EngineerMode_Set_Denoising_Parameters_to_Default;
  QFrame *frame_17;
  QLabel *label_24;
  QRadioButton *radioBtn_EngineerMode_Denoise_Local;
  QRadioButton *radioBtn_EngineerMode_Denoise_Global;
  QFrame *frame_18;
  QLabel *label_25;
  // The spelling is the same in the object name and the text on screen; a lookup by name must use
  // it as it stands.
  QRadioButton *radioBtn_EngineerMode_LocalScheme_Geometical;
  QRadioButton *radioBtn_EngineerMode_LocalScheme_Topological;
  QFrame *frame_19;
  QLabel *label_26;
  QRadioButton *radioBtn_EngineerMode_CentralFace_On;
  QRadioButton *radioBtn_EngineerMode_CentralFace_Off;
  QFrame *frame_20;
  QLabel *label_27;
  // The one-line parameters from here to Smoothness are created from a table in setupUi, as are
  // the last three of the class.
  QLineEdit *lineEdit_EngineerMode_Radius;
  QFrame *frame_21;
  QLabel *label_28;
  QLineEdit *lineEdit_EngineerMode_Sigma_s;
  QFrame *frame_22;
  QLabel *label_29;
  QLineEdit *lineEdit_EngineerMode_Normal_Iteration_num;
  QFrame *frame_23;
  QLabel *label_30;
  QLineEdit *lineEdit_EngineerMode_Sigma_r;
  QFrame *frame_24;
  QLabel *label_31;
  // Labelled "Vertex_iteration number" on screen, despite the member's name.
  QLineEdit *lineEdit_EngineerMode_Vertical_Iteration_num;
  QFrame *frame_25;
  QLabel *label_32;
  QLineEdit *lineEdit_EngineerMode_Smoothness;
  QFrame *frame_26;
  QLabel *label_33;
  QRadioButton *radioBtn_EngineerMode_Surface_Binary;
  QRadioButton *radioBtn_EngineerMode_Surface_Subvoxel;
  QFrame *frame_27;
  QLabel *label_34;
  QLineEdit *lineEdit_EngineerMode_Fidelity;
  QFrame *frame_28;
  QLabel *label_35;
  QLineEdit *lineEdit_EngineerMode_Displacement_Bound;
  QFrame *frame_29;
  QLabel *label_36;
  QLineEdit *lineEdit_EngineerMode_Quadric_Fit;
};
