#pragma once

class vtkPolyData;

// Turns every connected part of a polygon surface to face outward, as the STL format and the programs that read
// it expect: vertices counter-clockwise seen from outside, so that the normal the vertex order gives points out.
//
// Parts are the sets of polygons connected through shared edges, with points taken as equal when their
// coordinates are (so a surface whose points were split at sharp edges still forms one part). Within a part the
// polygons are first given the vertex order of their neighbours across edges shared by exactly two polygons, as
// far as the part is orientable. Then the part's signed volume decides: a closed part encloses a positive volume
// afterwards; an open part (a surface cut by a crop) is treated as closed by flat caps over its holes, its volume
// taken about the mean of its boundary points.
//
// Only the vertex order of polygons changes, in place (points, ids and attribute arrays stay); the polys
// array is marked modified. Returns the number of polygons whose vertex order was reversed.
long long OrientPartsOutward(vtkPolyData *mesh);
