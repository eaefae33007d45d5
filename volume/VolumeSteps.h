#pragma once

#include <string>
#include <utility>
#include <vector>

#include "VolumeContext.h"

// The steps of the volume stage, in the order the stage runs them. Each prints its progress on the console.
// A step that cannot do its work returns false (or sets *error) with the cause in *error, so that the stage can
// end in order instead of going on with nothing.

// Reads every "*.dcm" file of the folder as one volume and measures its value range. The slices are stacked by
// their recorded positions (OrderSlicesByPosition), so the volume lies in the scanner's frame; where those are
// unusable they are stacked by name, the lowest number at the bottom (the order of a scanner that numbers its
// slices from the bottom up), and context.sliceOrderNote says why. The slices are decoded in
// parallel straight into the volume (values as the series reader gives them, the range in the same pass);
// slices of a kind that path does not take are read by the series reader.
// On a failed read *error names the cause and the returned range is {0, 0}.
IntensityRange ReadDicomSeries(VolumeContext &context, const std::string &folder, std::string *error = nullptr);

// Segments the read volume with method `index` (0..12) into a two-valued volume holding the range's maximum
// (inside) and minimum (outside), both saturated to 16 bits, and connects a new exporter to it. The threshold
// is that of the method's filter (its own calculator on the 25-bin histogram the filter would build, counted in
// one pass). The two-valued volume takes the read volume's place in memory; it is written when ConnectToVtk
// hands it over, so that PlaceSurfaceOnGreyValues still finds the read values.
bool SegmentVolume(VolumeContext &context, int index, const IntensityRange &range, std::string *error = nullptr);

// Joins the context's exporter to its importer (which must exist) and updates the importer; the ITK pixel
// buffer is handed to VTK without a copy. Unless the surface is placed on the grey values, the two-valued volume
// is written over the read volume first (see TwoValuedVolume).
bool ConnectToVtk(VolumeContext &context, std::string *error = nullptr);

// Sub-voxel surface placement, after SegmentVolume and before ConnectToVtk: the segmented volume splits the read
// volume's voxels into the material (segmented below 128) and the background (above 128); the surface is then
// drawn on the read volume's own grey values, interpolated linearly, at the level halfway between the two
// classes' mean values (context.greyClasses, context.isoLevel). The read volume goes to VTK without a copy in
// place of the segmented one. False with the cause in *error when one of the classes is empty.
bool PlaceSurfaceOnGreyValues(VolumeContext &context, std::string *error = nullptr);

// Contours the imported volume at context.isoLevel (128 on the segmented volume) into the context's
// isoSurfaceFilter, triangles only (no point normals or values). Returns the number of triangles. The grey values' surface is wound and faces as the segmented
// volume's would.
// The surface lies in the scanner's frame: slices oriented other than the standard axial way (which the bridge to
// VTK cannot carry) are turned into place about the volume's origin.
long long ExtractIsoSurface(VolumeContext &context);

// After the iso-surface has been drawn and taken over (its output stays): frees the volume (4 bytes a voxel: the read
// values, or the two-valued volume written over them), the threshold filters, the exporters and the importer,
// and disconnects the iso-surface filter from the image, so that the surface steps run without the volume in
// memory. The read value range and slice notes stay; the volume stage can no longer be continued on this context.
void ReleaseVolume(VolumeContext &context);

// Narrows a 32-bit value to the 16-bit output type, saturating at its limits.
short SaturateToShort(int value);

// The two classes a segmentation rule makes of the read volume's values: [0] the voxels it keeps inside its
// bounds (the darker class of a histogram method: the air), [1] the others (the material); their voxel counts,
// mean values and widths (standard deviations), and the share of the spread of all the volume's values that the
// split explains (the between-class variance over the total variance: near 1 when the classes are two
// materials, each narrow about its mean; near 0 when the rule cuts through one material's noise).
struct ClassSplit
{
  long long count[2] = {0, 0};
  double mean[2] = {0, 0};
  double width[2] = {0, 0};
  double explained = 0;
};
struct ValueTable;
ClassSplit SplitByRule(const ValueTable &values, int lower, int upper);

// The classes every method from 1 to 12 would make of the read volume (methods that find no threshold left out),
// after ReadDicomSeries and before the volume is segmented over.
std::vector<std::pair<int, ClassSplit>> SplitsOfEveryMethod(VolumeContext &context);

// The grid edges of the read volume whose one end lies within lower..upper and the other not: each is a point of
// the iso-surface between the two classes, and a surface has about twice as many triangles as points. Counted
// before the volume is segmented over (or on the grey values the sub-voxel surface is drawn on).
long long SurfaceCrossings(const VolumeContext &context, double lower, double upper);

// After SegmentVolume (and PlaceSurfaceOnGreyValues), before ConnectToVtk: whether the segmentation separates the
// scan's air from its material. CheckSegmentedClasses refuses classes that explain less than half of the spread
// of the volume's values (a threshold inside one material's noise or rings, where the model would be a few
// stray voxels); CheckSurfaceSize refuses a surface that would cross more grid edges than a model in a box of the
// scan's size can (a level inside one material's noise, whose surface would take minutes to build and
// process). Either one says, in *error, what it found and which methods from 1 to 12 do separate the two
// materials of this scan. The method's threshold itself is never changed.
bool CheckSegmentedClasses(VolumeContext &context, int method, std::string *error = nullptr);
bool CheckSurfaceSize(VolumeContext &context, int method, std::string *error = nullptr);
