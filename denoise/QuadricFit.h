#pragma once

// Denoising by local quadric fits: every vertex off the sharp edges moves along its normal onto a quadric height
// field fitted, by weighted least squares, to the vertices around it on its side of any sharp edge. A quadric
// follows the rounded parts of a model (a cusp, a fissure, a cylinder's wall) to second order, so their curvature
// stays; only scatter that no smooth surface through the neighbourhood explains is taken out. The guided filter,
// which pulls every neighbourhood toward flat facets, shrinks such parts of a coarse remeshed surface instead.
//
// How far a vertex's neighbourhood reaches adapts to the surface around it: the fits run over two rings, then
// three, up to eight, and a larger fit is taken (it averages more of the noise) only while its estimate agrees
// with every smaller fit's within Agreement standard deviations of the noise of their difference, the curvature
// of the last fit taken predicts a fourth-order bias of at most CurvatureBias noise levels at the larger
// neighbourhood's rim, and its residuals stay within the tolerance. Flat and gently curved parts so take large
// neighbourhoods, cusps and small rounded parts two or three rings. A part curved markedly more one way than the
// other (a tooth's side, a socket, a rounded edge) then takes a neighbourhood elongated along its flatter
// direction, as far as the curvature there allows, where that fit agrees with the others and is less noisy.
// A vertex whose fit reaches three rings or more then also takes the fits of its neighbours within four rings,
// each evaluated where it crosses the vertex's normal, weighing the estimates by the inverse of their variances.
// Every fit keeps only its coefficients and their covariance, so that its value's variance anywhere is known; a
// neighbour's fit counts where it agrees with the vertex's own within four standard deviations of the noise of
// their difference, whose variance is taken as the difference of the two variances (exact where the less noisy
// fit's neighbourhood holds the other's, too small where they only overlap, hence the wide margin). The vertices
// of two-ring fits keep their own, since a fit evaluated away from its centre there carries curvature bias that
// the noise hides.
//
// A vertex moves only where a fit holds: the fit's weighted root-mean-square residual over the neighbourhood is
// at most `tolerance` times the surface's noise level (MeasureNoiseLevel), so that a neighbourhood no quadric
// describes (a shape finer than the mesh) is left as it is; a vertex beside a sharp edge whose two rings hold too
// few neighbours for a quadric takes a plane fitted to them. A vertex on a sharp edge (faces around it whose
// normals differ by more than 70 degrees) has the two sides of the edge fitted separately, by planes over the
// vertices within three rings that lie within 30 degrees of each side, and moves by the smallest shift that puts
// it at both sides' estimated heights, toward the line where they meet: each side's height at the vertex is its
// plane's, which reaches the vertex by extrapolation, weighed against the vertex's own position by the inverse of
// their variances. A corner (faces in a third direction) stays. Neighbours on sharp edges are not used in any fit.
// Each vertex moves at most `bound` from its position (bound > 0), and a move that would turn one of its faces
// over (by more than 90 degrees) is not made.
//
// The neighbourhoods: the vertices reached within the rings through vertices whose normals lie within 60 degrees
// of the vertex's own and that are not on a sharp edge, at least 12 of them; the two-ring fit weighs them by
// exp(-d^2 / (2 s^2)) of the distance d across the vertex's tangent plane, s = 1.5 mean edge lengths, the larger
// fits all alike. Every vertex is fitted to the positions as given (a simultaneous update, the neighbours' fits
// taken in a second pass over the fits kept from the first), so the result does not depend on the number of threads.

#include "DenoiseMesh.h"

class DenoiseTopology;

struct QuadricFitResult
{
  int moved = 0;             // vertices placed on their fit
  int movedOnEdges = 0;      // of them, vertices on sharp edges
  double largestMove = 0.0;  // in the mesh's units
};

QuadricFitResult FitVerticesToLocalQuadrics(const DenoiseTopology &topology, VectorList &points, double noiseLevel,
  double tolerance, double bound);
