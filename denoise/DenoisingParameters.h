#pragma once

// The nine parameters of one denoising run, with the values they hold at program start.
// The job library keeps one shared instance (guarded by its lock); the denoise step receives a copy.
struct DenoisingParameters
{
  int denoiseType = 0;        // 0 = local scheme, 1 (or any other non-zero value) = global scheme
  int localScheme = 0;        // 0 = geometrical (radius) neighbourhood, 1 = topological (vertex-sharing)
  bool centralFace = true;    // include the face itself in its neighbourhood
  double radius = 3.0;        // neighbourhood radius
  double sigmaS = 0.75;       // spatial bandwidth
  double sigmaR = 0.4;        // range bandwidth
  double smoothness = 0.4;    // weight of the global scheme's fidelity term
  int normalIterations = 40;  // normal filtering iterations
  int vertexIterations = 60;  // vertex update iterations
};
