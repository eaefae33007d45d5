#include "RunMeshDenoising.h"

#include "DenoiseMesh.h"
#include "DenoisingParameters.h"
#include "MD_Algorithm_4_Class.h"
#include "MeshStore.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>

#include "ConsoleLog.h"

namespace
{
// "dir/name.stl" -> "dir/name.writing.stl": same folder and extension, so the writer picks the same format.
std::string TemporaryPath(const std::string &path)
{
  const std::string::size_type slash = path.find_last_of("/\\");
  const std::string::size_type dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
  {
    return path + ".writing";
  }
  return path.substr(0, dot) + ".writing" + path.substr(dot);
}

bool WriteMeshFile(const DenoiseMesh &mesh, const std::string &outputPath)
{
  const std::string temporary = TemporaryPath(outputPath);
  const OpenMesh::IO::Options options(OpenMesh::IO::Options::Binary);
  bool written = false;
  try
  {
    written = OpenMesh::IO::write_mesh(mesh, temporary, options, 6);
  }
  catch (...)
  {
    written = false;
  }
  if (!written)
  {
    std::remove(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), outputPath.c_str()) != 0)
  {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}
} // namespace

const char *DenoiseSchemeMessage(int denoiseType, int localScheme)
{
  if (denoiseType == 0 && localScheme == 0)
  {
    return "Local Geometrical De-Noising: Running time will be about 15 sec.";
  }
  if (denoiseType == 0 && localScheme == 1)
  {
    return "Local Topological De-Noising: Running time will be about 12 sec.";
  }
  if (denoiseType == 1 && localScheme == 0)
  {
    return "Global Geometrical De-Noising: Running time will be about 25 sec.";
  }
  return "Global Topological De-Noising: Running time will be about 390 sec.";
}

bool RunMeshDenoising(const std::string &inputPath, const std::string &outputPath, int denoiseType, int localScheme,
  bool centralFace, double radius, double sigmaS, int normalIterations, double sigmaR, int vertexIterations,
  double smoothness)
{
  try
  {
    // Start.
    ConsoleOut() << "MD_Algorithm_4  : Start" << std::endl;
    const auto start = std::chrono::steady_clock::now();

    // The radius counts in mean centroid distances; a neighbourhood grows with its square, and one that takes in
    // the whole mesh makes time and memory grow with the square of the face count.
    if (localScheme == 0 && !(radius >= 0.0 && radius <= MaximumNeighbourhoodRadius))
    {
      ConsoleOut() << "De-Noising: the radius " << radius << " is outside the range 0 to " << MaximumNeighbourhoodRadius
                << "; no denoised mesh is written." << std::endl;
      return false;
    }

    // Read the input into the store.
    ConsoleOut() << "Reading Mesh" << std::endl;
    MeshStore store;
    std::string cause;
    if (!store.ReadMesh(inputPath, &cause) || store.Mesh(3).n_faces() == 0)
    {
      // An unreadable file, or one without a single triangle, gives nothing to denoise.
      ConsoleOut() << "De-Noising: could not read the mesh file \"" << inputPath << "\" ("
                << (cause.empty() ? "it holds no triangle" : cause) << "); no denoised mesh is written." << std::endl;
      return false;
    }

    // Announce the scheme.
    ConsoleOut() << "MD_Algorithm_4" << std::endl;
    ConsoleOut() << DenoiseSchemeMessage(denoiseType, localScheme) << std::endl;

    // Denoise a copy of the read mesh.
    DenoisingParameters parameters;
    parameters.denoiseType = denoiseType;
    parameters.localScheme = localScheme;
    parameters.centralFace = centralFace;
    parameters.radius = radius;
    parameters.sigmaS = sigmaS;
    parameters.sigmaR = sigmaR;
    parameters.smoothness = smoothness;
    parameters.normalIterations = normalIterations;
    parameters.vertexIterations = vertexIterations;
    DenoiseMesh input = store.Mesh(3);
    MD_Algorithm_4_Class algorithm(&store);
    const DenoiseMesh result = algorithm.Denoise(input, parameters);

    // Write the result; a result that is not a finite surface is not one to hand on.
    if (!HasOnlyFinitePoints(result))
    {
      ConsoleOut() << "De-Noising: the denoised mesh has coordinates that are not finite numbers; no denoised mesh is "
                   "written."
                << std::endl;
      return false;
    }
    ConsoleOut() << "Write the De-Noising Mesh" << std::endl;
    if (!WriteMeshFile(result, outputPath))
    {
      ConsoleOut() << "De-Noising: could not write the mesh file \"" << outputPath << "\"; no denoised mesh is written."
                << std::endl;
      return false;
    }

    // Processing time in whole seconds.
    const long long milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ConsoleOut() << std::endl;
    ConsoleOut() << "Total Processing Time : " << milliseconds / 1000 << "  sec" << "\n\n";
    ConsoleOut() << "\nOk\n\n" << std::flush;
    return true;
  }
  catch (const std::exception &error)
  {
    ConsoleOut() << "De-Noising failed: " << error.what() << "; no denoised mesh is written." << std::endl;
  }
  catch (...)
  {
    ConsoleOut() << "De-Noising failed; no denoised mesh is written." << std::endl;
  }
  return false;
}
