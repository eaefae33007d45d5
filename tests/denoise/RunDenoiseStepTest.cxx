#include "DenoiseTestMeshes.h"
#include "MD_Algorithm_4_Class.h"
#include "MeshStore.h"
#include "RunDenoiseStep.h"
#include "RunMeshDenoising.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

using namespace denoise_test;

namespace
{
std::string ReadBytes(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

DenoisingParameters QuickParameters()
{
  DenoisingParameters parameters;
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
  EXPECT_TRUE(WriteBinaryStl(cube, path));
  return path;
}

// Runs the step and returns its console text.
std::string RunStep(const std::string &input, const std::string &output, int denoiseType, int localScheme,
  const DenoisingParameters &parameters, bool *written)
{
  testing::internal::CaptureStdout();
  *written = RunDenoiseStep(input, output, denoiseType, localScheme, parameters);
  return testing::internal::GetCapturedStdout();
}

bool HasTemporaryFiles(const ScratchFolder &folder)
{
  for (const auto &entry : std::filesystem::directory_iterator(folder.Path()))
  {
    if (entry.path().filename().string().find(".writing") != std::string::npos)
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
  EXPECT_EQ(result.n_faces(), 6u * 6u * 6u * 2u);
  EXPECT_EQ(std::filesystem::file_size(output), 84u + 50u * result.n_faces()); // binary STL
  EXPECT_FALSE(HasTemporaryFiles(folder));
}

TEST(RunDenoiseStep, SchemeMessagesFollowTheTwoSelectors)
{
  struct Case
  {
    int denoiseType, localScheme;
    const char *message;
  };
  const char *global = "Global Topological De-Noising: Running time will be about 390 sec.";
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
  const std::string console = RunStep(input, folder / "type2.stl", 2, 0, QuickParameters(), &written);
  ASSERT_TRUE(written);
  EXPECT_NE(console.find("Global Topological De-Noising"), std::string::npos);
  RunStep(input, folder / "type0.stl", 0, 0, QuickParameters(), &written);
  ASSERT_TRUE(written);
  EXPECT_EQ(ReadBytes(folder / "type2.stl"), ReadBytes(folder / "type1.stl"));
  EXPECT_NE(ReadBytes(folder / "type2.stl"), ReadBytes(folder / "type0.stl"));
}

TEST(RunDenoiseStep, TheParametersOfTheRecordAreUsed)
{
  ScratchFolder folder;
  const std::string input = WriteNoisyCube(folder);
  DenoisingParameters none = QuickParameters();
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
  std::ofstream(folder / "garbage.stl") << "this is not a mesh";
  for (const std::string &input : {folder / "missing.stl", folder / "garbage.stl"})
  {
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
  for (const std::string &output : {folder / "no-such-folder/out.stl", folder / "out.unknownformat"})
  {
    bool written = true;
    const std::string console = RunStep(input, output, 0, 0, QuickParameters(), &written);
    EXPECT_FALSE(written) << output;
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_NE(console.find("could not write the mesh file"), std::string::npos) << console;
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
    EXPECT_EQ(store.Mesh(slot).n_faces(), 108u);
    EXPECT_EQ(Points(store.Mesh(slot)), Points(store.Mesh(3)));
  }
  const VectorList read = Points(store.Mesh(3));
  MD_Algorithm_4_Class algorithm(&store);
  const DenoiseMesh result = algorithm.Denoise(store.Mesh(3), QuickParameters());
  EXPECT_EQ(Points(store.Mesh(0)), read);
  EXPECT_EQ(Points(store.Mesh(1)), read);
  EXPECT_EQ(Points(store.Mesh(2)), Points(result));
  EXPECT_EQ(Points(store.Mesh(3)), Points(result));
  EXPECT_NE(Points(result), read);

  EXPECT_FALSE(store.ReadMesh(folder / "missing.stl"));
  EXPECT_EQ(store.Mesh(3).n_faces(), 0u);
}
