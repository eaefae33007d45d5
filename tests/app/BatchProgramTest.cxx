// castrel-batch run as a command, as a lab's script runs it: exit status, what it writes, its report.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
