#include "RunMeshDenoising.h"

#include "DenoiseMesh.h"
#include "DenoisingParameters.h"
#include "MD_Algorithm_4_Class.h"
#include "MeshStore.h"

#include <chrono>
#include <utility>
#include <cstdio>
#include <exception>
#include <iostream>

#include "AtomicFile.h"
#include "ConsoleLog.h"

namespace
{
bool EndsWith(const std::string &text, const std::string &end)
{
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Writes the mesh whole or not at all (see WriteFileAtomically); a binary STL file is checked against its header.
StepResult WriteMeshFile(const DenoiseMesh &mesh, const std::string &outputPath)
{
  const bool stl = EndsWith(outputPath, ".stl") || EndsWith(outputPath, ".STL");
  return WriteFileAtomically(outputPath,
    [&mesh](const std::string &temporary) {
      const OpenMesh::IO::Options options(OpenMesh::IO::Options::Binary);
      return OpenMesh::IO::write_mesh(mesh, temporary, options, 6);
    },
    stl ? FileVerifier(BinaryStlSizeProblem) : FileVerifier());
}

// Says why the step stops, on standard output (as its other texts) and to the caller.
StepResult Refuse(const std::string &cause)
{
  ConsoleOut() << "De-Noising: " << cause << std::endl;
  return StepResult::Failure(cause);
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

StepResult RunMeshDenoising(const std::string &inputPath, const std::string &outputPath,
  const DenoisingParameters &parameters)
{
  try
  {
    // Start.
    ConsoleOut() << "MD_Algorithm_4  : Start" << std::endl;
    const auto start = std::chrono::steady_clock::now();

    // A value out of its range is refused before anything is read (the run's own check refuses it earlier).
    const std::string problem = parameters.Check();
    if (!problem.empty())
    {
      return Refuse(problem.substr(0, problem.size() - 1) + "; no denoised mesh is written");
    }

    // Read the input into the store.
    ConsoleOut() << "Reading Mesh" << std::endl;
    MeshStore store;
    std::string cause;
    if (!store.ReadMesh(inputPath, &cause) || store.Mesh(3).n_faces() == 0)
    {
      // An unreadable file, or one without a single triangle, gives nothing to denoise.
      return Refuse("could not read the mesh file \"" + inputPath + "\" (" +
                    (cause.empty() ? std::string("it holds no triangle") : cause) + "); no denoised mesh is written");
    }

    // Announce the scheme.
    ConsoleOut() << "MD_Algorithm_4" << std::endl;
    ConsoleOut() << DenoiseSchemeMessage(parameters.denoiseType, parameters.localScheme) << std::endl;

    // Denoise a copy of the read mesh (handed over whole: the copy is not used again).
    DenoiseMesh input = store.Mesh(3);
    MD_Algorithm_4_Class algorithm(&store);
    const DenoiseMesh result = algorithm.Denoise(std::move(input), parameters);

    // Write the result; a result that is not a finite surface is not one to hand on.
    if (!HasOnlyFinitePoints(result))
    {
      return Refuse("the denoised mesh has coordinates that are not finite numbers; no denoised mesh is written");
    }
    ConsoleOut() << "Write the De-Noising Mesh" << std::endl;
    const StepResult written = WriteMeshFile(result, outputPath);
    if (!written)
    {
      return Refuse(written.failure + "; no denoised mesh is written");
    }

    // Processing time in whole seconds.
    const long long milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ConsoleOut() << std::endl;
    ConsoleOut() << "Total Processing Time : " << milliseconds / 1000 << "  sec" << "\n\n";
    ConsoleOut() << "\nOk\n\n" << std::flush;
    return StepResult::Success();
  }
  catch (const std::bad_alloc &)
  {
    return Refuse("there was not enough memory to denoise this surface; no denoised mesh is written");
  }
  catch (const std::exception &error)
  {
    return Refuse(std::string("stopped (") + error.what() + "); no denoised mesh is written");
  }
  catch (...)
  {
    return Refuse("stopped by an unexpected error; no denoised mesh is written");
  }
}
