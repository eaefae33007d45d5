// castrel-batch run as a command, as a lab's script runs it: exit status, what it writes, its report.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkPNGReader.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>

#include "DicomSeriesWriter.h"
#include "ParameterFile.h"
#include "ProgramRun.h"
#include "SmallScan.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

namespace
{
std::string ReadAll(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Result = ProgramRun;

// Runs castrel-batch with the arguments (standard output is thrown away with discardOutput).
Result Batch(const std::vector<std::string> &arguments, const std::string &folder, bool discardOutput = false)
{
  return RunProgram(CASTREL_BATCH, arguments, folder, discardOutput);
}

std::uint32_t StlTriangles(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  char header[84] = {};
  in.read(header, 84);
  std::uint32_t count = 0;
  std::memcpy(&count, header + 80, 4);
  return count;
}

const char *const kPrepared = "/Sequence/1/AS_Algorithm_8_crop_deci_0.9_normal.stl";
const char *const kRemeshed = "/Sequence/1/1.Remesh/AS_Algorithm_8_crop_deci_0.9_normal_Remesh_0.4.stl";
const char *const kDenoised = "/Sequence/1/2.Denoising/AS_Algorithm_8_deci_0.9_normal_Remesh_0.4_cut_G_GT.stl";

class BatchProgram : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    scan = WriteSmallStoneScan("batch-program", 9).release();
    ASSERT_NE(scan, nullptr);
  }
  static void TearDownTestSuite()
  {
    delete scan;
    scan = nullptr;
  }
  void TearDown() override
  {
    fs::remove_all(scan->Path() + "/Sequence");
    fs::remove_all(scan->Path() + "/temp");
  }
  static TempFolder *scan;
};
TempFolder *BatchProgram::scan = nullptr;

TEST_F(BatchProgram, WritesTheThreeFilesAndAReportThatMatchesThem)
{
  const std::string report = scan->Path() + "/report.json";
  const Result r = Batch({"--kind", "stone", "--position", "0", "0", "0", "--report", report, scan->Path()}, scan->Path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string json = ReadAll(report);
  EXPECT_NE(json.find("\"status\": \"succeeded\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"surface\": \"binary\""), std::string::npos) << json;
  for (const char *file : {kPrepared, kRemeshed, kDenoised})
  {
    SCOPED_TRACE(file);
    const std::string path = scan->Path() + file;
    ASSERT_TRUE(fs::exists(path));
    // The report names the file with its triangle count, closed and consistently oriented.
    const std::string entry = "{\"path\": \"" + path + "\", \"exists\": true, \"triangles\": " +
                              std::to_string(StlTriangles(path)) + ", ";
    const std::size_t at = json.find(entry);
    ASSERT_NE(at, std::string::npos) << entry << "\n" << json;
    const std::string rest = json.substr(at, json.find('}', at) - at);
    EXPECT_NE(rest.find("\"closed\": true"), std::string::npos) << rest;
    EXPECT_NE(rest.find("\"consistently_oriented\": true"), std::string::npos) << rest;
  }
  // How far the denoising moved the surface, in the report and among the run's lines.
  EXPECT_NE(json.find("\"denoise_displacement_mm\": {\"mean_absolute\": "), std::string::npos) << json;
  EXPECT_NE(r.out.find("[castrel] De-Noising moved the surface by "), std::string::npos);
  for (const char *step : {"Reading", "Segmentation", "Remeshing", "Denoising"})
    EXPECT_NE(json.find(std::string("{\"step\": \"") + step + "\""), std::string::npos) << step;
  // Pane lines are marked; the steps' console texts are not.
  EXPECT_NE(r.out.find("[castrel] Modeling Process Start\n"), std::string::npos);
  EXPECT_NE(r.out.find("[castrel] Remesh Done\n"), std::string::npos);
  EXPECT_NE(r.err.find("Segmentation END"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(scan->Path() + "/temp/0000.dcm"));
}

TEST_F(BatchProgram, AStepsRefusalReachesStandardErrorAndTheReportWithItsOwnCause)
{
  // Standard output (where the steps' texts go) is thrown away: the cause comes from the step's result.
  const std::string report = scan->Path() + "/refused.json";
  const Result r = Batch({"--kind", "stone", "--remesh", "100000", "--report", report, scan->Path()}, scan->Path(),
                         /*discardOutput=*/true);
  EXPECT_EQ(r.status, 1);
  const std::string cause = "Re-Meshing failed (the Re-Mesh value 100000 asks for ";
  EXPECT_NE(r.err.find("castrel-batch: the run failed: " + cause), std::string::npos) << r.err;
  const std::string json = ReadAll(report);
  EXPECT_NE(json.find("\"failure\": \"" + cause), std::string::npos) << json;
  EXPECT_FALSE(fs::exists(scan->Path() + kRemeshed));
  EXPECT_FALSE(fs::exists(scan->Path() + kDenoised));
}

TEST_F(BatchProgram, ARegionAroundNothingFailsWithStatusOne)
{
  std::ofstream(scan->Path() + "/nowhere.txt") << "500 500\n501 500\n501 501\n";
  const Result r = Batch({"--region", scan->Path() + "/nowhere.txt", scan->Path()}, scan->Path());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.err.find("ROI Cropping found no surface inside the contour"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(scan->Path() + kPrepared));
}

TEST_F(BatchProgram, ArgumentErrorsEndWithStatusTwoAndWriteNothing)
{
  std::ofstream(scan->Path() + "/two-points.txt") << "0 0\n1 1\n";
  std::ofstream(scan->Path() + "/broken-params.txt") << "radios : 3\n";
  // The nine lines of a file written before the holds on the input existed: read whole (the radius is then
  // refused, before anything runs).
  std::ofstream(scan->Path() + "/nine-params.txt")
    << "DenoiseType : 0\nLocalScheme : 0\nCentralFace : 1\nradius : 50.00000\nsigma_s : 0.75000\n"
       "sigma_r : 0.40000\nsmoothness : 0.40000\nNormal_Iteration_Num : 40\nVertex_Iteration_Num : 60\n";
  const std::string missing = scan->Path() + "/no-such-folder";
  const struct
  {
    std::vector<std::string> arguments;
    const char *says;
  } cases[] = {
    {{"--colour", "red", scan->Path()}, "unknown option --colour"},
    {{"--first", "abc", scan->Path()}, "--first: \"abc\" is not a whole number"},
    {{"--decimation", "0,5", scan->Path()}, "--decimation: \"0,5\" is not a number"},
    {{"--first", "5", "--last", "3", scan->Path()}, "Wrong range : 5 ~ 3."},
    {{missing}, "does not exist"},
    {{}, "no scan folder given"},
    {{"--denoise-params", scan->Path() + "/none.txt", scan->Path()}, "Cannot read the De-Noising Parameters file"},
    {{"--denoise-params", scan->Path() + "/broken-params.txt", scan->Path()}, "holds only 0 of the"},
    {{"--denoise-params", scan->Path() + "/nine-params.txt", scan->Path()},
     "The radius 50 is outside the range 0 to 10 for radius neighbourhoods."},
    {{"--region", scan->Path() + "/two-points.txt", scan->Path()}, "a region needs at least three"},
    {{"--kind", "denture", scan->Path()}, "--kind: \"denture\" is not one of impression, stone"},
    {{"--method", "13", scan->Path()}, "The threshold method 13 is outside the range 0 to 12."},
    {{"--remesh", scan->Path()}, "--remesh: "},
    {{"--surface", "grey", scan->Path()}, "--surface: \"grey\" is not one of binary, subvoxel"},
    {{scan->Path(), "--surface"}, "--surface needs binary or subvoxel"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.says);
    const Result r = Batch(c.arguments, scan->Path());
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(scan->Path() + "/Sequence"));
    EXPECT_FALSE(fs::exists(scan->Path() + "/temp"));
  }
  const Result help = Batch({"--help"}, scan->Path());
  EXPECT_EQ(help.status, 0);
  for (const char *option : {"--first", "--last", "--kind", "--purpose", "--method", "--decimation", "--position",
                             "--remesh", "--denoise-params", "--region", "--report", "--surface binary|subvoxel",
                             "(default"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}
} // namespace

namespace
{
// A region around the whole small scan, in the working frame.
std::string WriteWholeRegion(const std::string &path)
{
  std::ofstream(path) << "frame scanner\n-500 -500\n500 -500\n500 500\n-500 500\n";
  return path;
}

const char *const kVictimText = "a file outside the scan that no run may touch\n";
} // namespace

TEST_F(BatchProgram, LinksPlantedInTheScanFolderAreNeverWrittenThrough)
{
  TempFolder outside("batch-victims");
  const std::string region = WriteWholeRegion(outside / "region.txt");
  // Links where the program creates its probe, its temporary files and its region file, each to a file of its own
  // outside the scan.
  fs::create_directories(scan->Path() + "/temp");
  fs::create_directories(scan->Path() + "/Sequence/1/1.Remesh");
  fs::create_directories(scan->Path() + "/Sequence/1/2.Denoising");
  const std::vector<std::string> planted = {
    "/.castrel-write-test", "/temp/.castrel-write-test", "/Sequence/1/crop_region.txt",
    std::string(kPrepared) + ".part", std::string(kPrepared) + ".part.stl", std::string(kRemeshed) + ".part.stl",
    "/Sequence/1/2.Denoising/AS_Algorithm_8_deci_0.9_normal_Remesh_0.4_cut_G_GT.writing.stl"};
  for (std::size_t i = 0; i < planted.size(); ++i)
  {
    const std::string victim = outside / ("victim-" + std::to_string(i));
    std::ofstream(victim) << kVictimText;
    fs::create_symlink(victim, scan->Path() + planted[i]);
  }
  const Result r = Batch({"--kind", "stone", "--region", region, scan->Path()}, scan->Path());
  EXPECT_EQ(r.status, 0) << r.err;
  for (std::size_t i = 0; i < planted.size(); ++i)
    EXPECT_EQ(ReadAll(outside / ("victim-" + std::to_string(i))), kVictimText) << planted[i];
  // The region file is the run's own file now, not the link.
  EXPECT_FALSE(fs::is_symlink(scan->Path() + "/Sequence/1/crop_region.txt"));
  EXPECT_NE(ReadAll(scan->Path() + "/Sequence/1/crop_region.txt").find("frame scanner"), std::string::npos);
}

TEST_F(BatchProgram, AStagingFolderThatLinksElsewhereIsRefusedAndNothingThereIsRemoved)
{
  // Another folder with DICOM files and a staging list naming them: a run must not delete them.
  TempFolder elsewhere("batch-elsewhere");
  for (const char *name : {"0000.dcm", "0001.dcm"})
    std::ofstream(elsewhere / name) << "somebody's slice";
  std::ofstream(elsewhere / ".castrel-staged") << "0000.dcm\n0001.dcm\n";
  fs::create_symlink(elsewhere.Path(), scan->Path() + "/temp");
  const Result r = Batch({"--kind", "stone", scan->Path()}, scan->Path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("The folder " + scan->Path() + "/temp is a link to another place"), std::string::npos)
    << r.err;
  for (const char *name : {"0000.dcm", "0001.dcm"})
    EXPECT_EQ(ReadAll(elsewhere / name), "somebody's slice");
  EXPECT_FALSE(fs::exists(scan->Path() + kPrepared));
  fs::remove(scan->Path() + "/temp");
}

TEST_F(BatchProgram, AFailedRerunKeepsTheEarlierFilesButNeverReportsThemAsItsOwn)
{
  ASSERT_EQ(Batch({"--kind", "stone", scan->Path()}, scan->Path()).status, 0);
  const std::string earlierDenoised = ReadAll(scan->Path() + kDenoised);
  // The re-run writes its prepared surface and then the remesh step refuses.
  const std::string report = scan->Path() + "/rerun.json";
  const Result r = Batch({"--kind", "stone", "--remesh", "100000", "--report", report, scan->Path()}, scan->Path());
  EXPECT_EQ(r.status, 1);
  // Nothing a lab made is lost: the earlier remeshed and denoised files stay as they were ...
  EXPECT_EQ(ReadAll(scan->Path() + kDenoised), earlierDenoised);
  // ... and the report lists only what this run wrote, with the earlier files apart.
  const std::string json = ReadAll(report);
  const std::string outputs = json.substr(json.find("\"outputs\""), json.find("\"earlier_outputs\"") -
                                                                         json.find("\"outputs\""));
  EXPECT_NE(outputs.find(scan->Path() + kPrepared), std::string::npos) << json;
  EXPECT_EQ(outputs.find(scan->Path() + kRemeshed), std::string::npos) << json;
  EXPECT_EQ(outputs.find(scan->Path() + kDenoised), std::string::npos) << json;
  const std::string earlier = json.substr(json.find("\"earlier_outputs\""));
  EXPECT_NE(earlier.find("{\"path\": \"" + scan->Path() + kDenoised + "\", \"modified\": \""), std::string::npos)
    << json;
  EXPECT_NE(r.out.find("Not this run's: files of an earlier run were left as they were"), std::string::npos);
  EXPECT_NE(r.out.find(std::string(kDenoised).substr(std::string(kDenoised).find_last_of('/') + 1) + ": left from "
                       "an earlier run"),
            std::string::npos)
    << r.out;
}

namespace
{
// A small file system of its own (tmpfs), mounted for the length of a test; needs root.
class SmallDisk
{
public:
  explicit SmallDisk(const std::string &path) : path(path)
  {
    this->mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64m") == 0;
  }
  ~SmallDisk()
  {
    if (this->mounted)
      umount2(this->path.c_str(), MNT_DETACH);
  }
  long long FreeBytes() const
  {
    struct statvfs fs;
    return statvfs(this->path.c_str(), &fs) == 0 ? static_cast<long long>(fs.f_bavail) * fs.f_frsize : 0;
  }
  std::string path;
  bool mounted = false;
};

long long Pages(long long bytes)
{
  return (bytes + 4095) / 4096 * 4096;
}

// Every file below the folder whose name says it is a temporary of a write.
std::vector<std::string> Temporaries(const std::string &folder)
{
  std::vector<std::string> found;
  for (const auto &entry : fs::recursive_directory_iterator(folder))
    if (entry.path().filename().string().find(".part") != std::string::npos)
      found.push_back(entry.path().string());
  return found;
}
} // namespace

TEST_F(BatchProgram, AFullDiskAtAnyWriteEndsTheRunWithNothingHalfWrittenUnderAFinalName)
{
  if (geteuid() != 0)
    GTEST_SKIP() << "a full disk is simulated with a small tmpfs, which only root can mount";
  TempFolder mountPoint("batch-full-disk"), outside("batch-full-disk-outside");
  SmallDisk disk(mountPoint.Path());
  if (!disk.mounted)
    GTEST_SKIP() << "tmpfs could not be mounted here: " << std::strerror(errno);
  const std::string copy = mountPoint / "scan";
  fs::create_directory(copy);
  long long slices = 0;
  for (const auto &entry : fs::directory_iterator(scan->Path()))
    if (entry.path().extension() == ".dcm")
    {
      fs::copy_file(entry.path(), copy + "/" + entry.path().filename().string());
      slices += Pages(static_cast<long long>(fs::file_size(entry.path())));
    }
  const std::string region = WriteWholeRegion(outside / "region.txt");
  const std::string report = copy + "/report.json";
  const std::vector<std::string> arguments = {"--kind", "stone", "--region", region, "--report", report, copy};

  // A run with room measures what each write takes.
  ASSERT_EQ(Batch(arguments, outside.Path()).status, 0);
  struct Write
  {
    const char *what;
    std::string path;
    long long pages;
  };
  // The slices are staged as second names of their files on this disk, which take no room; the run's own files do.
  std::vector<Write> writes = {{"region file", copy + "/Sequence/1/crop_region.txt", 0},
                               {"prepared", copy + kPrepared, 0},
                               {"remeshed before post-processing",
                                copy + "/Sequence/1/1.Remesh/smooth_AS_Algorithm_8_crop_deci_0.9_normal_Remesh_0.4.stl", 0},
                               {"remeshed", copy + kRemeshed, 0},
                               {"denoised", copy + kDenoised, 0}};
  for (Write &write : writes)
    write.pages = Pages(static_cast<long long>(fs::file_size(write.path)));

  // Fills the disk with a file `filler` so that `room` bytes are left.
  auto fill = [](const SmallDisk &on, const std::string &filler, long long room) {
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(posix_fallocate(fd, 0, on.FreeBytes() - room), 0);
    close(fd);
  };
  auto expectNothingHalfWritten = [&](std::size_t firstFailing) {
    for (std::size_t i = firstFailing; i < writes.size(); ++i)
      EXPECT_FALSE(fs::exists(writes[i].path)) << writes[i].path;
    EXPECT_FALSE(fs::exists(copy + "/temp/0000.dcm"));
    EXPECT_EQ(Temporaries(mountPoint.Path()), std::vector<std::string>());
    // The report of the failed run says why.
    EXPECT_NE(ReadAll(report).find("no space left on"), std::string::npos);
  };

  for (std::size_t k = 0; k < writes.size(); ++k)
  {
    SCOPED_TRACE(writes[k].what);
    fs::remove_all(copy + "/Sequence");
    fs::remove_all(copy + "/temp");
    fs::remove(report);
    // Room for what is on the disk when this write starts, and for half of it (a small file gets none).
    long long room = 0;
    for (std::size_t i = 0; i < k; ++i)
      room += writes[i].pages;
    room += 4096;  // the staging list
    room += writes[k].pages > 4096 ? Pages(writes[k].pages / 2) - 4096 : 0;
    fill(disk, mountPoint / "filler", room);

    const Result r = Batch(arguments, outside.Path());
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("no space left on"), std::string::npos) << r.err;
    // The write that failed, and every later one, left nothing under its final name; no temporary is left.
    expectNothingHalfWritten(k);
    fs::remove(mountPoint / "filler");
  }

  // A staging folder on a file system of its own (no second names across file systems: the slices are copied),
  // with room for half of them: the run stops at staging, and the copies made are removed.
  {
    SCOPED_TRACE("staging");
    fs::remove_all(copy + "/Sequence");
    fs::remove_all(copy + "/temp");
    fs::remove(report);
    fs::create_directory(copy + "/temp");
    SmallDisk stagingDisk(copy + "/temp");
    ASSERT_TRUE(stagingDisk.mounted);
    fill(stagingDisk, copy + "/temp/filler", 4096 + Pages(slices / 2));
    const Result r = Batch(arguments, outside.Path());
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("could not be copied into the staging folder"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no space left on"), std::string::npos) << r.err;
    expectNothingHalfWritten(0);
    fs::remove(copy + "/temp/filler");
  }
  fs::remove_all(copy + "/temp");

  // The report itself on a full disk of its own: the run's files are there, the report is not, and the run fails.
  TempFolder reportMount("batch-full-report");
  SmallDisk reportDisk(reportMount.Path());
  ASSERT_TRUE(reportDisk.mounted);
  const std::string filler = reportMount / "filler";
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(posix_fallocate(fd, 0, reportDisk.FreeBytes()), 0);
  close(fd);
  fs::remove_all(copy + "/Sequence");
  const std::string fullReport = reportMount / "report.json";
  const Result r = Batch({"--kind", "stone", "--report", fullReport, copy}, outside.Path());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("the report could not be written: cannot write " + fullReport + ": no space left on"),
            std::string::npos)
    << r.err;
  EXPECT_FALSE(fs::exists(fullReport));
  EXPECT_TRUE(fs::exists(copy + kDenoised));
  EXPECT_EQ(Temporaries(reportMount.Path()), std::vector<std::string>());
}

TEST_F(BatchProgram, PicturesAreWrittenNextToTheReportWithoutAnyDisplay)
{
  // No display: the program starts a virtual X server of its own for the pictures, and stops it.
  const char *display = std::getenv("DISPLAY");
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  const std::string report = scan->Path() + "/pictured.json";
  const Result r = Batch({"--kind", "stone", "--pictures", "--report", report, scan->Path()}, scan->Path());
  if (!saved.empty())
    setenv("DISPLAY", saved.c_str(), 1);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string json = ReadAll(report);
  for (const char *view : {"denoised-top", "denoised-side", "prepared-top"})
  {
    SCOPED_TRACE(view);
    const std::string path = scan->Path() + "/pictured-" + view + ".png";
    EXPECT_NE(json.find("\"" + path + "\""), std::string::npos) << json;
    auto reader = vtkSmartPointer<vtkPNGReader>::New();
    ASSERT_TRUE(reader->CanReadFile(path.c_str()));
    reader->SetFileName(path.c_str());
    reader->Update();
    int size[3];
    reader->GetOutput()->GetDimensions(size);
    EXPECT_EQ(size[0], 800);
    EXPECT_EQ(size[1], 600);
    // The surface is in the picture: it is not all background.
    vtkDataArray *pixels = reader->GetOutput()->GetPointData()->GetScalars();
    double first[4], other = 0;
    pixels->GetTuple(0, first);
    for (vtkIdType i = 0; i < pixels->GetNumberOfTuples(); ++i)
      other += pixels->GetComponent(i, 0) != first[0] ? 1 : 0;
    EXPECT_GT(other / pixels->GetNumberOfTuples(), 0.05);
  }
  EXPECT_EQ(json.find("pictures_note"), std::string::npos);
}
