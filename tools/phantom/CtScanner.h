#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "PhantomModel.h"

// A simulated micro-CT measurement of one object, slice by slice, with the physics that shapes a real scan's
// grey values and edges:
//  - partial volume: the object is sampled on a grid twice as fine as the voxels in x, y and z, each fine cell
//    filled by the fraction of a ramp one fine cell wide around the surface; the cells of a slice are summed
//    across the slice's thickness;
//  - projections: parallel beam over 180 degrees, the line integrals of the fine cells (each spread over the
//    detector as a box of its projected width) on a detector with elements of the voxel size, two fine bins per
//    element; the rotation axis passes through the grid's centre;
//  - a polychromatic beam: two energies of equal weight, each attenuated by the material's own coefficient, so
//    that long paths through the material harden the beam (cupping, dark streaks between dense parts);
//  - detector blur (Gaussian) and focal-spot penumbra (a box) along the detector rows, and the element's aperture,
//    all acting on the transmitted intensity (so that a blurred edge after a long path through the material
//    reads a little short: the exponential edge-gradient effect);
//  - per element gain errors left after the flat-field correction (rings), and Poisson photon noise;
//  - filtered back-projection per slice (ramp filter from the discrete kernel, linear interpolation), the
//    attenuation converted to HU with the water value of the beam's mean energy;
//  - the slice profile: the reconstruction blurred across the slices by a Gaussian (linear, as the z
//    interpolation of a cone-beam reconstruction does; on the intensities it would thin every flat horizontal
//    face by the edge-gradient effect of the long paths along it at every angle).
// Everything is computed per slice from the seed: any number of threads gives the same values.

// A homogeneous material: its attenuation (1/mm) at the beam's two energies.
struct CtMaterial
{
  double lowEnergy = 0.0;
  double highEnergy = 0.0;
  // The attenuation of a thin layer (the two energies weighed as the beam's spectrum); a one-energy beam uses it.
  double Mean() const;
};

CtMaterial CtMaterialOf(PhantomKind kind);  // dental stone (gypsum) or impression silicone
double CtWaterAttenuation();                // 1/mm; 0 HU
double CtLowEnergyWeight();                 // share of the beam's photons at the lower energy

// The object: its signed distance in mm (negative inside, 1-Lipschitz), a box that holds it, and its material.
struct CtObject
{
  std::function<double(double x, double y, double z)> signedDistance;
  double centre[3] = {0, 0, 0};
  double halfExtent[3] = {0, 0, 0};
  CtMaterial material;
};

CtObject MakeCtObject(const PhantomModel &model);

// Where the scanner's detector elements lie: element i at s = (i - (detectors - 1) / 2) * pitch from the rotation
// axis, which passes through the grid's centre; projection a at the angle pi * a / projections.
struct CtGeometry
{
  int projections = 0;
  int detectors = 0;
  double pitch = 0.0;      // mm, the voxel size
  double axis[2] = {0, 0}; // x, y of the rotation axis (mm)
  double ElementPosition(int i) const { return (i - 0.5 * (this->detectors - 1)) * this->pitch; }
};

CtGeometry MakeCtGeometry(const PhantomGrid &grid, const CtSettings &settings);

// CT values (HU) of the whole grid, x fastest, then y, then slice. detectorGains, when not empty, holds the gain
// of each detector element (one value per element, the same on every row) instead of gains drawn from
// settings.gainSpread.
std::vector<float> SimulateCtScan(const CtObject &object, const PhantomGrid &grid, const CtSettings &settings,
                                  std::uint64_t seed, const std::vector<double> &detectorGains = {});

// The scan of a phantom rounded to 16-bit HU.
std::vector<std::int16_t> RenderCtPhantom(const PhantomModel &model, const PhantomGrid &grid,
                                          const CtSettings &settings, std::uint64_t seed);
