#pragma once

#include <vector>

#include "ParameterTable.h"

// The settings of the surface preparation: where the crop window puts the surface (the object position, a
// translation into the working frame) and how far the decimation reduces it.
struct SurfaceParameters
{
  double decimation = 0.9;                          // target reduction of the decimation, 0 to 1
  // The object position the pages start with for each kind of object, indexed by the kind (impression 0,
  // stone 1).
  static constexpr double ObjectPositionByKind[2][3] = {{-50.0, -50.0, 12.5}, {-20.0, -20.0, 0.0}};
  double objectPosition[3] = {ObjectPositionByKind[0][0], ObjectPositionByKind[0][1],
                              ObjectPositionByKind[0][2]};  // in mm

  std::string Check() const { return CheckParameters(Fields(), *this); }
  static const std::vector<ParameterField<SurfaceParameters>> &Fields();
};

inline const std::vector<ParameterField<SurfaceParameters>> &SurfaceParameters::Fields()
{
  using P = SurfaceParameters;
  static const std::vector<ParameterField<P>> fields = {
    {"decimation", "decimation", "decimation", "target reduction of the decimation, 0..1", ParameterType::Real, 1,
     0.0, 1.0, [](const P &p, int) { return p.decimation; }, [](P &p, int, double v) { p.decimation = v; }},
    {"object position", "object_position", "position", "object position X Y Z in mm", ParameterType::Real, 3,
     -10000.0, 10000.0, [](const P &p, int i) { return p.objectPosition[i]; },
     [](P &p, int i, double v) { p.objectPosition[i] = v; }},
  };
  return fields;
}
