/*
 * Builds the dialog's whole widget tree in code, at fixed pixel positions and without layouts.
 * Small helpers create a named child at a given place, and setupUi calls them page by page and
 * keeps the results in the form's members for the dialog to use. The menu, user and engineer pages
 * are added to one stacked widget in that order, which gives them the indices 0, 1 and 2 that
 * Castrel::PageMode relies on. Object names matter beyond lookup, because the style sheets select
 * the pages and the scrolled contents by them.
 */
#include "CastrelForm.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTextEdit>

namespace
{
// Creates the widget as a child of parent, which then owns and deletes it. The position is
// relative to that parent, so moving a section moves its controls with it. The name is read as
// Latin-1, so keep it plain ASCII.
template <typename W>
W *Make(QWidget *parent, const char *name, int x, int y, int w, int h)
{
  W *widget = new W(parent);
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(QRect(x, y, w, h));
  return widget;
}

// The text comes in as a QString because some captions are Korean and must be decoded as UTF-8 by
// the caller.
QLabel *Label(QWidget *parent, const char *name, const QString &text, int x, int y, int w, int h)
{
  QLabel *label = Make<QLabel>(parent, name, x, y, w, h);
  label->setText(text);
  return label;
}

QPushButton *Button(QWidget *parent, const char *name, const QString &text, int x, int y, int w, int h)
{
  QPushButton *button = Make<QPushButton>(parent, name, x, y, w, h);
  button->setText(text);
  return button;
}

// Only x varies: the button sits at y 40 with height 16, so it ends at 56, below the caption of a
// 70 pixel section. Radio buttons with the same parent exclude each other by default, so each pair
// needs a section of its own; two pairs in one frame would act as a single group of four.
QRadioButton *Radio(QWidget *parent, const char *name, const QString &text, int x, bool checked)
{
  QRadioButton *radio = Make<QRadioButton>(parent, name, x, 40, 90, 16);
  radio->setText(text);
  radio->setChecked(checked);
  return radio;
}

// The start value is text, and code that needs a number has to parse what the field holds at that
// moment.
QLineEdit *Field(QWidget *parent, const char *name, const QString &text, int x, int y, int w, int h)
{
  QLineEdit *field = Make<QLineEdit>(parent, name, x, y, w, h);
  field->setText(text);
  return field;
}

// A horizontal rule. With a sheet it gets its own colour, because a widget's own style sheet wins
// over the rules inherited from its ancestors.
QFrame *Line(QWidget *parent, const char *name, int x, int y, int w, int h, const char *sheet = nullptr)
{
  QFrame *line = Make<QFrame>(parent, name, x, y, w, h);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  // Without a sheet the line keeps the background that the stacked widget's QFrame rule gives it.
  if (sheet)
    line->setStyleSheet(QString::fromLatin1(sheet));
  return line;
}

// A full-width panel of the left column. The caller passes y and height, and nothing checks for
// overlap: the next section has to start at or after y + h of this one.
QFrame *Section(QWidget *parent, const char *name, int y, int h)
{
  QFrame *frame = Make<QFrame>(parent, name, 0, y, 380, h);
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setFrameShadow(QFrame::Raised);
  return frame;
}

// Both pages use the same place, so the pane does not jump between them; its right edge, 406 + 340
// = 746, is the width of the stacked widget. Read-only stops typing but still lets the program
// write to it.
QTextEdit *LogPane(QWidget *parent, const char *name)
{
  QTextEdit *pane = Make<QTextEdit>(parent, name, 406, 40, 340, 435);
  pane->setReadOnly(true);
  pane->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255); background-color: rgb(0, 0, 0);"));
  return pane;
}

// These sheets have no selector and are set on the widget itself, so they override the matching
// properties of the stacked widget's general rules.
const char *const kMenuButtonSheet =
  "color: rgb(255, 255, 255); background-color: rgb(36, 107, 132); font: 25px \"Myriad Pro\";";
const char *const kPageTitleSheet = "color: rgb(255, 255, 255); font: 30px \"Myriad Pro\";";
const char *const kRedLineSheet = "background-color: rgb(255, 19, 11);";
} // namespace

// Must run before any member of the form is used. Each widget ends up below the dialog in the
// ownership tree, so the members are plain pointers that stay valid only as long as the dialog
// keeps its children. No signals are connected here.
void CastrelForm::setupUi(QDialog *dialog)
{
  // A name the caller has already given the dialog is kept.
  if (dialog->objectName().isEmpty())
    dialog->setObjectName(QStringLiteral("CastrelClass"));
  // Only the initial size. With no layouts, enlarging the window adds empty space and moves
  // nothing.
  dialog->resize(779, 558);
  // Message boxes that have this dialog as parent inherit the sheet. A QMessageBox is also a
  // QDialog, so the first two rules both match it; they have equal weight and the later one wins,
  // so the QMessageBox rule has to stay after the QDialog rule.
  dialog->setStyleSheet(QStringLiteral(
    "QDialog { background-color: rgb(51, 62, 79); }\n"
    "QMessageBox { color: rgb(255, 255, 255); background-color: rgb(55, 66, 74); }\n"
    "QMessageBox QPushButton { color: rgb(255, 255, 255); background-color: rgb(34, 42, 50); }\n"
    "QMessageBox QLabel { color: rgb(255, 255, 255); }"));

  // Spans x 20 to 766 and y 20 to 551, inside the 779 by 558 dialog. Page coordinates below are
  // relative to this widget, so 746 is the right edge for a page's controls.
  this->stackedWidget = Make<QStackedWidget>(dialog, "stackedWidget", 20, 20, 746, 531);
  // The pages are matched by object name, so these three names must agree with the setObjectName
  // calls below. Type rules also match subclasses: QLabel, QTextEdit and QScrollArea are QFrames,
  // which is why rules for them that follow the QFrame rule can replace its background.
  this->stackedWidget->setStyleSheet(QStringLiteral(
    "#Page_Menu, #Page_UserMode, #Page_EngineerMode { background-color: rgb(51, 62, 79); }\n"
    "QScrollBar { width: 8px; color: rgb(48, 48, 48); background-color: rgb(48, 48, 48); }\n"
    "QFrame { background-color: rgb(38, 48, 63); }\n"
    "QLabel { color: rgb(161, 189, 4); background-color: rgb(38, 48, 63); font: 14px \"Myriad Pro\"; }\n"
    "QLineEdit { background-color: rgb(255, 255, 255); }\n"
    "QPushButton { background-color: rgb(36, 107, 132); font: 9pt \"Noto Sans CJK KR Regular\"; "
    "color: rgb(255, 255, 255); }\n"
    "QRadioButton { color: rgb(255, 255, 255); }\n"
    "QScrollArea { background-color: rgb(38, 48, 63); }"));

  // Menu page.
  this->Page_Menu = new QWidget();
  // Needed by the #Page_Menu rule above; under another name the page would lose its background.
  this->Page_Menu->setObjectName(QStringLiteral("Page_Menu"));
  this->label_6 = Label(this->Page_Menu, "label_6", QStringLiteral("Modeling Mode Selection"), 100, 200, 546, 50);
  this->label_6->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255); font: 40px \"Myriad Pro\";"));
  this->label_6->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  this->line_3 = Line(this->Page_Menu, "line_3", 300, 168, 146, 5, "background-color: rgb(201, 255, 5);");
  // The three buttons are 150 wide with gaps of 25: 123 + 150 + 25 = 298, then 473, ending at 623.
  // That leaves 123 on both sides of the 746 wide page, so a change of one width means new x
  // values for all three.
  this->Btn_SelectionMode_Impression =
    Button(this->Page_Menu, "Btn_SelectionMode_Impression", QStringLiteral("Impression"), 123, 318, 150, 40);
  this->Btn_SelectionMode_Stone =
    Button(this->Page_Menu, "Btn_SelectionMode_Stone", QStringLiteral("Stone"), 298, 318, 150, 40);
  this->Btn_SelectionMode_Denture =
    Button(this->Page_Menu, "Btn_SelectionMode_Denture", QStringLiteral("Denture"), 473, 318, 150, 40);
  // The larger menu font has to be set on the buttons themselves to replace the 9pt font of the
  // general QPushButton rule.
  for (QPushButton *b :
       {this->Btn_SelectionMode_Impression, this->Btn_SelectionMode_Stone, this->Btn_SelectionMode_Denture})
    b->setStyleSheet(QString::fromLatin1(kMenuButtonSheet));
  // The page was created without a parent; addWidget gives it to the stacked widget. Being added
  // first makes it index 0.
  this->stackedWidget->addWidget(this->Page_Menu);

  // Korean text, decoded as UTF-8 because Latin-1 cannot represent it. Both pages use it on their
  // folder button.
  const QString folderText = QString::fromUtf8("폴더 지정");

  // User page.
  QWidget *user = this->Page_UserMode = new QWidget();
  user->setObjectName(QStringLiteral("Page_UserMode"));
  this->label = Label(user, "label", QStringLiteral("User Mode"), 0, 0, 271, 40);
  this->label->setStyleSheet(QString::fromLatin1(kPageTitleSheet));
  this->line = Line(user, "line", 0, 38, 380, 2);
  // The sections of this page are 2 pixels apart: 40 + 70 + 2 = 112, then 112 + 110 + 2 = 224, 296
  // and 368. The last ends at 438, above the load button at 450. Making one taller means shifting
  // those after it.
  this->frame = Section(user, "frame", 40, 70);
  // A child of the section rather than of the page, so 0, 0 is the section's top left corner.
  this->line_4 = Line(this->frame, "line_4", 0, 0, 380, 2, kRedLineSheet);
  this->label_2 = Label(this->frame, "label_2", QStringLiteral("Arch Type"), 20, 10, 331, 25);
  this->radioBtn_UserMode_Full = Radio(this->frame, "radioBtn_UserMode_Full", QStringLiteral("Full"), 20, true);
  this->radioBtn_UserMode_Half = Radio(this->frame, "radioBtn_UserMode_Half", QStringLiteral("Half"), 208, false);
  this->frame_2 = Section(user, "frame_2", 112, 110);
  this->label_3 = Label(this->frame_2, "label_3", QStringLiteral("Dicom Image Read"), 20, 10, 331, 25);
  this->Btn_UserMode_FolderBrowse = Button(this->frame_2, "Btn_UserMode_FolderBrowse", folderText, 20, 35, 100, 30);
  this->lineEdit_UserMode_DicomFolderPath =
    Field(this->frame_2, "lineEdit_UserMode_DicomFolderPath", QString(), 130, 35, 230, 30);
  // The path cannot be typed, only set by the program.
  this->lineEdit_UserMode_DicomFolderPath->setReadOnly(true);
  // The start values of the range, position, decimation and re-mesh fields are repeated on the
  // engineer page. A new default has to be entered on both pages to keep them equal.
  this->lineEdit_UserMode_Dicom_Minimum =
    Field(this->frame_2, "lineEdit_UserMode_Dicom_Minimum", QStringLiteral("0000"), 40, 70, 130, 28);
  this->label_4 = Label(this->frame_2, "label_4", QStringLiteral("~"), 185, 75, 16, 16);
  this->lineEdit_UserMode_Dicom_Maximum =
    Field(this->frame_2, "lineEdit_UserMode_Dicom_Maximum", QStringLiteral("1090"), 210, 70, 130, 28);
  this->lineEdit_UserMode_Dicom_Minimum->setAlignment(Qt::AlignCenter);
  this->lineEdit_UserMode_Dicom_Maximum->setAlignment(Qt::AlignCenter);
  this->frame_4 = Section(user, "frame_4", 224, 70);
  this->label_7 = Label(this->frame_4, "label_7", QStringLiteral("Rendering Object Position"), 20, 10, 331, 25);
  this->lineEdit_UserMode_ObjectPos1 =
    Field(this->frame_4, "lineEdit_UserMode_ObjectPos1", QStringLiteral("-50"), 20, 32, 110, 28);
  this->lineEdit_UserMode_ObjectPos2 =
    Field(this->frame_4, "lineEdit_UserMode_ObjectPos2", QStringLiteral("-50"), 135, 32, 110, 28);
  this->lineEdit_UserMode_ObjectPos3 =
    Field(this->frame_4, "lineEdit_UserMode_ObjectPos3", QStringLiteral("22.5"), 250, 32, 110, 28);
  this->frame_3 = Section(user, "frame_3", 296, 70);
  this->label_5 = Label(this->frame_3, "label_5", QStringLiteral("Decimation"), 20, 10, 331, 25);
  this->lineEdit_UserMode_Decimation =
    Field(this->frame_3, "lineEdit_UserMode_Decimation", QStringLiteral("0.90"), 20, 32, 340, 28);
  this->frame_5 = Section(user, "frame_5", 368, 70);
  this->label_8 = Label(this->frame_5, "label_8", QStringLiteral("Re-Mesh"), 20, 10, 331, 25);
  this->lineEdit_UserMode_ReMesh = Field(this->frame_5, "lineEdit_UserMode_ReMesh", QStringLiteral("10"), 20, 32, 340, 28);
  // Placed on the page itself, below the last section, and not inside a frame.
  this->Btn_UserMode_Load_Denoising_Parameters = Button(
    user, "Btn_UserMode_Load_Denoising_Parameters", QStringLiteral("Load Denoising Parameters.."), 90, 450, 200, 30);
  this->textEdit_UserMode_MessageBox = LogPane(user, "textEdit_UserMode_MessageBox");
  this->Btn_UserMode_OK = Button(user, "Btn_UserMode_OK", QStringLiteral("OK"), 130, 500, 120, 30);
  this->Btn_UserMode_Back = Button(user, "Btn_UserMode_Back", QStringLiteral("Back"), 626, 500, 120, 30);
  // Second to be added, so index 1, the value of Castrel::User.
  this->stackedWidget->addWidget(user);

  // Engineer page.
  QWidget *eng = this->Page_EngineerMode = new QWidget();
  eng->setObjectName(QStringLiteral("Page_EngineerMode"));
  this->label_11 = Label(eng, "label_11", QStringLiteral("Engineer Mode"), 0, 0, 281, 40);
  // Unlike the user page's title, this one sets the page's background colour too; otherwise the
  // general QLabel rule would draw a differently coloured box behind it.
  this->label_11->setStyleSheet(
    QStringLiteral("color: rgb(255, 255, 255); background-color: rgb(51, 62, 79); font: 30px \"Myriad Pro\";"));
  this->line_2 = Line(eng, "line_2", 0, 40, 380, 2, kRedLineSheet);
  // Ends at 40 + 435 = 475, level with the bottom of the log pane, and at x 401, just left of the
  // pane at 406.
  this->scrollArea = Make<QScrollArea>(eng, "scrollArea", 0, 40, 401, 435);
  this->scrollArea->setFrameShape(QFrame::NoFrame);
  this->scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // A visible vertical bar takes 8 of the 401 pixels, which leaves the contents slightly wider
  // than the view. The sections are only 380 wide, so nothing is cut off and a horizontal bar
  // would serve no purpose.
  this->scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The contents keep their own size. If they were resizable, the area would shrink them to the
  // view, since no layout gives them a minimum height, and the lower sections could not be
  // scrolled to.
  this->scrollArea->setWidgetResizable(false);
  this->scrollArea->setStyleSheet(
    QStringLiteral("#scrollAreaWidgetContents { background-color: rgb(51, 62, 79); }"));
  QWidget *c = this->scrollAreaWidgetContents = new QWidget();
  c->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
  // The height is the bottom of the last section, 1228 + 38 = 1266. A section appended below needs
  // this number raised, or it stays out of reach of the scroll bar.
  c->setGeometry(QRect(0, 0, 401, 1266));
  c->setStyleSheet(QStringLiteral("QLabel { font: 14px \"Myriad Pro\"; color: rgb(161, 189, 4); }"));

  // From here y counts from the top of the scrolled contents, not of the page.
  this->frame_7 = Section(c, "frame_7", 0, 70);
  this->label_12 = Label(this->frame_7, "label_12", QStringLiteral("Arch Type"), 20, 10, 331, 25);
  this->radioBtn_EngineerMode_Full = Radio(this->frame_7, "radioBtn_EngineerMode_Full", QStringLiteral("Full"), 20, true);
  this->radioBtn_EngineerMode_Half =
    Radio(this->frame_7, "radioBtn_EngineerMode_Half", QStringLiteral("Half"), 208, false);

  this->frame_8 = Section(c, "frame_8", 72, 70);
  this->label_13 = Label(this->frame_8, "label_13", QStringLiteral("Modeling Purpose Type"), 20, 10, 331, 25);
  this->radioBtn_EngineerMode_Modeling =
    Radio(this->frame_8, "radioBtn_EngineerMode_Modeling", QStringLiteral("Modeling"), 20, true);
  this->radioBtn_EngineerMode_Guide =
    Radio(this->frame_8, "radioBtn_EngineerMode_Guide", QStringLiteral("Guide"), 208, false);

  this->frame_9 = Section(c, "frame_9", 144, 110);
  this->label_14 = Label(this->frame_9, "label_14", QStringLiteral("Dicom Image Read"), 20, 10, 331, 25);
  this->Btn_EngineerMode_FolderBrowse =
    Button(this->frame_9, "Btn_EngineerMode_FolderBrowse", folderText, 20, 35, 100, 30);
  this->lineEdit_EngineerMode_DicomFolderPath =
    Field(this->frame_9, "lineEdit_EngineerMode_DicomFolderPath", QString(), 130, 35, 230, 30);
  this->lineEdit_EngineerMode_DicomFolderPath->setReadOnly(true);
  this->lineEdit_EngineerMode_Dicom_Minimum =
    Field(this->frame_9, "lineEdit_EngineerMode_Dicom_Minimum", QStringLiteral("0000"), 40, 70, 130, 28);
  this->label_15 = Label(this->frame_9, "label_15", QStringLiteral("~"), 185, 75, 16, 16);
  this->lineEdit_EngineerMode_Dicom_Maximum =
    Field(this->frame_9, "lineEdit_EngineerMode_Dicom_Maximum", QStringLiteral("1090"), 210, 70, 130, 28);
  this->lineEdit_EngineerMode_Dicom_Minimum->setAlignment(Qt::AlignCenter);
  this->lineEdit_EngineerMode_Dicom_Maximum->setAlignment(Qt::AlignCenter);

  this->frame_11 = Section(c, "frame_11", 256, 70);
  this->label_17 = Label(this->frame_11, "label_17", QStringLiteral("Auto Segmentation"), 20, 10, 331, 25);
  // Narrower than the other full-width fields: it ends at 20 + 321 = 341 to leave room for the
  // Korean suffix at 350.
  this->lineEdit_EngineerMode_AutoSegmentation =
    Field(this->frame_11, "lineEdit_EngineerMode_AutoSegmentation", QStringLiteral("8"), 20, 32, 321, 28);
  this->label_18 = Label(this->frame_11, "label_18", QString::fromUtf8("번"), 350, 40, 20, 16);

  this->frame_12 = Section(c, "frame_12", 328, 70);
  this->label_19 = Label(this->frame_12, "label_19", QStringLiteral("Rendering Object Position"), 20, 10, 331, 25);
  this->lineEdit_EngineerMode_ObjectPos1 =
    Field(this->frame_12, "lineEdit_EngineerMode_ObjectPos1", QStringLiteral("-50"), 20, 32, 110, 28);
  this->lineEdit_EngineerMode_ObjectPos2 =
    Field(this->frame_12, "lineEdit_EngineerMode_ObjectPos2", QStringLiteral("-50"), 135, 32, 110, 28);
  this->lineEdit_EngineerMode_ObjectPos3 =
    Field(this->frame_12, "lineEdit_EngineerMode_ObjectPos3", QStringLiteral("22.5"), 250, 32, 110, 28);

  this->frame_10 = Section(c, "frame_10", 400, 70);
  this->label_16 = Label(this->frame_10, "label_16", QStringLiteral("Decimation"), 20, 10, 331, 25);
  this->lineEdit_EngineerMode_Decimation =
    Field(this->frame_10, "lineEdit_EngineerMode_Decimation", QStringLiteral("0.90"), 20, 32, 340, 28);

  this->frame_15 = Section(c, "frame_15", 472, 70);
  this->label_22 = Label(this->frame_15, "label_22", QStringLiteral("Re-Mesh"), 20, 10, 331, 25);
  this->lineEdit_EngineerMode_ReMesh =
    Field(this->frame_15, "lineEdit_EngineerMode_ReMesh", QStringLiteral("10"), 20, 32, 340, 28);

  this->frame_16 = Section(c, "frame_16", 544, 70);
  this->label_23 = Label(this->frame_16, "label_23", QStringLiteral("De-Noising Parameters"), 20, 10, 331, 25);
  this->Btn_EngineerMode_Save_Denoising_Parameters = Button(
    this->frame_16, "Btn_EngineerMode_Save_Denoising_Parameters", QStringLiteral("Save Param..."), 20, 40, 100, 30);
  this->Btn_EngineerMode_Load_Denoising_Parameters = Button(
    this->frame_16, "Btn_EngineerMode_Load_Denoising_Parameters", QStringLiteral("Load Param..."), 140, 40, 100, 30);
  this->Btn_EngineerMode_Set_Denoising_Parameters_to_Default =
    Button(this->frame_16, "Btn_EngineerMode_Set_Denoising_Parameters_to_Default", QStringLiteral("Default"), 260,
           40, 100, 30);

  // From this section on there is no gap: 544 + 70 = 614, then 684 and 754. Each y is exactly the
  // end of the section before.
  this->frame_17 = Section(c, "frame_17", 614, 70);
  this->label_24 = Label(this->frame_17, "label_24", QStringLiteral("De-Noise Type"), 20, 10, 331, 25);
  this->radioBtn_EngineerMode_Denoise_Local =
    Radio(this->frame_17, "radioBtn_EngineerMode_Denoise_Local", QStringLiteral("Local"), 20, true);
  this->radioBtn_EngineerMode_Denoise_Global =
    Radio(this->frame_17, "radioBtn_EngineerMode_Denoise_Global", QStringLiteral("Global"), 208, false);

  this->frame_18 = Section(c, "frame_18", 684, 70);
  this->label_25 = Label(this->frame_18, "label_25", QStringLiteral("Local Scheme Normal"), 20, 10, 331, 25);
  this->radioBtn_EngineerMode_LocalScheme_Geometical =
    Radio(this->frame_18, "radioBtn_EngineerMode_LocalScheme_Geometical", QStringLiteral("Geometical"), 20, true);
  this->radioBtn_EngineerMode_LocalScheme_Topological =
    Radio(this->frame_18, "radioBtn_EngineerMode_LocalScheme_Topological", QStringLiteral("Topological"), 208, false);

  // Ten pixels taller than the other radio sections, so the rows below start at 754 + 80 = 834.
  this->frame_19 = Section(c, "frame_19", 754, 80);
  this->label_26 = Label(this->frame_19, "label_26", QStringLiteral("Central Face"), 20, 10, 331, 25);
  this->radioBtn_EngineerMode_CentralFace_On =
    Radio(this->frame_19, "radioBtn_EngineerMode_CentralFace_On", QStringLiteral("On"), 20, true);
  this->radioBtn_EngineerMode_CentralFace_Off =
    Radio(this->frame_19, "radioBtn_EngineerMode_CentralFace_Off", QStringLiteral("Off"), 208, false);

  // One row of a table of sections that hold a caption and a single field. It stores the addresses
  // of the form's pointer members, so that a loop can create the widgets and assign them to those
  // members.
  struct OneLine
  {
    // Where the new frame is stored. The loop also reads it back as the parent of the row's label
    // and field.
    QFrame **frame;
    const char *frameName;
    // Top and height of the section within the scrolled contents.
    int y, h;
    QLabel **label;
    const char *labelName;
    // Caption and start value are read as Latin-1 by the loops, so Korean text would not survive
    // here.
    const char *text;
    QLineEdit **field;
    const char *fieldName;
    const char *value;
  };
  // Each y is the previous y plus its height: 834 + 38 = 872, up to 1024. The last row is 58 high
  // and ends at 1082, where the next section starts.
  const OneLine lines[] = {
    {&this->frame_20, "frame_20", 834, 38, &this->label_27, "label_27", "Radius", &this->lineEdit_EngineerMode_Radius,
     "lineEdit_EngineerMode_Radius", "3.0"},
    {&this->frame_21, "frame_21", 872, 38, &this->label_28, "label_28", "Sigma_s", &this->lineEdit_EngineerMode_Sigma_s,
     "lineEdit_EngineerMode_Sigma_s", "0.75"},
    {&this->frame_22, "frame_22", 910, 38, &this->label_29, "label_29", "Normal_iteration number",
     &this->lineEdit_EngineerMode_Normal_Iteration_num, "lineEdit_EngineerMode_Normal_Iteration_num", "40"},
    {&this->frame_23, "frame_23", 948, 38, &this->label_30, "label_30", "Sigma_r", &this->lineEdit_EngineerMode_Sigma_r,
     "lineEdit_EngineerMode_Sigma_r", "0.40"},
    {&this->frame_24, "frame_24", 986, 38, &this->label_31, "label_31", "Vertex_iteration number",
     &this->lineEdit_EngineerMode_Vertical_Iteration_num, "lineEdit_EngineerMode_Vertical_Iteration_num", "60"},
    {&this->frame_25, "frame_25", 1024, 58, &this->label_32, "label_32", "Smoothness",
     &this->lineEdit_EngineerMode_Smoothness, "lineEdit_EngineerMode_Smoothness", "0.4"},
  };
  // The frame must be assigned first, because the label and the field are created as its children.
  // The label covers x 20 to 180 and the field 180 to 360, so a caption wider than 160 pixels is
  // clipped.
  for (const OneLine &l : lines)
  {
    *l.frame = Section(c, l.frameName, l.y, l.h);
    *l.label = Label(*l.frame, l.labelName, QString::fromLatin1(l.text), 20, 10, 160, 20);
    *l.field = Field(*l.frame, l.fieldName, QString::fromLatin1(l.value), 180, 5, 180, 28);
  }

  // Below the last section, so that none of the others moves.
  this->frame_26 = Section(c, "frame_26", 1082, 70);
  this->label_33 = Label(this->frame_26, "label_33", QStringLiteral("Surface Placement"), 20, 10, 331, 25);
  this->radioBtn_EngineerMode_Surface_Binary =
    Radio(this->frame_26, "radioBtn_EngineerMode_Surface_Binary", QStringLiteral("Binary"), 20, true);
  this->radioBtn_EngineerMode_Surface_Subvoxel =
    Radio(this->frame_26, "radioBtn_EngineerMode_Surface_Subvoxel", QStringLiteral("Sub-voxel"), 208, false);

  // The holds on the measured surface and the quadric fit, appended below the last section (the column grows;
  // nothing else moves).
  const OneLine holds[] = {
    {&this->frame_27, "frame_27", 1152, 38, &this->label_34, "label_34", "Fidelity",
     &this->lineEdit_EngineerMode_Fidelity, "lineEdit_EngineerMode_Fidelity", "0.0"},
    {&this->frame_28, "frame_28", 1190, 38, &this->label_35, "label_35", "Displacement bound",
     &this->lineEdit_EngineerMode_Displacement_Bound, "lineEdit_EngineerMode_Displacement_Bound", "3.0"},
    {&this->frame_29, "frame_29", 1228, 38, &this->label_36, "label_36", "Quadric fit",
     &this->lineEdit_EngineerMode_Quadric_Fit, "lineEdit_EngineerMode_Quadric_Fit", "2.0"},
  };
  // Same steps and order as for the first table. These rows start at 1082 + 70 = 1152 and end at
  // 1266, the height given to the contents.
  for (const OneLine &l : holds)
  {
    *l.frame = Section(c, l.frameName, l.y, l.h);
    *l.label = Label(*l.frame, l.labelName, QString::fromLatin1(l.text), 20, 10, 160, 20);
    *l.field = Field(*l.frame, l.fieldName, QString::fromLatin1(l.value), 180, 5, 180, 28);
  }

  // Hands the contents to the scroll area, which owns them from now on. Their size has to be set
  // before this call, since the area does not resize them and scrolls over the size they have.
  this->scrollArea->setWidget(c);
  this->textEdit_EngineerMode_MessageBox = LogPane(eng, "textEdit_EngineerMode_MessageBox");
  this->Btn_EngineerMode_OK = Button(eng, "Btn_EngineerMode_OK", QStringLiteral("OK"), 130, 500, 120, 30);
  this->Btn_EngineerMode_Back = Button(eng, "Btn_EngineerMode_Back", QStringLiteral("Back"), 626, 500, 120, 30);
  // Third to be added, so index 2, the value of Castrel::Engineer.
  this->stackedWidget->addWidget(eng);

  // The dialog starts on the menu page.
  this->stackedWidget->setCurrentIndex(0);
}
