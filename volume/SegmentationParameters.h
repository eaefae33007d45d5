#pragma once

#include <vector>

#include "ParameterTable.h"

// How the surface is placed in the volume: on the segmented volume (contoured at 128, so it follows the threshold
// method's voxel boundary) or on the grey values at the level halfway between the two classes' means.
enum class SurfacePlacement
{
  Binary = 0,
  Subvoxel = 1
};

// The settings of the volume stage's segmentation and surface placement, with their defaults.
struct SegmentationParameters
{
  // The method the pages start with for each kind of object, indexed by the kind (impression 0, stone 1), and the
  // one the Guide purpose starts with; the methods 0 stands for.
  static constexpr int MethodByKind[2] = {8, 6};
  static constexpr int GuideMethod = 11;
  static constexpr int ModelingMethod = 8;

  // The threshold method index (0 to 12); 0 stands for the purpose's default (ModelingMethod or GuideMethod), so
  // method 0 itself is never run from a setting.
  int method = MethodByKind[0];
  SurfacePlacement placement = SurfacePlacement::Binary;

  // The method a run segments with: the setting, or the purpose's default for 0.
  int MethodFor(bool guidePurpose) const
  {
    if (this->method != 0)
      return this->method;
    return guidePurpose ? GuideMethod : ModelingMethod;
  }

  std::string Check() const { return CheckParameters(Fields(), *this); }
  static const std::vector<ParameterField<SegmentationParameters>> &Fields();
};

inline const std::vector<ParameterField<SegmentationParameters>> &SegmentationParameters::Fields()
{
  using P = SegmentationParameters;
  static const char *const placements[] = {"binary", "subvoxel", nullptr};
  static const std::vector<ParameterField<P>> fields = {
    {"threshold method", "method", "method", "threshold method index 0..12 (0 = the purpose's default)",
     ParameterType::Integer, 1, 0.0, 12.0, [](const P &p, int) { return double(p.method); },
     [](P &p, int, double v) { p.method = int(v); }},
    {"surface placement", "surface", "surface",
     "where the surface lies: binary contours the segmented volume at 128, subvoxel the grey values halfway "
     "between the material's and the background's mean value",
     ParameterType::Integer, 1, 0.0, 1.0, [](const P &p, int) { return double(int(p.placement)); },
     [](P &p, int, double v) { p.placement = static_cast<SurfacePlacement>(int(v)); }, nullptr, "", placements},
  };
  return fields;
}
