#pragma once

#include <string>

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

// Narrows a 32-bit value to the 16-bit output type, saturating at its limits.
short SaturateToShort(int value);
