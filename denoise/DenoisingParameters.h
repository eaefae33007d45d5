#pragma once

#include <vector>

#include "ParameterTable.h"

// The parameter file's first nine lines, the parameters the guided filter has always had; later fields are
// optional in a file.
constexpr int DenoisingBaseParameterCount = 9;

// The parameters of one denoising run, with their defaults (the values at program start). A run holds its own
// copy; the denoise step receives it whole.
struct DenoisingParameters
{
  int denoiseType = 0;        // 0 = local scheme, 1 (or any other non-zero value) = global scheme
  int localScheme = 0;        // 0 = geometrical (radius) neighbourhood, 1 = topological (vertex-sharing)
  bool centralFace = true;    // include the face itself in its neighbourhood
  double radius = 3.0;        // neighbourhood radius, in mean centroid distances
  double sigmaS = 0.75;       // spatial bandwidth
  double sigmaR = 0.4;        // range bandwidth
  double smoothness = 0.4;    // weight of the global scheme's fidelity term
  int normalIterations = 40;  // normal filtering iterations
  int vertexIterations = 60;  // vertex update iterations
  // What keeps the surface where it was measured (0 turns each off; both off is the plain guided filter):
  double fidelity = 0.0;          // weight that holds each vertex near its input position in the vertex update
  double displacementBound = 3.0; // largest move of a vertex from its input position, in input noise levels
  // Above 0, the vertices are placed on local quadric fits instead of the guided filter (QuadricFit.h): a vertex
  // moves where its neighbourhood's fit leaves residuals of at most this many input noise levels; 0 runs the guided
  // filter (the scheme the first seven fields choose, with the holds above).
  double quadricFit = 2.0;

  // The first value out of its range, in the words of OutOfRangeMessage; empty when all are in range.
  std::string Check() const;

  // Each field's name in messages, its key in the parameter file and the report, its castrel-batch option and
  // its range, in the parameter file's order.
  static const std::vector<ParameterField<DenoisingParameters>> &Fields();
};

// The largest neighbourhood radius the radius neighbourhoods accept, in mean centroid distances: a neighbourhood of
// radius 10 holds some 350 faces, about ten times the default's, and the neighbourhoods' memory and the filtering
// time grow with the square of the radius.
constexpr double MaximumNeighbourhoodRadius = 10.0;

inline const std::vector<ParameterField<DenoisingParameters>> &DenoisingParameters::Fields()
{
  using P = DenoisingParameters;
  using F = ParameterField<P>;
  // The flags and the scheme numbers take any value: a non-zero type runs the global scheme.
  static const std::vector<F> fields = {
    {"denoise type", "DenoiseType", "denoise-type", "0 local scheme, 1 global scheme", ParameterType::Integer, 1,
     -2147483648.0, 2147483647.0, [](const P &p, int) { return double(p.denoiseType); },
     [](P &p, int, double v) { p.denoiseType = int(v); }},
    {"local scheme", "LocalScheme", "local-scheme", "0 geometrical (radius) neighbourhoods, 1 topological",
     ParameterType::Integer, 1, -2147483648.0, 2147483647.0, [](const P &p, int) { return double(p.localScheme); },
     [](P &p, int, double v) { p.localScheme = int(v); }},
    {"central face", "CentralFace", "central-face", "1 on, 0 off", ParameterType::Flag, 1, 0.0, 1.0,
     [](const P &p, int) { return p.centralFace ? 1.0 : 0.0; }, [](P &p, int, double v) { p.centralFace = v != 0; }},
    // Only the radius neighbourhoods use the radius.
    {"radius", "radius", "radius", "neighbourhood radius in mean centroid distances (radius neighbourhoods)",
     ParameterType::Real, 1, 0.0, MaximumNeighbourhoodRadius, [](const P &p, int) { return p.radius; },
     [](P &p, int, double v) { p.radius = v; }, [](const P &p) { return p.localScheme == 0; },
     " for radius neighbourhoods"},
    {"sigma_s", "sigma_s", "sigma-s", "spatial bandwidth", ParameterType::Real, 1, -10000.0, 10000.0,
     [](const P &p, int) { return p.sigmaS; }, [](P &p, int, double v) { p.sigmaS = v; }},
    {"sigma_r", "sigma_r", "sigma-r", "range bandwidth", ParameterType::Real, 1, -10000.0, 10000.0,
     [](const P &p, int) { return p.sigmaR; }, [](P &p, int, double v) { p.sigmaR = v; }},
    {"smoothness", "smoothness", "smoothness", "weight of the global scheme's fidelity term", ParameterType::Real,
     1, 0.0, 10000.0, [](const P &p, int) { return p.smoothness; }, [](P &p, int, double v) { p.smoothness = v; }},
    {"number of normal iterations", "Normal_Iteration_Num", "normal-iterations", "normal filtering iterations",
     ParameterType::Integer, 1, 0.0, 100000.0, [](const P &p, int) { return double(p.normalIterations); },
     [](P &p, int, double v) { p.normalIterations = int(v); }},
    {"number of vertex iterations", "Vertex_Iteration_Num", "vertex-iterations", "vertex update iterations",
     ParameterType::Integer, 1, 0.0, 100000.0, [](const P &p, int) { return double(p.vertexIterations); },
     [](P &p, int, double v) { p.vertexIterations = int(v); }},
    // The two holds on the input and the quadric fit come after the nine parameters that the parameter file has
    // always held: a file of those nine lines still reads (the later fields keep their defaults), and a reader that
    // knows only the nine reads its nine lines from a file that has the later ones after them.
    {"fidelity", "fidelity", "fidelity",
     "weight that holds each vertex near its input position in every vertex update (0 off)", ParameterType::Real, 1,
     0.0, 10000.0, [](const P &p, int) { return p.fidelity; }, [](P &p, int, double v) { p.fidelity = v; }},
    {"displacement bound", "displacement_bound", "displacement-bound",
     "largest move of a vertex from its input position, in multiples of the input's measured noise level (0 off)",
     ParameterType::Real, 1, 0.0, 10000.0, [](const P &p, int) { return p.displacementBound; },
     [](P &p, int, double v) { p.displacementBound = v; }},
    {"quadric fit", "quadric_fit", "quadric-fit",
     "place the vertices on local quadric fits whose residuals stay within this many input noise levels, instead "
     "of the guided filter (0 off: the guided filter runs)",
     ParameterType::Real, 1, 0.0, 10000.0, [](const P &p, int) { return p.quadricFit; },
     [](P &p, int, double v) { p.quadricFit = v; }},
  };
  return fields;
}

inline std::string DenoisingParameters::Check() const
{
  return CheckParameters(Fields(), *this);
}
