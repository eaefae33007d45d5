/*
 * Exercises the denoising step from input file to output file and judges it by its return value,
 * its console text and what is left in the folder. Most tests write a noisy cube into a
 * ScratchFolder, call RunStep, which captures standard output around RunDenoiseStep, and then read
 * the output back. Inputs that could hang or crash the reader run in a child process through
 * RefuseInChild. The message table and the MeshStore slots are tested directly, without the step.
 */
#include "DenoiseTestMeshes.h"
#include "MD_Algorithm_4_Class.h"
#include "MeshStore.h"
#include "RunDenoiseStep.h"
#include "RunMeshDenoising.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <unistd.h>

using namespace denoise_test;

namespace
{
// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string, and two of those compare equal, so callers first assert that the step wrote its output.
std::string ReadBytes(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The guided filter (the quadric fit off), with few iterations.
DenoisingParameters QuickParameters()
{
  DenoisingParameters parameters;
  parameters.quadricFit = 0.0;
  parameters.normalIterations = 3;
  parameters.vertexIterations = 5;
  return parameters;
}

// A noisy cube written as binary STL into the folder; returns its path.
std::string WriteNoisyCube(const ScratchFolder &folder, int n = 6)
{
  DenoiseMesh cube = MakeCube(n, 10.0);
  AddNormalNoise(cube, 0.2 * MeanEdgeLength(cube));
  const std::string path = folder / "input.stl";
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns a string.
  EXPECT_TRUE(WriteBinaryStl(cube, path));
  return path;
}

// Runs the step and returns its console text.
std::string RunStep(const std::string &input, const std::string &output, int denoiseType, int localScheme,
  const DenoisingParameters &parameters, bool *written)
{
  // The selectors override those in `parameters`, on a copy. `written` must point to a valid bool,
  // which is overwritten in every call.
  testing::internal::CaptureStdout();
  DenoisingParameters p = parameters;
  p.denoiseType = denoiseType;
  p.localScheme = localScheme;
  *written = RunDenoiseStep(input, output, p).Ok();
  return testing::internal::GetCapturedStdout();
}

// A binary STL of the given triangles (nine coordinates each) whose header states `count` triangles.
void WriteRawStl(const std::string &path, const std::vector<std::array<float, 9>> &triangles, std::uint32_t count)
{
  // Layout: 80 bytes of header, a 4-byte count, then 50 bytes per triangle (12 for the normal, 36
  // for the corners, 2 for the attributes). Two triangles make 84 + 100 = 184 bytes. The count is
  // written as given, so it can contradict the data.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const char header[80] = "binary";
  out.write(header, 80);
  out.write(reinterpret_cast<const char *>(&count), 4);
  for (const auto &t : triangles)
  {
    const float normal[3] = {0, 0, 1};
    const std::uint16_t attributes = 0;
    out.write(reinterpret_cast<const char *>(normal), sizeof normal);
    out.write(reinterpret_cast<const char *>(t.data()), 36);
    out.write(reinterpret_cast<const char *>(&attributes), 2);
  }
}

// Runs the step in a child process that a hang cannot outlive (an alarm stops it after 30 s). The step's console
// goes to standard error, where the caller's pattern looks for it; the child exits with 0 when the step refused
// the input and wrote nothing, with 1 otherwise.
// Runs in a death test's child. With the "threadsafe" style the child is the test program started anew, with
// a scratch folder of its own that no destructor removes after _Exit: the child removes it (ownFolder).
void RefuseInChild(const std::string &input, const std::string &output, const DenoisingParameters &parameters,
                   const std::filesystem::path &ownFolder)
{
  // The default action of the alarm signal ends the process, so a hang shows up as death by
  // signal, which the caller's check for exit code 0 rejects.
  alarm(30);
  // Makes standard output a duplicate of standard error, the only stream whose text a death test
  // matches.
  dup2(2, 1);
  DenoisingParameters p = parameters;
  p.denoiseType = 0;
  const bool written = RunDenoiseStep(input, output, p).Ok();
  // _Exit does not flush stdio buffers; without this the buffered console text would be lost and
  // the pattern could not match.
  std::fflush(stdout);
  // Decided before the folder is removed below, since afterwards the output would be gone in any
  // case.
  const int code = !written && !std::filesystem::exists(output) ? 0 : 1;
  std::error_code ignored;
  std::filesystem::remove_all(ownFolder, ignored);
  std::_Exit(code);
}

// Looks for names containing ".part" directly in the folder; subfolders are not searched.
bool HasTemporaryFiles(const ScratchFolder &folder)
{
  for (const auto &entry : std::filesystem::directory_iterator(folder.Path()))
  {
    if (entry.path().filename().string().find(".part") != std::string::npos)
    {
      return true;
    }
  }
  return false;
}
} // namespace

TEST(RunDenoiseStep, WritesABinaryStlAndReportsEachStage)
{
  ScratchFolder folder;
  const std::string input = WriteNoisyCube(folder);
  const std::string output = folder / "AS_Algorithm_8_deci_0.9_normal_Remesh_0.4_cut_G_GT.stl";
  bool written = false;
  const std::string console = RunStep(input, output, 0, 0, QuickParameters(), &written);
  ASSERT_TRUE(written) << console;

  // regex_match compares the whole console text, so an extra, missing or reordered line fails.
  // Only the number of seconds may vary.
  const std::regex expected("MD_Algorithm_4  : Start\n"
                            "Reading Mesh\n"
                            "MD_Algorithm_4\n"
                            "Local Geometrical De-Noising: Running time will be about 15 sec\\.\n"
                            "Write the De-Noising Mesh\n"
                            "\n"
                            "Total Processing Time : [0-9]+  sec\n\n"
                            "\nOk\n\n");
  EXPECT_TRUE(std::regex_match(console, expected)) << console;

  DenoiseMesh result;
  ASSERT_TRUE(OpenMesh::IO::read_mesh(result, output));
  // Six sides of 6 * 6 squares with two triangles each: 432 faces, the same as the input, and thus
  // 84 + 50 * 432 = 21684 bytes in the file.
  EXPECT_EQ(result.n_faces(), 6u * 6u * 6u * 2u);
  EXPECT_EQ(std::filesystem::file_size(output), 84u + 50u * result.n_faces()); // binary STL
  EXPECT_FALSE(HasTemporaryFiles(folder));
}

// With the defaults the vertices are placed on quadric fits, and the console says how many and how far.
TEST(RunDenoiseStep, TheDefaultPlacementSaysHowManyVerticesMovedAndHowFar)
{
  ScratchFolder folder;
  // With 10 squares along each edge the cube has 6 * 10 * 10 + 2 = 602 vertices, the total that
  // the pattern below expects.
  const std::string input = WriteNoisyCube(folder, 10);
  const std::string output = folder / "denoised.stl";
  bool written = false;
  const std::string console = RunStep(input, output, 0, 0, DenoisingParameters(), &written);
  ASSERT_TRUE(written) << console;
  // The first digit of the count must not be 0, so at least one vertex has to move. The noise
  // level and the largest move must both print as values below 1.
  const std::regex expected("MD_Algorithm_4  : Start\n"
                            "Reading Mesh\n"
                            "MD_Algorithm_4\n"
                            "Local Geometrical De-Noising: Running time will be about 15 sec\\.\n"
                            "De-Noising: [1-9][0-9]* of 602 vertices placed on quadrics fitted to their neighbourhoods "
                            "\\([0-9]+ on sharp edges, where the fits of the two sides meet; measured noise level "
                            "0\\.[0-9]+, largest move 0\\.[0-9]+\\)\n"
                            "Write the De-Noising Mesh\n"
                            "\n"
                            "Total Processing Time : [0-9]+  sec\n\n"
                            "\nOk\n\n");
  EXPECT_TRUE(std::regex_match(console, expected)) << console;
  DenoiseMesh original, denoised;
  ASSERT_TRUE(OpenMesh::IO::read_mesh(original, input));
  ASSERT_TRUE(OpenMesh::IO::read_mesh(denoised, output));
  EXPECT_NE(Points(denoised), Points(original));
}

TEST(RunDenoiseStep, SchemeMessagesFollowTheTwoSelectors)
{
  struct Case
  {
    int denoiseType, localScheme;
    const char *message;
  };
  const char *global = "Global Topological De-Noising: Running time will be about 390 sec.";
  // Only the four pairs of 0 and 1 have a meaning of their own. Every other pair, negative values
  // included, falls through to the message of {1, 1}.
  const Case cases[] = {
    {0, 0, "Local Geometrical De-Noising: Running time will be about 15 sec."},
    {0, 1, "Local Topological De-Noising: Running time will be about 12 sec."},
    {1, 0, "Global Geometrical De-Noising: Running time will be about 25 sec."},
    {1, 1, global},
    {2, 0, global},
    {2, 1, global},
    {0, 2, global},
    {-1, 0, global},
  };
  for (const Case &c : cases)
  {
    EXPECT_STREQ(DenoiseSchemeMessage(c.denoiseType, c.localScheme), c.message)
      << c.denoiseType << ", " << c.localScheme;
  }
}

TEST(RunDenoiseStep, AnyNonZeroDenoiseTypeRunsTheGlobalScheme)
{
  ScratchFolder folder;
  const std::string input = WriteNoisyCube(folder);
  bool written = false;
  RunStep(input, folder / "type1.stl", 1, 0, QuickParameters(), &written);
  ASSERT_TRUE(written);
  // With type 2 the message names the topological scheme, although the files show that the run
  // equals type 1 with the same local scheme. Message and computation read the selectors
  // separately, so a change to one does not carry over to the other.
  const std::string console = RunStep(input, folder / "type2.stl", 2, 0, QuickParameters(), &written);
  ASSERT_TRUE(written);
  EXPECT_NE(console.find("Global Topological De-Noising"), std::string::npos);
  RunStep(input, folder / "type0.stl", 0, 0, QuickParameters(), &written);
  ASSERT_TRUE(written);
  EXPECT_EQ(ReadBytes(folder / "type2.stl"), ReadBytes(folder / "type1.stl"));
  // Shows that the equality above is not trivial: the local scheme gives other bytes for the same
  // input.
  EXPECT_NE(ReadBytes(folder / "type2.stl"), ReadBytes(folder / "type0.stl"));
}

TEST(RunDenoiseStep, TheParametersOfTheRecordAreUsed)
{
  ScratchFolder folder;
  const std::string input = WriteNoisyCube(folder);
  DenoisingParameters none = QuickParameters();
  // Without normal iterations the step still reads and writes the mesh but must leave every point
  // as it was. The comparison is made between meshes read back from files, so both have passed
  // through the same single-precision format.
  none.normalIterations = 0;
  bool written = false;
  RunStep(input, folder / "none.stl", 0, 1, none, &written);
  ASSERT_TRUE(written);
  RunStep(input, folder / "some.stl", 0, 1, QuickParameters(), &written);
  ASSERT_TRUE(written);

  DenoiseMesh original, unchanged, denoised;
  ASSERT_TRUE(OpenMesh::IO::read_mesh(original, input));
  ASSERT_TRUE(OpenMesh::IO::read_mesh(unchanged, folder / "none.stl"));
  ASSERT_TRUE(OpenMesh::IO::read_mesh(denoised, folder / "some.stl"));
  EXPECT_EQ(Points(unchanged), Points(original));
  EXPECT_NE(Points(denoised), Points(original));
}

TEST(RunDenoiseStep, UnreadableInputWritesNothingAndSaysSo)
{
  ScratchFolder folder;
  const std::string output = folder / "out.stl";
  // The temporary stream is destroyed at the end of the statement, which closes the file before
  // the step reads it.
  std::ofstream(folder / "garbage.stl") << "this is not a mesh";
  for (const std::string &input : {folder / "missing.stl", folder / "garbage.stl"})
  {
    // Starts as true, so that the false expected below has to come from the step.
    bool written = true;
    const std::string console = RunStep(input, output, 0, 0, QuickParameters(), &written);
    EXPECT_FALSE(written);
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_NE(console.find("could not read the mesh file \"" + input + "\""), std::string::npos) << console;
  }
}

TEST(RunDenoiseStep, UnwritableOutputLeavesNoFileBehind)
{
  ScratchFolder folder;
  const std::string input = WriteNoisyCube(folder, 3);
  // Two ways to fail: a folder that does not exist and an extension that stands for no known mesh
  // format. Either must leave neither the output nor a temporary file.
  for (const std::string &output : {folder / "no-such-folder/out.stl", folder / "out.unknownformat"})
  {
    bool written = true;
    const std::string console = RunStep(input, output, 0, 0, QuickParameters(), &written);
    EXPECT_FALSE(written) << output;
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_NE(console.find("cannot write " + output), std::string::npos) << console;
  }
  EXPECT_FALSE(HasTemporaryFiles(folder));
}

TEST(MeshStore, ReadingFillsEverySlotAndDenoisingUpdatesTheLastTwo)
{
  ScratchFolder folder;
  const std::string input = WriteNoisyCube(folder, 3);
  MeshStore store;
  ASSERT_TRUE(store.ReadMesh(input));
  for (int slot = 0; slot < MeshStore::NumberOfSlots; ++slot)
  {
    // Six sides of 3 * 3 squares with two triangles each give 108 faces.
    EXPECT_EQ(store.Mesh(slot).n_faces(), 108u);
    EXPECT_EQ(Points(store.Mesh(slot)), Points(store.Mesh(3)));
  }
  // Copied before denoising, because slot 3 is both the input of the run and one of the two slots
  // that receive its result.
  const VectorList read = Points(store.Mesh(3));
  MD_Algorithm_4_Class algorithm(&store);
  const DenoiseMesh result = algorithm.Denoise(store.Mesh(3), QuickParameters());
  EXPECT_EQ(Points(store.Mesh(0)), read);
  EXPECT_EQ(Points(store.Mesh(1)), read);
  EXPECT_EQ(Points(store.Mesh(2)), Points(result));
  EXPECT_EQ(Points(store.Mesh(3)), Points(result));
  EXPECT_NE(Points(result), read);

  EXPECT_FALSE(store.ReadMesh(folder / "missing.stl"));
  // A failed read empties the slot instead of keeping the mesh of the earlier read, so stale data
  // cannot pass for the requested file.
  EXPECT_EQ(store.Mesh(3).n_faces(), 0u);
}

TEST(RunDenoiseStep, HostileInputsAreRefusedInBoundedTimeWithTheirCause)
{
  // In this style each child is the test program started again, running this test from the top up
  // to its own death test. It therefore writes all the input files once more, into a folder of its
  // own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchFolder folder;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::array<float, 9> good = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::filesystem::create_directory(folder / "folder.stl");
  WriteRawStl(folder / "nan.stl", {good, {0, 0, 0, 1, nan, 0, 0, 1, 1}}, 2);
  WriteRawStl(folder / "inf.stl", {good, {0, 0, 0, 1, 0, inf, 0, 1, 1}}, 2);
  // The header states 0x7fffffff = 2147483647 triangles over data for two. The step must compare
  // the count with the file's size, here 184 bytes, before it reserves memory for it.
  WriteRawStl(folder / "count.stl", {good, good}, 0x7fffffffu);
  std::ofstream(folder / "short.stl") << "0123456789";
  std::ofstream(folder / "ascii.stl") << "solid s\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
                                         "   vertex 0 1 0\n  endloop\n endfacet\n facet normal 0 0 1\n  outer loop\n"
                                         "   vertex 0 0 0\n   vertex 1 NaN 0\n   vertex 0 1 1\n  endloop\n endfacet\n"
                                         "endsolid s\n";
  struct Case
  {
    std::string input;
    const char *pattern;
  };
  // The patterns are regular expressions searched in the child's error output, so a dot matches
  // any character. Each names the cause, which keeps a refusal for some other reason from passing.
  const Case cases[] = {
    {folder / "folder.stl", "it is not a readable file"},
    {folder / "nan.stl", "a point has a coordinate that is not a finite number"},
    {folder / "inf.stl", "a point has a coordinate that is not a finite number"},
    {folder / "ascii.stl", "a point has a coordinate that is not a finite number"},
    {folder / "count.stl", "it states 2147483647 triangles, but its 184 bytes hold only 2"},
    {folder / "short.stl", "it is too short for an STL file .10 bytes."},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.input);
    // The folder passed last is the child's own when this statement runs there. The output path is
    // shared by all cases, but each child starts with a fresh folder, so no earlier case can leave
    // a file in it.
    EXPECT_EXIT(RefuseInChild(c.input, folder / "out.stl", QuickParameters(), folder.Path()),
                ::testing::ExitedWithCode(0), c.pattern);
  }
}

TEST(RunDenoiseStep, RadiusOutsideItsRangeIsRefusedBeforeAnyWork)
{
  ScratchFolder folder;
  const std::string input = WriteNoisyCube(folder, 3);
  const std::string output = folder / "out.stl";
  // Covers far too large, infinite, negative and just above the limit. NaN needs a case of its own
  // because each ordering comparison with it is false, so a test such as radius > 10 alone would
  // let it through.
  for (double radius : {1e9, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), -1.0,
                        10.5})
  {
    SCOPED_TRACE(radius);
    DenoisingParameters parameters = QuickParameters();
    parameters.radius = radius;
    bool written = true;
    const std::string console = RunStep(input, output, 0, 0, parameters, &written);
    EXPECT_FALSE(written);
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_NE(console.find("is outside the range 0 to 10"), std::string::npos) << console;
  }
  // The largest radius runs; vertex-sharing neighbourhoods do not use the radius at all.
  DenoisingParameters parameters = QuickParameters();
  // The upper limit itself is allowed; only values beyond it are refused.
  parameters.radius = MaximumNeighbourhoodRadius;
  bool written = false;
  RunStep(input, output, 0, 0, parameters, &written);
  EXPECT_TRUE(written);
  // The same radius that was refused above is accepted with local scheme 1, so the range check
  // must depend on the neighbourhood kind.
  parameters.radius = 1e9;
  RunStep(input, folder / "topological.stl", 0, 1, parameters, &written);
  EXPECT_TRUE(written);
}
