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
const Spot kImpressionButton{20 + 123 + 75, 20 + 318 + 20};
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

const char *const kResultViewTitle = "Result View";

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
// The result view's colour scale: red outward, blue inward, near white where the surface stayed.
bool IsOutward(const std::uint8_t *p)
{
  return p[0] > 140 && p[1] < 90 && p[2] < 90;
}
bool IsInward(const std::uint8_t *p)
{
  return p[2] > 140 && p[0] < 110 && p[1] < 120;
}
int CountPixels(const XClient::Image &image, bool (*inClass)(const std::uint8_t *))
{
  int n = 0;
  for (int row = 0; row < image.height; ++row)
    for (int column = 0; column < image.width; ++column)
      n += inClass(image.At(column, row));
  return n;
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
// orientation, the extent along each axis and the enclosed volume.
struct StlFigures
{
  vtkIdType triangles = 0;
  int boundaryEdges = 0, nonManifoldEdges = 0, inconsistentEdges = 0;
  double extent[3] = {0, 0, 0};
  double volume = 0;  // enclosed, signed: positive when the facets face outward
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
    if (ids->GetNumberOfIds() == 3)
    {
      double a[3], b[3], d[3];
      mesh->GetPoint(ids->GetId(0), a);
      mesh->GetPoint(ids->GetId(1), b);
      mesh->GetPoint(ids->GetId(2), d);
      f.volume += (a[0] * (b[1] * d[2] - b[2] * d[1]) - a[1] * (b[0] * d[2] - b[2] * d[0]) +
                   a[2] * (b[0] * d[1] - b[1] * d[0])) / 6.0;
    }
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

// A map of heights seen from above: for each cell of a square grid (symmetric about x = 0), the height of the
// highest surface point over it, NaN where there is none.
struct HeightMap
{
  double step = 1.0, y0 = 0;
  int nx = 0, ny = 0;
  std::vector<double> top;
  double X(int i) const { return (i - 0.5 * (nx - 1)) * step; }
  double Y(int j) const { return y0 + j * step; }
  double &At(int i, int j) { return top[static_cast<size_t>(j) * nx + i]; }
  double At(int i, int j) const { return top[static_cast<size_t>(j) * nx + i]; }
  bool Cell(double x, double y, int &i, int &j) const
  {
    i = static_cast<int>(std::lround(x / step + 0.5 * (nx - 1)));
    j = static_cast<int>(std::lround((y - y0) / step));
    return i >= 0 && j >= 0 && i < nx && j < ny;
  }
};

// The grid over the exact model's footprint, 1 mm cells, no heights yet.
HeightMap EmptyMap(const PhantomModel &model)
{
  double centre[3], half[3];
  model.Bounds(centre, half);
  HeightMap map;
  map.nx = 2 * static_cast<int>(std::ceil(std::fabs(centre[0]) + half[0])) + 2;
  map.y0 = std::floor(centre[1] - half[1]) - 1;
  map.ny = static_cast<int>(std::ceil(2 * half[1])) + 3;
  map.top.assign(static_cast<size_t>(map.nx) * map.ny, NAN);
  return map;
}

// The exact model's top over each cell centre, found from above to 0.01 mm.
HeightMap ExactTop(const PhantomModel &model)
{
  double centre[3], half[3];
  model.Bounds(centre, half);
  HeightMap map = EmptyMap(model);
  for (int j = 0; j < map.ny; ++j)
    for (int i = 0; i < map.nx; ++i)
    {
      const double x = map.X(i), y = map.Y(j);
      for (double z = centre[2] + half[2] + 1.0; z > centre[2] - half[2] - 1.0; z -= 0.1)
        if (model.SignedDistance(x, y, z) < 0)
        {
          double above = z + 0.1, below = z;
          while (above - below > 0.01)
          {
            const double middle = 0.5 * (above + below);
            (model.SignedDistance(x, y, middle) < 0 ? below : above) = middle;
          }
          map.At(i, j) = below;
          break;
        }
    }
  return map;
}

// The top of an STL surface over each cell, in the scanner's frame (the file's points minus the object position):
// its triangles sampled every 0.3 mm or closer.
HeightMap FileTop(const std::string &path, const PhantomModel &model, const double position[3])
{
  HeightMap map = EmptyMap(model);
  auto reader = vtkSmartPointer<vtkSTLReader>::New();
  reader->SetFileName(path.c_str());
  reader->Update();
  vtkPolyData *mesh = reader->GetOutput();
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c)
  {
    mesh->GetCellPoints(c, ids);
    if (ids->GetNumberOfIds() != 3)
      continue;
    double v[3][3];
    for (int k = 0; k < 3; ++k)
    {
      mesh->GetPoint(ids->GetId(k), v[k]);
      for (int a = 0; a < 3; ++a)
        v[k][a] -= position[a];
    }
    double longest = 0;
    for (int k = 0; k < 3; ++k)
      longest = std::max(longest, std::hypot(v[k][0] - v[(k + 1) % 3][0], v[k][1] - v[(k + 1) % 3][1]));
    const int n = std::max(1, static_cast<int>(std::ceil(longest / 0.3)));
    for (int a = 0; a <= n; ++a)
      for (int b = 0; a + b <= n; ++b)
      {
        const double u = double(a) / n, w = double(b) / n, r = 1.0 - u - w;
        double p[3];
        for (int k = 0; k < 3; ++k)
          p[k] = r * v[0][k] + u * v[1][k] + w * v[2][k];
        int i, j;
        if (map.Cell(p[0], p[1], i, j) && std::fabs(p[0] - map.X(i)) < 0.3 && std::fabs(p[1] - map.Y(j)) < 0.3 &&
            !(map.At(i, j) >= p[2]))
          map.At(i, j) = p[2];
      }
  }
  return map;
}

// The cells of the marker's dimple (the top lower there than at the same place mirrored in x, where the object
// without its marker is symmetric) and those cells mirrored in x.
struct MarkerCells
{
  std::vector<std::pair<int, int>> marker, mirror;
};

MarkerCells FindMarker(const HeightMap &exact)
{
  MarkerCells cells;
  for (int j = 0; j < exact.ny; ++j)
    for (int i = 0; i < exact.nx; ++i)
    {
      const int mirrored = exact.nx - 1 - i;
      if (exact.At(i, j) < exact.At(mirrored, j) - 2.0)
      {
        cells.marker.push_back({i, j});
        cells.mirror.push_back({mirrored, j});
      }
    }
  return cells;
}

// Mean of a map over some of its cells (cells without a value are left out).
double MeanOver(const HeightMap &map, const std::vector<std::pair<int, int>> &cells)
{
  double sum = 0;
  int count = 0;
  for (const auto &c : cells)
    if (std::isfinite(map.At(c.first, c.second)))
      sum += map.At(c.first, c.second), ++count;
  return count ? sum / count : NAN;
}

// The picture's brightness over each cell of the model's top, as the crop window shows it: the model's footprint
// fitted to the model's box on the screen (x to the right, y up), the brightness averaged over the pixels of the
// cell.
HeightMap PictureBrightness(const XClient::Image &image, const double box[4], const HeightMap &exact)
{
  HeightMap brightness = exact;
  double xMin = 1e9, xMax = -1e9, yMin = 1e9, yMax = -1e9;
  for (int j = 0; j < exact.ny; ++j)
    for (int i = 0; i < exact.nx; ++i)
      if (std::isfinite(exact.At(i, j)))
        xMin = std::min(xMin, exact.X(i)), xMax = std::max(xMax, exact.X(i)), yMin = std::min(yMin, exact.Y(j)),
        yMax = std::max(yMax, exact.Y(j));
  const double sx = (box[2] - box[0]) / (xMax - xMin + exact.step), sy = (box[3] - box[1]) / (yMax - yMin + exact.step);
  for (int j = 0; j < exact.ny; ++j)
    for (int i = 0; i < exact.nx; ++i)
    {
      brightness.At(i, j) = NAN;
      if (!std::isfinite(exact.At(i, j)))
        continue;
      const double left = box[0] - image.x + (exact.X(i) - 0.5 * exact.step - xMin) * sx;
      const double upper = box[1] - image.y + (yMax - exact.Y(j) - 0.5 * exact.step) * sy;
      double sum = 0;
      int count = 0;
      for (int y = static_cast<int>(std::ceil(upper)); y < upper + exact.step * sy; ++y)
        for (int x = static_cast<int>(std::ceil(left)); x < left + exact.step * sx; ++x)
          if (x >= 0 && y >= 0 && x < image.width && y < image.height)
          {
            const std::uint8_t *p = image.At(x, y);
            sum += 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2], ++count;
          }
      if (count)
        brightness.At(i, j) = sum / count;
    }
  return brightness;
}

// How bright the exact top would look under the crop window's lights (one from the upper left and in front, a
// weaker one from the viewer; both diffuse): the shading of its slope in each cell.
HeightMap LitTop(const HeightMap &exact)
{
  HeightMap lit = exact;
  const double key[3] = {-1.0 / 1.8547, 1.0 / 1.8547, 1.2 / 1.8547};
  for (int j = 0; j < exact.ny; ++j)
    for (int i = 0; i < exact.nx; ++i)
    {
      lit.At(i, j) = NAN;
      if (i == 0 || j == 0 || i + 1 == exact.nx || j + 1 == exact.ny)
        continue;
      const double dx = (exact.At(i + 1, j) - exact.At(i - 1, j)) / (2 * exact.step);
      const double dy = (exact.At(i, j + 1) - exact.At(i, j - 1)) / (2 * exact.step);
      if (!std::isfinite(dx) || !std::isfinite(dy))
        continue;
      const double length = std::sqrt(dx * dx + dy * dy + 1.0);
      const double n[3] = {-dx / length, -dy / length, 1.0 / length};
      lit.At(i, j) = 0.45 * n[2] + 0.75 * std::max(0.0, n[0] * key[0] + n[1] * key[1] + n[2] * key[2]);
    }
  return lit;
}

// Correlation of two maps over the given cells (or over every cell where both have a value).
double Correlation(const HeightMap &a, const HeightMap &b, const std::vector<std::pair<int, int>> *cells = nullptr)
{
  std::vector<std::pair<int, int>> all;
  if (!cells)
  {
    for (int j = 0; j < a.ny; ++j)
      for (int i = 0; i < a.nx; ++i)
        all.push_back({i, j});
    cells = &all;
  }
  double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (const auto &c : *cells)
  {
    const double u = a.At(c.first, c.second), v = b.At(c.first, c.second);
    if (!std::isfinite(u) || !std::isfinite(v))
      continue;
    n += 1, sa += u, sb += v, saa += u * u, sbb += v * v, sab += u * v;
  }
  const double cov = sab / n - (sa / n) * (sb / n);
  const double va = saa / n - (sa / n) * (sa / n), vb = sbb / n - (sb / n) * (sb / n);
  return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0.0;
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
  bool topDown = false;  // slice files numbered from the top down
};

// The dialog's object position for each kind (its defaults, which the runs keep).
const double kStonePosition[3] = {-20, -20, 0};
const double kImpressionPosition[3] = {-50, -50, 12.5};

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
    s.topDown = c.topDown;
    s.marker = true;  // no mirror image of the object matches it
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

  // Starts the program, chooses the kind of object, picks the folder through Qt's folder chooser, sets the slice
  // range and presses OK and Yes. Leaves the program's run going.
  void StartRun(const std::string &folder, int lastSlice, PhantomKind kind = PhantomKind::Stone)
  {
    this->program = std::make_unique<Program>(this->server->Display(), this->home->Path());
    ASSERT_TRUE(this->x->WaitForWindow("Veltra", this->dialog, 30000)) << "the dialog did not appear";
    this->x->Focus(this->dialog);
    this->Click(kind == PhantomKind::Stone ? kStoneButton : kImpressionButton);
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
  void DragHandlesAround(const XClient::Window &crop, Loop loop, double box[4], const std::string &name)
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
    ASSERT_TRUE(FindModelBox(image, box)) << "the surface is not visible in the crop window";
    this->SaveScreenshot(crop, "crop-window-opened-" + name);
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
  // 300 pixels; a failed run shows none; the result view that opens beside it is passed over), then answers it
  // with Return. `before` lists the windows that were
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
        if (box.id == this->dialog.id || box.title.find("Visualization Toolkit") != std::string::npos ||
            box.title.find(kResultViewTitle) != std::string::npos)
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

TEST_P(WholeModelRun, TheCropWindowShowsTheTopAndTheFilesStandAsScanned)
{
  const ScanCase c = GetParam();
  const bool stone = c.kind == PhantomKind::Stone;
  const double *position = stone ? kStonePosition : kImpressionPosition;
  const PhantomModel model(c.kind, true);
  const HeightMap exact = ExactTop(model);
  const MarkerCells cells = FindMarker(exact);
  ASSERT_GT(cells.marker.size(), 5u);

  const std::string folder = this->WriteScan(c);
  this->StartRun(folder, c.slices - 1, c.kind);
  if (HasFatalFailure())
    return;
  XClient::Window crop;
  ASSERT_TRUE(this->WaitForCropWindow(crop)) << "the crop window never opened";
  EXPECT_GE(crop.width, 590);
  EXPECT_GE(crop.height, 590);
  // The console goes to a file here: its lines are there while the program runs, not only when it ends.
  EXPECT_NE(this->program->Console().find("ITK and VTK Connection Succeed\n"), std::string::npos)
    << this->program->Console();
  double box[4];
  this->DragHandlesAround(crop, c.loop, box, c.name);
  if (HasFatalFailure())
    return;
  this->SaveScreenshot(crop, std::string("crop-window-") + c.name);

  // The window shows the side that was up in the scanner, seen from above with x to the right and y up: the
  // picture's brightness follows the shading of the exact model's top under the window's lights (its teeth,
  // ridge, or the impression's cavity), and it does so at the marker's dimple on the +x side too. Seen from below
  // the model would show its flat base; mirrored, its slopes lit from the wrong side and its dimple on the other.
  {
    const HeightMap picture = PictureBrightness(this->x->Grab(crop.x, crop.y, crop.width, crop.height), box, exact);
    const HeightMap lit = LitTop(exact);
    std::vector<std::pair<int, int>> markerPlaces = cells.marker;
    markerPlaces.insert(markerPlaces.end(), cells.mirror.begin(), cells.mirror.end());
    const double whole = Correlation(picture, lit), marker = Correlation(picture, lit, &markerPlaces);
    std::printf("%s: the picture's brightness against the lit exact top: correlation %.2f, at the marker and its "
                "mirror place %.2f\n",
                c.name, whole, marker);
    EXPECT_GT(whole, 0.5) << "the crop window does not show the model's top";
    EXPECT_GT(marker, 0.5) << "the crop window shows the marker elsewhere: a mirror image";
  }

  const std::vector<unsigned long> before = this->Windows();
  this->x->Focus(crop);
  this->x->Key("c");
  // The crop window leaves the screen as the run goes on (not at its end).
  {
    bool gone = false;
    for (int attempt = 0; attempt < 50 && !gone; ++attempt)
      Pause(100), gone = !this->x->WindowExists(crop.id);
    EXPECT_TRUE(gone) << "the crop window stays on the screen after \"c\"";
  }
  ASSERT_TRUE(this->WaitForDoneBox(300000, before)) << "no Done! box at the end of the run; pane:\n"
                                                    << this->UserPane();

  // The result view opens by itself once the run has ended: the denoised surface with its colour scale, then on
  // "p" the prepared surface in the crop window's colour; its close button closes it and the program goes on.
  {
    XClient::Window view;
    ASSERT_TRUE(this->x->WaitForWindow(kResultViewTitle, view, 60000)) << "the result view did not open";
    Pause(1000);  // its first picture
    this->SaveScreenshot(view, std::string("result-view-") + c.name);
    const XClient::Image denoised = this->x->Grab(view.x, view.y, view.width, view.height);
    EXPECT_GT(CountPixels(denoised, IsOutward), 100) << "no outward end of the colour scale";
    EXPECT_GT(CountPixels(denoised, IsInward), 100) << "no inward end of the colour scale";
    EXPECT_LT(CountPixels(denoised, IsSurface), 200) << "the prepared surface shows instead of the denoised one";
    // The dialog may take the keyboard back as its Done! box goes: the key is typed again while the view has not
    // answered ("p" twice shows the same).
    int prepared = 0;
    for (int attempt = 0; attempt < 40 && prepared < 2000; ++attempt)
    {
      if (attempt % 10 == 0)
      {
        this->x->Focus(view);
        this->x->Key("p");
      }
      Pause(200);
      prepared = CountPixels(this->x->Grab(view.x, view.y, view.width, view.height), IsSurface);
    }
    EXPECT_GT(prepared, 2000) << "\"p\" did not show the prepared surface";
    this->x->Close(view);
    bool gone = false;
    for (int attempt = 0; attempt < 25 && !gone; ++attempt)
      Pause(200), gone = !this->x->WindowExists(view.id);
    EXPECT_TRUE(gone) << "the result view did not close";
    EXPECT_TRUE(this->program->Running());
  }

  // While the program still runs, its console file already holds every step's texts up to the last one.
  const std::string console = this->program->Console();
  for (const char *text : {"ROI Cropping...END", "Writing property STL output", "Remesh : 10", "Ok\n"})
    EXPECT_NE(console.find(text), std::string::npos) << text << " is not in the console file:\n" << console;
  this->SaveScreenshot(this->dialog, std::string("user-page-after-run-") + c.name);
  const std::string pane = this->UserPane();
  ExpectInOrder(pane, {"Modeling Process Start", "Itk Function Processing Time : ", "ROI Cropping...START",
                       "Extract Largest Region Start!", "Extract Largest Region End!", "Vtk Crop Processing Time : ",
                       "Decimate", "Decimate Done", "Decimation Processing Time : ", "Normal Vector Processing",
                       "Normal Vector Processing END", "Re-Meshing", "Remesh Done", "Re-Meshing Processing Time : ",
                       "Vtk Total Processing Time : "});
  EXPECT_EQ(pane.find("Slice positions not usable"), std::string::npos) << pane;
  EXPECT_FALSE(fs::exists(folder + "/temp/0000.dcm")) << "the staged copies were not removed";

  // Every output is closed, consistently oriented and faces outward, and stands as the model stood in the
  // scanner: in the scanner's frame (the file minus the object position) its top seen from above is the exact
  // model's top (teeth, or the impression's working side, towards +z), with the marker's dimple where the
  // object has it (not a mirror image).
  for (const std::string &file : {kPrepared, kRemeshed, kDenoised})
  {
    SCOPED_TRACE(file);
    ASSERT_TRUE(fs::exists(folder + file));
    const StlFigures f = MeasureStl(folder + file);
    EXPECT_GT(f.triangles, 1000);
    EXPECT_EQ(f.boundaryEdges, 0);
    EXPECT_EQ(f.nonManifoldEdges, 0);
    EXPECT_EQ(f.inconsistentEdges, 0);
    EXPECT_GT(f.volume, 0.0) << "the facets face inward";
    const HeightMap top = FileTop(folder + file, model, position);
    int compared = 0, matching = 0;
    for (int j = 0; j < exact.ny; ++j)
      for (int i = 0; i < exact.nx; ++i)
        if (std::isfinite(exact.At(i, j)) && std::isfinite(top.At(i, j)))
          ++compared, matching += std::fabs(top.At(i, j) - exact.At(i, j)) < 4 * c.voxel;
    // The dimple's depth below the top at its mirror place (the denoising rounds it off somewhat).
    const double depth = MeanOver(top, cells.mirror) - MeanOver(top, cells.marker);
    const double exactDepth = MeanOver(exact, cells.mirror) - MeanOver(exact, cells.marker);
    std::printf("%s %s: top as the exact model's in %d of %d cells; dimple %.2f mm deep (exact %.2f mm)\n", c.name,
                file.c_str(), matching, compared, depth, exactDepth);
    EXPECT_GT(matching, 0.9 * compared) << "the file does not stand as the model stood in the scanner";
    EXPECT_GT(depth, 0.5 * exactDepth) << "no dimple where the object has it: a mirror image";
  }

  // The batch program, given the same settings and the region the dialog run kept (its crop_region.txt),
  // writes the same three files, byte for byte.
  {
    std::vector<std::string> dialogFiles;
    for (const std::string &file : {kPrepared, kRemeshed, kDenoised})
      dialogFiles.push_back(ReadFile(folder + file));
    const std::string region = folder + "/dialog-region.txt";
    fs::copy_file(folder + "/Sequence/1/crop_region.txt", region);
    EXPECT_NE(ReadFile(region).find("\nframe scanner\n"), std::string::npos) << ReadFile(region);
    if (const char *keep = std::getenv("CASTREL_E2E_KEEP"))
      fs::copy(folder, keep, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove_all(folder + "/Sequence");
    char settings[160];
    std::snprintf(settings, sizeof settings, " --kind %s --method 8 --position %g %g %g --last %d ",
                  stone ? "stone" : "impression", position[0], position[1], position[2], c.slices - 1);
    const std::string command = std::string(CASTREL_BATCH) + settings + "--region '" + region + "' '" + folder +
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
  // model's extent along every axis.
  double centre[3], half[3];
  model.Bounds(centre, half);
  const StlFigures prepared = MeasureStl(folder + kPrepared);
  for (int a = 0; a < 3; ++a)
    EXPECT_NEAR(prepared.extent[a], 2 * half[a], 3 * c.voxel) << "axis " << a;
}

INSTANTIATE_TEST_SUITE_P(
  GeneratedScans, WholeModelRun,
  ::testing::Values(
    ScanCase{"stone", PhantomKind::Stone, 192, 176, 56, 0.4, 7, Loop::CloseAroundModel, false},
    ScanCase{"stone-numbered-down", PhantomKind::Stone, 128, 120, 36, 0.6, 3, Loop::NearWindowBorder, true},
    ScanCase{"impression", PhantomKind::Impression, 136, 124, 40, 0.6, 5, Loop::CloseAroundModel, false},
    ScanCase{"impression-numbered-down", PhantomKind::Impression, 136, 124, 40, 0.6, 6, Loop::NearWindowBorder,
             true}),
  [](const ::testing::TestParamInfo<ScanCase> &info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
  });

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
