#pragma once

// Denoising by local quadric fits: every vertex off the sharp edges moves along its normal onto a quadric height
// field fitted, by weighted least squares, to the vertices within two rings of it on its side of any sharp edge.
// A quadric follows the rounded parts of a model (a cusp, a fissure, a cylinder's wall) to second order, so their
// curvature stays; only scatter that no smooth surface through the neighbourhood explains is taken out. The
// guided filter, which pulls every neighbourhood toward flat facets, shrinks such parts of a coarse remeshed
// surface instead.
//
// A vertex moves only where the fit holds: the fit's weighted root-mean-square residual over the neighbourhood is
// at most `tolerance` times the surface's noise level (MeasureNoiseLevel), so that a neighbourhood no quadric
// describes (a shape finer than the mesh) is left as it is. Vertices on sharp edges and corners (faces around them
// whose normals differ by more than 70 degrees) stay, and their neighbours do not use them. Each vertex moves at
// most `bound` from its position (bound > 0), and a move that would turn one of its faces over (by more than 90
// degrees) is not made.
//
// The neighbourhood: the vertices reached within two rings through vertices whose normals lie within 60 degrees of
// the vertex's own and that are not on a sharp edge; weights exp(-d^2 / (2 s^2)) of the distance d across the
// vertex's tangent plane, s = 1.5 mean edge lengths; at least 12 vertices. Every vertex is fitted to the positions
// as given (a simultaneous update), so the result does not depend on the number of threads.

#include "DenoiseMesh.h"

class DenoiseTopology;

struct QuadricFitResult
{
  int moved = 0;             // vertices placed on their fit
  double largestMove = 0.0;  // in the mesh's units
};

QuadricFitResult FitVerticesToLocalQuadrics(const DenoiseTopology &topology, VectorList &points, double noiseLevel,
  double tolerance, double bound);
