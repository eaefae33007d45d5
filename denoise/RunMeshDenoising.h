#pragma once

#include <string>

// The largest neighbourhood radius a run accepts, in mean centroid distances.
constexpr double MaximumNeighbourhoodRadius = 10.0;

// One denoising run: reads the mesh in inputPath (OpenMesh reader, format from the extension), denoises
// it with the local scheme (denoiseType 0) or the global scheme (any other value), and writes the result
// to outputPath with OpenMesh's writer, binary, precision 6. Progress, the scheme's message and the
// processing time (whole seconds of elapsed time) go to standard output.
//
// The radius (in mean centroid distances, used by the radius neighbourhoods of localScheme 0) must lie between
// 0 and MaximumNeighbourhoodRadius: a neighbourhood of radius 10 holds some 350 faces, about ten times the
// default's, and the neighbourhoods' memory and the filtering time grow with the square of the radius.
//
// Returns true when the output was written. Returns false, after a clear message on standard output,
// when the input cannot be read or holds no triangle, the output cannot be written, or the run fails (for example out of
// memory); no output file is then created. The output is written under a temporary name in the same
// folder and renamed when complete, so a half-written file never appears under outputPath.
// Never throws. Returns false without reading anything when the radius is not a number in its range.
bool RunMeshDenoising(const std::string &inputPath, const std::string &outputPath, int denoiseType, int localScheme,
  bool centralFace, double radius, double sigmaS, int normalIterations, double sigmaR, int vertexIterations,
  double smoothness);

// The console text announcing the scheme of a run.
const char *DenoiseSchemeMessage(int denoiseType, int localScheme);
