// The shipped program, driven from outside as a person would: the built `castrel` executable runs as a child
// process on an Xvfb server of the test's own, and a plain X client clicks, types, drags the crop window's
// handles and presses keys. Nothing of the program is set up or replaced by the test.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vtkCleanPolyData.h>
#include <vtkIdList.h>
#include <vtkImageData.h>
#include <vtkPNGWriter.h>
#include <vtkPolyData.h>
#include <vtkSTLReader.h>
#include <vtkSmartPointer.h>

#include "DicomSeriesWriter.h"
#include "PhantomModel.h"
#include "TempFolder.h"
#include "XClient.h"

namespace fs = std::filesystem;

namespace
{
std::string ReadFile(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Pause(int ms)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Where the dialog's controls lie inside its window (the dialog has a fixed layout: the page stack at (20, 20),
// the sections of the user page at their fixed offsets).
struct Spot
{
  int x, y;
};
const Spot kStoneButton{20 + 298 + 75, 20 + 318 + 20};
const Spot kFolderButton{20 + 20 + 50, 20 + 112 + 35 + 15};
const Spot kFirstSlice{20 + 40 + 65, 20 + 112 + 70 + 14};
const Spot kLastSlice{20 + 210 + 65, 20 + 112 + 70 + 14};
const Spot kOkButton{20 + 130 + 60, 20 + 500 + 15};
const Spot kUserPane{20 + 406 + 170, 20 + 40 + 300};

// The built program, started with its own console log, ended when the object goes.
class Program
{
public:
  Program(const std::string &display, const std::string &folder)
    : log(folder + "/castrel-console.log")
  {
    this->pid = fork();
    if (this->pid == 0)
    {
      setenv("DISPLAY", display.c_str(), 1);
      setenv("HOME", folder.c_str(), 1);
      const std::string runtime = folder + "/runtime";
      mkdir(runtime.c_str(), 0700);
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      if (chdir(folder.c_str()) != 0)
        _exit(126);
      const int out = open(this->log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      execl(CASTREL_EXECUTABLE, CASTREL_EXECUTABLE, static_cast<char *>(nullptr));
      _exit(127);
    }
  }
  ~Program()
  {
    if (this->pid > 0 && this->Running())
    {
      kill(this->pid, SIGTERM);
      for (int i = 0; i < 50 && this->Running(); ++i)
        Pause(100);
      if (this->Running())
        kill(this->pid, SIGKILL);
    }
    if (this->pid > 0 && !this->reaped)
      waitpid(this->pid, nullptr, 0);
  }
  bool Running()
  {
    if (this->reaped)
      return false;
    int status;
    if (waitpid(this->pid, &status, WNOHANG) == this->pid)
    {
      this->reaped = true;
      return false;
    }
    return true;
  }
  std::string Console() const
  {
    std::ifstream in(this->log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

private:
  pid_t pid = -1;
  bool reaped = false;
  std::string log;
};

// Colour classes of the crop window's picture: the contour's handles are pure green, the surface is drawn in
// yellow-green (shaded), the background is pale blue, the contour line red.
bool IsHandle(const std::uint8_t *p)
{
  return p[1] > 180 && p[0] < 90 && p[2] < 90;
}
bool IsSurface(const std::uint8_t *p)
{
  return p[0] > 60 && p[1] > 60 && p[2] < 50 && p[0] < p[1] + 40;
}

struct Point2
{
  double x, y;
};

// Connected blobs of pixels of one colour class: their pixel count, centre and box, in screen coordinates.
struct Blob
{
  int count = 0;
  Point2 centre{0, 0};
  double box[4] = {1e9, 1e9, -1e9, -1e9};
};

template <typename Predicate>
std::vector<Blob> FindBlobs(const XClient::Image &image, Predicate inClass)
{
  std::vector<char> seen(static_cast<size_t>(image.width) * image.height, 0);
  std::vector<Blob> blobs;
  for (int start = 0; start < image.width * image.height; ++start)
  {
    if (seen[start] || !inClass(image.At(start % image.width, start / image.width)))
      continue;
    std::vector<int> stack{start};
    seen[start] = 1;
    Blob blob;
    while (!stack.empty())
    {
      const int i = stack.back();
      stack.pop_back();
      const int x = i % image.width, y = i / image.width;
      blob.centre.x += x;
      blob.centre.y += y;
      ++blob.count;
      blob.box[0] = std::min(blob.box[0], double(image.x + x));
      blob.box[1] = std::min(blob.box[1], double(image.y + y));
      blob.box[2] = std::max(blob.box[2], double(image.x + x));
      blob.box[3] = std::max(blob.box[3], double(image.y + y));
      const int next[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
      for (const auto &n : next)
      {
        if (n[0] < 0 || n[1] < 0 || n[0] >= image.width || n[1] >= image.height)
          continue;
        const int j = n[1] * image.width + n[0];
        if (!seen[j] && inClass(image.At(n[0], n[1])))
        {
          seen[j] = 1;
          stack.push_back(j);
        }
      }
    }
    blob.centre = {image.x + blob.centre.x / blob.count, image.y + blob.centre.y / blob.count};
    blobs.push_back(blob);
  }
  return blobs;
}

// Centres of the contour's handles on the screen.
std::vector<Point2> FindHandles(const XClient::Image &image)
{
  std::vector<Point2> centres;
  for (const Blob &blob : FindBlobs(image, IsHandle))
    if (blob.count >= 6)
      centres.push_back(blob.centre);
  return centres;
}

// The model's box on the screen: the box of the largest surface-coloured blob (small blobs of that colour are
// where the red line crosses a green handle).
bool FindModelBox(const XClient::Image &image, double box[4])
{
  const std::vector<Blob> blobs = FindBlobs(image, IsSurface);
  const auto largest =
    std::max_element(blobs.begin(), blobs.end(), [](const Blob &a, const Blob &b) { return a.count < b.count; });
  if (largest == blobs.end() || largest->count < 1000)
    return false;
  std::copy_n(largest->box, 4, box);
  return true;
}

// Figures of an STL file: triangles, open and non-manifold edges, edges whose two faces disagree on their
// orientation, and the extent along each axis.
struct StlFigures
{
  vtkIdType triangles = 0;
  int boundaryEdges = 0, nonManifoldEdges = 0, inconsistentEdges = 0;
  double extent[3] = {0, 0, 0};
};

StlFigures MeasureStl(const std::string &path)
{
  StlFigures f;
  auto reader = vtkSmartPointer<vtkSTLReader>::New();
  reader->SetFileName(path.c_str());
  auto clean = vtkSmartPointer<vtkCleanPolyData>::New();
  clean->SetInputConnection(reader->GetOutputPort());
  clean->Update();
  vtkPolyData *mesh = clean->GetOutput();
  f.triangles = mesh->GetNumberOfCells();
  double b[6];
  mesh->GetBounds(b);
  for (int a = 0; a < 3; ++a)
    f.extent[a] = b[2 * a + 1] - b[2 * a];
  // Directed edges: a consistently oriented closed surface uses each edge once in each direction.
  std::map<std::pair<vtkIdType, vtkIdType>, int> directed;
  for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c)
  {
    auto ids = vtkSmartPointer<vtkIdList>::New();
    mesh->GetCellPoints(c, ids);
    for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k)
      ++directed[{ids->GetId(k), ids->GetId((k + 1) % ids->GetNumberOfIds())}];
  }
  std::map<std::pair<vtkIdType, vtkIdType>, std::pair<int, int>> undirected;
  for (const auto &e : directed)
  {
    const vtkIdType a = e.first.first, b2 = e.first.second;
    auto &uses = undirected[{std::min(a, b2), std::max(a, b2)}];
    (a < b2 ? uses.first : uses.second) += e.second;
  }
  for (const auto &e : undirected)
  {
    const int total = e.second.first + e.second.second;
    if (total == 1)
      ++f.boundaryEdges;
    else if (total > 2)
      ++f.nonManifoldEdges;
    else if (e.second.first != 1)
      ++f.inconsistentEdges;
  }
  return f;
}

enum class Loop
{
  CloseAroundModel,
  NearWindowBorder
};

struct ScanCase
{
  const char *name;
  PhantomKind kind;
  int columns, rows, slices;
  double voxel;
  std::uint64_t seed;
  Loop loop;
};

class EndToEndTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    this->server = std::make_unique<XvfbServer>(this->ServerArguments());
    ASSERT_TRUE(this->server->Running()) << "Xvfb could not be started";
    this->x = std::make_unique<XClient>(this->server->Display());
    ASSERT_TRUE(this->x->Connected());
    this->home = std::make_unique<TempFolder>("castrel-e2e");
  }
  void TearDown() override
  {
    if (this->HasFailure() && this->x && this->x->Connected())
      std::printf("windows at failure:%s\n", this->WindowList().c_str());
    if (this->HasFailure() && this->program)
      std::printf("console of the program:\n%s\n", this->program->Console().c_str());
    this->program.reset();
    this->x.reset();
    this->server.reset();
  }
  virtual std::vector<std::string> ServerArguments() const { return {}; }

  std::string WindowList()
  {
    std::string list;
    for (const XClient::Window &w : this->x->TopLevelWindows())
      list += " [" + w.title + " " + std::to_string(w.width) + "x" + std::to_string(w.height) + "]";
    return list;
  }

  std::string WriteScan(const ScanCase &c)
  {
    const std::string folder = *this->home / c.name;
    PhantomSettings s;
    s.kind = c.kind;
    s.columns = c.columns;
    s.rows = c.rows;
    s.slices = c.slices;
    s.voxelSize = c.voxel;
    s.seed = c.seed;
    std::string error;
    EXPECT_TRUE(WritePhantomScan(folder, s, &error)) << error;
    return folder;
  }

  void Click(const Spot &spot) { this->x->Click(this->dialog.x + spot.x, this->dialog.y + spot.y); }

  // Replaces the text of a line edit as a person does: select it all by triple click, type over it.
  void TypeInto(const Spot &spot, const std::string &text)
  {
    this->x->TripleClick(this->dialog.x + spot.x, this->dialog.y + spot.y);
    this->x->Type(text);
  }

  // Starts the program, chooses Stone, picks the folder through Qt's folder chooser, sets the slice range and
  // presses OK and Yes. Leaves the program's run going.
  void StartRun(const std::string &folder, int lastSlice)
  {
    this->program = std::make_unique<Program>(this->server->Display(), this->home->Path());
    ASSERT_TRUE(this->x->WaitForWindow("Veltra", this->dialog, 30000)) << "the dialog did not appear";
    this->x->Focus(this->dialog);
    this->Click(kStoneButton);
    this->Click(kFolderButton);
    XClient::Window chooser;
    ASSERT_TRUE(this->x->WaitForWindow("title", chooser, 10000)) << "the folder chooser did not appear";
    this->x->Focus(chooser);
    this->x->Type(folder);
    this->x->Key("Return");  // the chooser's default button, Choose
    Pause(500);
    ASSERT_FALSE(this->x->WindowExists(chooser.id)) << "the folder chooser did not take the typed folder";
    this->x->Focus(this->dialog);
    this->TypeInto(kFirstSlice, "0000");
    char last[16];
    std::snprintf(last, sizeof last, "%04d", lastSlice);
    this->TypeInto(kLastSlice, last);
    this->Click(kOkButton);
    XClient::Window question;
    ASSERT_TRUE(this->x->WaitForWindow("Confirmation", question, 10000)) << "no confirmation box";
    this->x->Focus(question);
    this->x->Key("y", {"Alt_L"});  // Yes
    Pause(300);
    ASSERT_FALSE(this->x->WindowExists(question.id)) << "the confirmation box did not take Yes";
  }

  bool WaitForCropWindow(XClient::Window &window)
  {
    return this->x->WaitForWindow("Visualization Toolkit", window, 120000);
  }

  // Drags the contour's five handles to a pentagon around the model: close around it, or as large as the window
  // allows. Keeps the handles' cyclic order, so the loop never crosses itself.
  void DragHandlesAround(const XClient::Window &crop, Loop loop)
  {
    // The first picture takes a moment to render.
    XClient::Image image;
    std::vector<Point2> handles;
    for (int attempt = 0; attempt < 100 && handles.size() != 5; ++attempt)
    {
      Pause(200);
      image = this->x->Grab(crop.x, crop.y, crop.width, crop.height);
      handles = FindHandles(image);
    }
    ASSERT_EQ(handles.size(), 5u) << "the contour's handles were not found on the screen";
    double box[4];
    ASSERT_TRUE(FindModelBox(image, box)) << "the surface is not visible in the crop window";
    // The loop goes round a rectangle: the model's box with a margin, or the window's inner border. Its five
    // nodes sit at the rectangle's four corners and the middle of its right side; the handles keep their
    // cyclic order (matched by their angle around their centre), so the loop never crosses itself.
    double rect[4];
    if (loop == Loop::CloseAroundModel)
    {
      const double margin = 20;
      rect[0] = box[0] - margin, rect[1] = box[1] - margin, rect[2] = box[2] + margin, rect[3] = box[3] + margin;
    }
    else
    {
      const double inset = 12;
      rect[0] = crop.x + inset, rect[1] = crop.y + inset;
      rect[2] = crop.x + crop.width - 1 - inset, rect[3] = crop.y + crop.height - 1 - inset;
    }
    ASSERT_TRUE(rect[0] > crop.x && rect[1] > crop.y && rect[2] < crop.x + crop.width && rect[3] < crop.y + crop.height)
      << "the loop does not fit the window: model box " << box[0] << " " << box[1] << " " << box[2] << " " << box[3];
    const Point2 middle{(rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2};
    std::vector<Point2> targets = {{rect[0], rect[1]}, {rect[2], rect[1]}, {rect[2], middle.y}, {rect[2], rect[3]},
                                   {rect[0], rect[3]}};
    Point2 centre{0, 0};
    for (const Point2 &h : handles)
      centre.x += h.x / 5, centre.y += h.y / 5;
    auto byAngle = [](const Point2 &about) {
      return [about](const Point2 &a, const Point2 &b) {
        return std::atan2(a.y - about.y, a.x - about.x) < std::atan2(b.y - about.y, b.x - about.x);
      };
    };
    std::sort(handles.begin(), handles.end(), byAngle(centre));
    std::sort(targets.begin(), targets.end(), byAngle(middle));
    for (size_t i = 0; i < handles.size(); ++i)
      this->x->Drag(static_cast<int>(std::lround(handles[i].x)), static_cast<int>(std::lround(handles[i].y)),
                    static_cast<int>(std::lround(targets[i].x)), static_cast<int>(std::lround(targets[i].y)));

    // Every handle moved where it was dragged. On a busy machine a drag can be lost (the program had not yet
    // taken the press when the pointer moved on); a person would simply drag that handle again.
    auto near = [](const Point2 &a, const Point2 &b) { return std::hypot(a.x - b.x, a.y - b.y) < 8.0; };
    std::vector<Point2> moved;
    for (int attempt = 0; attempt < 4; ++attempt)
    {
      Pause(300);
      moved = FindHandles(this->x->Grab(crop.x, crop.y, crop.width, crop.height));
      std::vector<Point2> astray, open;
      for (const Point2 &h : moved)
        if (std::none_of(targets.begin(), targets.end(), [&](const Point2 &t) { return near(h, t); }))
          astray.push_back(h);
      for (const Point2 &t : targets)
        if (std::none_of(moved.begin(), moved.end(), [&](const Point2 &h) { return near(h, t); }))
          open.push_back(t);
      if (astray.empty())
        break;
      std::sort(astray.begin(), astray.end(), byAngle(middle));
      std::sort(open.begin(), open.end(), byAngle(middle));
      for (size_t i = 0; i < astray.size() && i < open.size(); ++i)
        this->x->Drag(static_cast<int>(std::lround(astray[i].x)), static_cast<int>(std::lround(astray[i].y)),
                      static_cast<int>(std::lround(open[i].x)), static_cast<int>(std::lround(open[i].y)));
    }
    EXPECT_GE(moved.size(), 4u);  // a handle may hide behind the red line it joins
    for (const Point2 &h : moved)
      EXPECT_TRUE(std::any_of(targets.begin(), targets.end(), [&](const Point2 &t) { return near(h, t); }))
        << "a handle at " << h.x << " " << h.y << " is not where it was dragged";
  }

  // The top-level windows there are now; a box that appears later is not among them.
  std::vector<unsigned long> Windows()
  {
    std::vector<unsigned long> ids;
    for (const XClient::Window &w : this->x->TopLevelWindows())
      ids.push_back(w.id);
    return ids;
  }

  // Waits for the message box the dialog shows at the end of a successful run ("Done!", widened to more than
  // 300 pixels; a failed run shows none), then answers it with Return. `before` lists the windows that were
  // there before the action that ends the run.
  bool WaitForDoneBox(int timeoutMs, const std::vector<unsigned long> &before)
  {
    std::vector<unsigned long> known = before;
    XClient::Window box;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end)
    {
      if (this->x->WaitForWindow("", box, 1000, known))
      {
        if (box.id == this->dialog.id || box.title.find("Visualization Toolkit") != std::string::npos)
        {
          known.push_back(box.id);
          continue;
        }
        EXPECT_GT(box.width, 300) << "not the wide Done! box";
        this->x->Focus(box);
        this->x->Key("Return");
        Pause(300);
        return true;
      }
      if (!this->program->Running())
        return false;
    }
    return false;
  }

  // The user page's log pane, copied as a person would: click into it, select all, copy.
  std::string UserPane()
  {
    this->x->Focus(this->dialog);
    this->Click(kUserPane);
    this->x->Key("a", {"Control_L"});
    this->x->Key("c", {"Control_L"});
    return this->x->Clipboard();
  }

  // With CASTREL_SCREENSHOT_DIR set, saves a picture of the window as NAME.png there.
  void SaveScreenshot(const XClient::Window &window, const std::string &name)
  {
    const char *dir = std::getenv("CASTREL_SCREENSHOT_DIR");
    if (!dir)
      return;
    fs::create_directories(dir);
    const XClient::Image image = this->x->Grab(window.x, window.y, window.width, window.height);
    auto picture = vtkSmartPointer<vtkImageData>::New();
    picture->SetDimensions(image.width, image.height, 1);
    picture->AllocateScalars(VTK_UNSIGNED_CHAR, 3);
    auto *out = static_cast<std::uint8_t *>(picture->GetScalarPointer());
    for (int row = 0; row < image.height; ++row)  // VTK's rows run bottom up
      std::copy_n(image.At(0, row), 3 * image.width, out + 3 * (image.height - 1 - row) * image.width);
    auto writer = vtkSmartPointer<vtkPNGWriter>::New();
    writer->SetFileName((std::string(dir) + "/" + name + ".png").c_str());
    writer->SetInputData(picture);
    writer->Write();
  }

  std::unique_ptr<XvfbServer> server;
  std::unique_ptr<XClient> x;
  std::unique_ptr<TempFolder> home;
  std::unique_ptr<Program> program;
  XClient::Window dialog;
};

const std::string kPrepared = "/Sequence/1/AS_Algorithm_8_crop_deci_0.9_normal.stl";
const std::string kRemeshed = "/Sequence/1/1.Remesh/AS_Algorithm_8_crop_deci_0.9_normal_Remesh_0.4.stl";
const std::string kDenoised = "/Sequence/1/2.Denoising/AS_Algorithm_8_deci_0.9_normal_Remesh_0.4_cut_G_GT.stl";

void ExpectInOrder(const std::string &pane, const std::vector<std::string> &lines)
{
  std::size_t at = 0;
  for (const std::string &line : lines)
  {
    const std::size_t found = pane.find(line, at);
    EXPECT_NE(found, std::string::npos) << "\"" << line << "\" missing or out of order in the pane:\n" << pane;
    if (found != std::string::npos)
      at = found + line.size();
  }
}

class WholeModelRun : public EndToEndTest, public ::testing::WithParamInterface<ScanCase>
{
};

TEST_P(WholeModelRun, DraggedLoopAroundTheModelKeepsAllOfIt)
{
  const ScanCase c = GetParam();
  const std::string folder = this->WriteScan(c);
  this->StartRun(folder, c.slices - 1);
  if (HasFatalFailure())
    return;
  XClient::Window crop;
  ASSERT_TRUE(this->WaitForCropWindow(crop)) << "the crop window never opened";
  EXPECT_GE(crop.width, 590);
  EXPECT_GE(crop.height, 590);
  // The console goes to a file here: its lines are there while the program runs, not only when it ends.
  EXPECT_NE(this->program->Console().find("ITK and VTK Connection Succeed\n"), std::string::npos)
    << this->program->Console();
  this->DragHandlesAround(crop, c.loop);
  if (HasFatalFailure())
    return;
  this->SaveScreenshot(crop, std::string("crop-window-") + c.name);
  const std::vector<unsigned long> before = this->Windows();
  this->x->Focus(crop);
  this->x->Key("c");
  ASSERT_TRUE(this->WaitForDoneBox(300000, before)) << "no Done! box at the end of the run; pane:\n"
                                                    << this->UserPane();

  // While the program still runs, its console file already holds every step's texts up to the last one.
  const std::string console = this->program->Console();
  for (const char *text : {"ROI Cropping...END", "Writing property STL output", "Remesh : 10", "Ok\n"})
    EXPECT_NE(console.find(text), std::string::npos) << text << " is not in the console file:\n" << console;
  this->SaveScreenshot(this->dialog, std::string("user-page-after-run-") + c.name);
  ExpectInOrder(this->UserPane(),
                {"Modeling Process Start", "Itk Function Processing Time : ", "ROI Cropping...START",
                 "Extract Largest Region Start!", "Extract Largest Region End!", "Vtk Crop Processing Time : ",
                 "Decimate", "Decimate Done", "Decimation Processing Time : ", "Normal Vector Processing",
                 "Normal Vector Processing END", "Re-Meshing", "Remesh Done", "Re-Meshing Processing Time : ",
                 "Vtk Total Processing Time : "});
  EXPECT_FALSE(fs::exists(folder + "/temp/0000.dcm")) << "the staged copies were not removed";

  // Every output is closed and consistently oriented.
  for (const std::string &file : {kPrepared, kRemeshed, kDenoised})
  {
    SCOPED_TRACE(file);
    ASSERT_TRUE(fs::exists(folder + file));
    const StlFigures f = MeasureStl(folder + file);
    EXPECT_GT(f.triangles, 1000);
    EXPECT_EQ(f.boundaryEdges, 0);
    EXPECT_EQ(f.nonManifoldEdges, 0);
    EXPECT_EQ(f.inconsistentEdges, 0);
  }

  // The batch program, given the same settings and the region the dialog run kept (its crop_region.txt),
  // writes the same three files, byte for byte.
  {
    std::vector<std::string> dialogFiles;
    for (const std::string &file : {kPrepared, kRemeshed, kDenoised})
      dialogFiles.push_back(ReadFile(folder + file));
    const std::string region = folder + "/dialog-region.txt";
    fs::copy_file(folder + "/Sequence/1/crop_region.txt", region);
    if (const char *keep = std::getenv("CASTREL_E2E_KEEP"))
      fs::copy(folder, keep, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove_all(folder + "/Sequence");
    const std::string command = std::string(CASTREL_BATCH) + " --kind stone --method 8 --position -20 -20 0 --last " +
                                std::to_string(c.slices - 1) + " --region '" + region + "' '" + folder +
                                "' > '" + folder + "/batch.log' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(folder + "/batch.log");
    int i = 0;
    for (const std::string &file : {kPrepared, kRemeshed, kDenoised})
    {
      const std::string batchFile = ReadFile(folder + file);
      EXPECT_TRUE(batchFile == dialogFiles[i]) << file << " differs between the dialog and the batch run ("
                                               << dialogFiles[i].size() << " and " << batchFile.size() << " bytes)";
      ++i;
    }
  }

  // The whole model was kept: the prepared surface is closed (a cut would leave an open rim) and spans the exact
  // model's extent along every axis (the working frame turns the model but keeps its extents).
  const PhantomModel model(c.kind);
  double centre[3], half[3];
  model.Bounds(centre, half);
  const StlFigures prepared = MeasureStl(folder + kPrepared);
  for (int a = 0; a < 3; ++a)
    EXPECT_NEAR(prepared.extent[a], 2 * half[a], 3 * c.voxel) << "axis " << a;
}

INSTANTIATE_TEST_SUITE_P(
  GeneratedScans, WholeModelRun,
  ::testing::Values(ScanCase{"stone192", PhantomKind::Stone, 192, 192, 150, 0.4, 7, Loop::CloseAroundModel},
                    ScanCase{"stone128", PhantomKind::Stone, 128, 128, 90, 0.6, 3, Loop::NearWindowBorder}),
  [](const ::testing::TestParamInfo<ScanCase> &info) { return std::string(info.param.name); });

TEST_F(EndToEndTest, ClosingTheCropWindowWithoutCWritesNothingAndSaysDone)
{
  const std::string folder = this->WriteScan({"small", PhantomKind::Stone, 96, 96, 40, 0.8, 2, Loop::CloseAroundModel});
  this->StartRun(folder, 39);
  if (HasFatalFailure())
    return;
  XClient::Window crop;
  ASSERT_TRUE(this->WaitForCropWindow(crop)) << "the crop window never opened";
  const std::vector<unsigned long> before = this->Windows();
  this->x->Close(crop);  // the window manager's close button
  ASSERT_TRUE(this->WaitForDoneBox(60000, before));
  EXPECT_FALSE(fs::exists(folder + kPrepared));
  EXPECT_FALSE(fs::exists(folder + kRemeshed));
  EXPECT_FALSE(fs::exists(folder + kDenoised));
  EXPECT_FALSE(fs::exists(folder + "/temp/0000.dcm"));
}

// An X server without OpenGL (no GLX extension): the dialog works, the crop window cannot open.
class NoOpenGLDisplay : public EndToEndTest
{
protected:
  std::vector<std::string> ServerArguments() const override { return {"-extension", "GLX"}; }
};

TEST_F(NoOpenGLDisplay, ARunThatCannotOpenTheCropWindowSaysWhyAndIsNotDone)
{
  const std::string folder = this->WriteScan({"small", PhantomKind::Stone, 96, 96, 40, 0.8, 2, Loop::CloseAroundModel});
  this->StartRun(folder, 39);
  if (HasFatalFailure())
    return;
  // The run ends on its own: the pane says why, and no box appears.
  std::string pane;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end && pane.find("The crop window could not be opened: ") == std::string::npos)
  {
    Pause(500);
    pane = this->UserPane();
  }
  EXPECT_NE(pane.find("The crop window could not be opened: "), std::string::npos) << pane;
  EXPECT_NE(pane.find("GLX"), std::string::npos) << pane;
  EXPECT_FALSE(this->WaitForDoneBox(3000, {this->dialog.id})) << "a failed run was reported as done";
  EXPECT_TRUE(this->program->Running()) << "the program ended";
  // The OK button is back: pressing it asks again, and No leaves everything as it is.
  this->x->Focus(this->dialog);
  this->Click(kOkButton);
  XClient::Window question;
  EXPECT_TRUE(this->x->WaitForWindow("Confirmation", question, 10000)) << "OK did not come back";
  this->x->Focus(question);
  this->x->Key("n", {"Alt_L"});
  EXPECT_FALSE(fs::exists(folder + "/temp/0000.dcm")) << "the staged copies were not removed";
  EXPECT_FALSE(fs::exists(folder + kPrepared));
}
} // namespace
