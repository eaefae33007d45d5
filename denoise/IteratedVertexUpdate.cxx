#include "IteratedVertexUpdate.h"

#include "ConsoleLog.h"
#include "DenoiseTopology.h"
#include "DenoiseVectors.h"
#include "ParallelFor.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <limits>
#include <string>
#include <utility>

namespace
{

using FoldReference = VertexUpdateBuffers::FoldReference;

// Positions, displacements, normals and pulls as four-lane values (DenoiseVectors.h): x, y, z and a fourth lane
// that stays 0, the three coordinates taken together.
inline V4 ToV4(const OpenMesh::Vec3d &v)
{
  return V4{v[0], v[1], v[2], 0.0};
}

inline OpenMesh::Vec3d ToVec3d(const V4 &v)
{
  return OpenMesh::Vec3d(v[0], v[1], v[2]);
}

// A vertex's fixed terms for an update: P = (1/k) sum n n^T (xx, xy, xz, yy, yz, zz), G, 1/(3k), its displacement
// at the start of the update and the square of the distance from there within which none of its faces can fold.
struct VertexTerms
{
  double p[6];
  double g[3];
  double w;
  double safe2;
  double start[3];
};

// The terms of four consecutive vertices, one in each lane (the moves are taken four vertices at a time, each lane
// with the operations of one vertex's move in their order).
struct VertexTermsOfFour
{
  V4 p[6];
  V4 g[3];
  V4 w;
  V4 safe2;
  V4 start[3];
};

struct Hold
{
  double fidelity = 0.0;
  bool bounded = false;
  double bound = 0.0;
  double surelyWithin = 0.0; // bound^2 (1 - 1e-9): a squared distance below it is surely within the bound
};

inline OpenMesh::Vec3d FaceCross(const OpenMesh::Vec3d &a, const OpenMesh::Vec3d &b, const OpenMesh::Vec3d &c)
{
  return OpenMesh::cross(b - a, c - a);
}

CASTREL_INLINE double SquaredNorm(const V4 &v)
{
  return (v[0] * v[0] + v[1] * v[1]) + v[2] * v[2];
}

// The pulls of faces (places) begin .. end - 1 for an iteration: n (n . (y(a) + y(b) + y(c))) over each face's
// corners, into pulls[place & mask].
CASTREL_CLONES void TakePulls(const double *normals, const int *corners, const V4 *y, V4 *pulls, int mask,
  int begin, int end)
{
  for (int f = begin; f < end; ++f)
  {
    const int *c = corners + 3 * f;
    // The normal's three coordinates and the next one's first in the fourth lane, which only meets that of y (0)
    // and is not kept.
    V4 n;
    __builtin_memcpy(&n, normals + 3 * static_cast<size_t>(f), sizeof n);
    const V4 product = n * ((y[c[0]] + y[c[1]]) + y[c[2]]);
    pulls[f & mask] = n * ((product[0] + product[1]) + product[2]);
  }
}

CASTREL_INLINE V4 Select(V4Integers mask, V4 yes, V4 no)
{
  return mask ? yes : no;
}

// Rows r0 .. r3 (x, y, z, -) into the lanes of x, y and z and back.
CASTREL_INLINE void Transpose(V4 r0, V4 r1, V4 r2, V4 r3, V4 &x, V4 &y, V4 &z)
{
  const V4 t0 = __builtin_shuffle(r0, r1, V4Integers{0, 4, 2, 6}), t1 = __builtin_shuffle(r0, r1, V4Integers{1, 5, 3, 7});
  const V4 t2 = __builtin_shuffle(r2, r3, V4Integers{0, 4, 2, 6}), t3 = __builtin_shuffle(r2, r3, V4Integers{1, 5, 3, 7});
  x = __builtin_shuffle(t0, t2, V4Integers{0, 1, 4, 5});
  y = __builtin_shuffle(t1, t3, V4Integers{0, 1, 4, 5});
  z = __builtin_shuffle(t0, t2, V4Integers{2, 3, 6, 7});
}

CASTREL_INLINE void Untranspose(V4 x, V4 y, V4 z, V4 *rows)
{
  const V4 zero = {0.0, 0.0, 0.0, 0.0};
  const V4 t0 = __builtin_shuffle(x, y, V4Integers{0, 4, 2, 6}), t1 = __builtin_shuffle(x, y, V4Integers{1, 5, 3, 7});
  const V4 t2 = __builtin_shuffle(z, zero, V4Integers{0, 4, 2, 6}), t3 = __builtin_shuffle(z, zero, V4Integers{1, 5, 3, 7});
  rows[0] = __builtin_shuffle(t0, t2, V4Integers{0, 1, 4, 5});
  rows[1] = __builtin_shuffle(t1, t3, V4Integers{0, 1, 4, 5});
  rows[2] = __builtin_shuffle(t0, t2, V4Integers{2, 3, 6, 7});
  rows[3] = __builtin_shuffle(t1, t3, V4Integers{2, 3, 6, 7});
}

// The square roots of the four lanes, correctly rounded as std::sqrt's, two at a time (SSE2, part of every x86-64
// processor); lane by lane elsewhere.
CASTREL_INLINE V4 SquareRoots(V4 v)
{
#if defined(__SSE2__)
  const __m128d low = _mm_sqrt_pd(__m128d{v[0], v[1]}), high = _mm_sqrt_pd(__m128d{v[2], v[3]});
  return V4{low[0], low[1], high[0], high[1]};
#else
  return V4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}

CASTREL_INLINE V4Integers IsFinite(V4 v)
{
  const V4 largest = {1.79769313486231570815e+308, 1.79769313486231570815e+308, 1.79769313486231570815e+308,
    1.79769313486231570815e+308};
  const V4Integers sign = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
  return (V4)((V4Integers)v & sign) <= largest;
}

// One iteration's moves of the vertices of groups begin .. end - 1 (four consecutive vertices each) with
// displacements y: vertex 4 g + l sums the pulls of its faces pulls[ring[4 (offsets[g] + k) + l]] for k = 0 ..
// offsets[g + 1] - offsets[g] - 1 in the order of its face list, the entries past its own faces pointing at a zero
// pull (adding +0 to a sum that started at +0 changes nothing); counts[4 g + l] is its number of faces. The hold is
// applied as to a single vertex; into out. Returns how many of them left their safe distance (their faces must
// then be tested for folds), marking them in flags. The entries are slots of 16 or 32 bits.
template <typename Slot>
CASTREL_INLINE int MoveVerticesOf(const VertexTermsOfFour *terms, const V4 *pulls, const Slot *ring,
  const int *offsets, const int *counts, const V4 *y, const Hold *hold, V4 *out, char *flags, int begin, int end)
{
  const V4 zero = {0.0, 0.0, 0.0, 0.0};
  int flagged = 0;
  for (int group = begin; group < end; ++group)
  {
    const V4 *x4 = y + 4 * static_cast<size_t>(group);
    V4 s0 = zero, s1 = zero, s2 = zero, s3 = zero;
    for (const Slot *k = ring + 4 * static_cast<size_t>(offsets[group]),
                    *last = ring + 4 * static_cast<size_t>(offsets[group + 1]);
         k != last; k += 4)
    {
      s0 += pulls[k[0]];
      s1 += pulls[k[1]];
      s2 += pulls[k[2]];
      s3 += pulls[k[3]];
    }
    V4 sx, sy, sz, x, yy, z;
    Transpose(s0, s1, s2, s3, sx, sy, sz);
    Transpose(x4[0], x4[1], x4[2], x4[3], x, yy, z);
    const VertexTermsOfFour &t = terms[group];
    V4 mx = x + ((t.g[0] + t.w * sx) - ((t.p[0] * x + t.p[1] * yy) + t.p[2] * z));
    V4 my = yy + ((t.g[1] + t.w * sy) - ((t.p[1] * x + t.p[3] * yy) + t.p[4] * z));
    V4 mz = z + ((t.g[2] + t.w * sz) - ((t.p[2] * x + t.p[4] * yy) + t.p[5] * z));
    const int *c = counts + 4 * static_cast<size_t>(group);
    const V4Integers hasFaces = {c[0] > 0 ? -1LL : 0LL, c[1] > 0 ? -1LL : 0LL, c[2] > 0 ? -1LL : 0LL,
      c[3] > 0 ? -1LL : 0LL};
    // A vertex without faces, or whose move is not finite, stays; the others are held.
    const V4Integers moves = hasFaces & IsFinite(mx) & IsFinite(my) & IsFinite(mz);
    if (hold)
    {
      if (hold->fidelity > 0.0)
      {
        const double divisor = 1.0 + hold->fidelity;
        mx = mx / divisor;
        my = my / divisor;
        mz = mz / divisor;
      }
      if (hold->bounded)
      {
        const V4 squared = (mx * mx + my * my) + mz * mz;
        const V4Integers beyond = moves & ~(squared < hold->surelyWithin);
        // The lengths of all four taken at once, without a branch on whether any is needed (which cannot be
        // predicted where many vertices are at the bound).
        const V4 length = SquareRoots(squared);
        const V4Integers outside = beyond & (length > hold->bound);
        const V4Integers scaled = outside & (length > 0.0) & (hold->bound > 0.0 ? -1LL : 0LL);
        const V4 ratio = hold->bound / length;
        mx = Select(outside, Select(scaled, mx * ratio, zero), mx);
        my = Select(outside, Select(scaled, my * ratio, zero), my);
        mz = Select(outside, Select(scaled, mz * ratio, zero), mz);
      }
    }
    mx = Select(moves, mx, x);
    my = Select(moves, my, yy);
    mz = Select(moves, mz, z);
    Untranspose(mx, my, mz, out + 4 * static_cast<size_t>(group));
    const V4 dx = mx - t.start[0], dy = my - t.start[1], dz = mz - t.start[2];
    const V4Integers away = ~((dx * dx + dy * dy) + dz * dz < t.safe2);
    char *f = flags + 4 * static_cast<size_t>(group);
    for (int l = 0; l < 4; ++l)
    {
      f[l] = away[l] ? 1 : 0;
      flagged += away[l] ? 1 : 0;
    }
  }
  return flagged;
}

CASTREL_CLONES int MoveVertices(const VertexTermsOfFour *terms, const V4 *pulls, const unsigned short *ring,
  const int *offsets, const int *counts, const V4 *y, const Hold *hold, V4 *out, char *flags, int begin, int end)
{
  return MoveVerticesOf(terms, pulls, ring, offsets, counts, y, hold, out, flags, begin, end);
}

CASTREL_CLONES int MoveVertices(const VertexTermsOfFour *terms, const V4 *pulls, const int *ring,
  const int *offsets, const int *counts, const V4 *y, const Hold *hold, V4 *out, char *flags, int begin, int end)
{
  return MoveVerticesOf(terms, pulls, ring, offsets, counts, y, hold, out, flags, begin, end);
}

// The largest distance that each vertex of a face may move from its start position (edges of lengths a, b from
// its first corner there, cross product `start`) without the face reaching the fold limit of `reference`, for the
// test as evaluated in floating point: +infinity when the reference never folds it, 0 when the face is (nearly) at
// the limit already. Moves of at most d change the cross product by at most 2 d (a + b) + 4 d^2; that is kept below
// half the margin over the limit (divided by |reference|), less room for rounding; and d below a quarter of the
// shorter edge, so that the edges' rounding stays within that room.
// (r is |reference.cross|.)
CASTREL_INLINE double SafeMove(const FoldReference &reference, double r, const OpenMesh::Vec3d &start, double a,
  double b)
{
  if (reference.limit != reference.limit)
  {
    return std::numeric_limits<double>::infinity();
  }
  const double margin = OpenMesh::dot(start, reference.cross) - reference.limit;
  const double slack = 1e-13 * (a * b * r + std::fabs(reference.limit));
  if (!(0.5 * margin > slack) || !(r > 0.0) || !std::isfinite(margin))
  {
    return 0.0;
  }
  const double mu = (0.5 * margin - slack) / r;
  const double s = a + b;
  const double d = 0.99 * mu / (s + std::sqrt(s * s + 4.0 * mu));
  return std::min(d, 0.25 * std::min(a, b));
}

// A face's safe move (SafeMove against its state at the start and in the input) less `rounding` for the rounding
// of the positions x0 + y; and its start state as a fold reference.
CASTREL_INLINE double FaceSafeMove(const V4 &a, const V4 &b, const V4 &c, const FoldReference &input,
  double inputNorm, double rounding, FoldReference &start)
{
  const OpenMesh::Vec3d e1 = ToVec3d(b - a), e2 = ToVec3d(c - a);
  const OpenMesh::Vec3d cross = OpenMesh::cross(e1, e2);
  start = MakeFoldReference(cross);
  const double l1 = e1.norm(), l2 = e2.norm();
  const double safe =
    std::min(SafeMove(start, cross.norm(), cross, l1, l2), SafeMove(input, inputNorm, cross, l1, l2));
  if (safe == std::numeric_limits<double>::infinity())
  {
    return safe;
  }
  return safe - rounding > 0.0 ? safe - rounding : 0.0;
}

// The faces' safe moves and start states (FaceSafeMove) at places begin .. end - 1, at the positions x0 + ys; and
// their normals (the mesh's face faceAt[p] at place p).
CASTREL_CLONES void PrepareFaces(const V4 *x0, const V4 *ys, const int *corners, const FoldReference *inputFaces,
  const double *inputNorms, double rounding, const OpenMesh::Vec3d *faceNormals, const int *faceAt, double *normals,
  FoldReference *startFaces, double *safeMoves, int begin, int end)
{
  for (int p = begin; p < end; ++p)
  {
    // The normals come in the mesh's face order, far from place order: asked for well ahead.
    if (p + 32 < end)
    {
      __builtin_prefetch(&faceNormals[faceAt[p + 32]]);
    }
    for (int k = 0; k < 3; ++k)
    {
      normals[3 * static_cast<size_t>(p) + k] = faceNormals[faceAt[p]][k];
    }
    const int *c = corners + 3 * p;
    safeMoves[p] = FaceSafeMove(x0[c[0]] + ys[c[0]], x0[c[1]] + ys[c[1]], x0[c[2]] + ys[c[2]], inputFaces[p],
      inputNorms[p], rounding, startFaces[p]);
  }
}

// A vertex's terms from its faces (ring[0 .. count - 1] into normals, corners and safe moves, the vertex itself
// being `self` among the corners, positions x0).
CASTREL_INLINE void ComputeVertexTerms(int self, const V4 &x, const V4 &start, const int *ring, int count,
  const double *normals,
  const int *corners, const V4 *x0, const double *safeMoves, VertexTerms &t)
{
  double p[6] = {0, 0, 0, 0, 0, 0}, g[3] = {0, 0, 0};
  double safe = std::numeric_limits<double>::infinity();
  for (int k = 0; k < count; ++k)
  {
    const int face = ring[k];
    const double *n = normals + 3 * static_cast<size_t>(face);
    p[0] += n[0] * n[0];
    p[1] += n[0] * n[1];
    p[2] += n[0] * n[2];
    p[3] += n[1] * n[1];
    p[4] += n[1] * n[2];
    p[5] += n[2] * n[2];
    // n . (x0(a) + x0(b) - 2 x0(v)) / 3 over the face's other corners a, b.
    const int *c = corners + 3 * face;
    V4 others = {0.0, 0.0, 0.0, 0.0};
    for (int j = 0; j < 3; ++j)
    {
      if (c[j] != self)
      {
        others += x0[c[j]] - x;
      }
    }
    const double along = (n[0] * others[0] + n[1] * others[1] + n[2] * others[2]) / 3.0;
    g[0] += n[0] * along;
    g[1] += n[1] * along;
    g[2] += n[2] * along;
    safe = std::min(safe, safeMoves[face]);
  }
  const double inverse = count > 0 ? 1.0 / count : 0.0;
  for (int j = 0; j < 6; ++j)
  {
    t.p[j] = p[j] * inverse;
  }
  for (int j = 0; j < 3; ++j)
  {
    t.g[j] = g[j] * inverse;
    t.start[j] = start[j];
  }
  t.w = count > 0 ? 1.0 / (3.0 * count) : 0.0;
  t.safe2 = safe * safe;
}

// The terms of the vertices of groups begin .. end - 1 (V vertices in all, the rest padding).
CASTREL_CLONES void PrepareVertices(int V, const V4 *x0, const V4 *ys, const int *ringOffsets, const int *ring,
  const double *normals, const int *corners, const double *safeMoves, VertexTermsOfFour *terms, int begin, int end)
{
  for (int group = begin; group < end; ++group)
  {
    VertexTermsOfFour &four = terms[group];
    for (int lane = 0; lane < 4; ++lane)
    {
      const int i = 4 * group + lane;
      VertexTerms t = {};
      if (i < V)
      {
        const int first = ringOffsets[i];
        ComputeVertexTerms(i, x0[i], ys[i], ring + first, ringOffsets[i + 1] - first, normals, corners, x0, safeMoves,
          t);
      }
      else
      {
        t.safe2 = std::numeric_limits<double>::infinity(); // padding: never flagged
      }
      for (int j = 0; j < 6; ++j)
      {
        four.p[j][lane] = t.p[j];
      }
      for (int j = 0; j < 3; ++j)
      {
        four.g[j][lane] = t.g[j];
        four.start[j][lane] = t.start[j];
      }
      four.w[lane] = t.w;
      four.safe2[lane] = t.safe2;
    }
  }
}
} // namespace

struct IteratedVertexUpdate::Implementation
{
  int numberOfVertices = 0, numberOfFaces = 0;
  bool testEveryFace = false;
  Hold hold;
  bool held = false;

  // Vertices renumbered in the order of a breadth-first sweep over the surface, faces ("places") in the order in which
  // a sweep over the renumbered vertices first meets them, so that neighbours lie near one another in memory. vertexAt[i] is the mesh's vertex i-th in that order, faceAt[p] the face at place p.
  std::vector<int> vertexAt, faceAt;
  std::vector<int> corners;     // 3 per place, renumbered vertices
  std::vector<int> ringOffsets; // per renumbered vertex
  std::vector<int> ring;        // places, in the order of the vertex's face list
  // The same for the moves, four vertices at a time (MoveVertices): per group of four renumbered vertices its
  // entries' offset, the entries four places each (one per vertex, the place F of a zero pull past a vertex's own
  // faces), and each vertex's number of faces. The vertex arrays are padded to whole groups with vertices that have
  // no faces and never move.
  int numberOfGroups = 0;
  std::vector<int> groupOffsets, groupRing, faceCounts;
  // An iteration takes the pulls of a block's faces just before the block's moves, into a ring of pullMask + 1
  // slots per thread's range of blocks (the zero pull after them), so that the moves read them back from the cache
  // instead of their being written out for the whole surface and read again: the faces around the vertices of
  // block b lie at places blockNeedFrom[b] .. blockPlaceEnd[b] - 1, the places met first by its vertices end at
  // blockPlaceEnd[b] (non-decreasing), and the ring holds every block's. groupSlots are groupRing's entries as slots.
  static constexpr int groupsPerBlock = 256, verticesPerBlock = 4 * groupsPerBlock;
  std::vector<int> blockNeedFrom, blockPlaceEnd, groupSlots;
  std::vector<unsigned short> shortGroupSlots; // the same when the ring's slots fit (groupSlots then empty)
  int pullMask = 0;
  std::vector<V4List> pullRings; // by the first block of a thread's range

  V4List x0;           // input positions (renumbered)
  V4List y, yNext, ys; // displacements: current, next, at the start of the update
  std::vector<FoldReference> inputFaces, startFaces; // per place
  std::vector<double> inputNorms;                    // |inputFaces[p].cross|
  double rounding = 0.0;                             // of an update, see Prepare

  // The update's terms.
  std::vector<double> normals; // three per place, and one more (read as the last place's fourth lane)
  std::vector<double> safeMoves;
  std::vector<VertexTermsOfFour, AlignedAllocator<VertexTermsOfFour>> vertexTerms; // per group
  std::vector<char> flags;
  std::vector<int> blockFlags;
  // ReduceFoldingMoves' per-vertex state (see there).
  std::vector<int> foldSeen, foldRound;
  std::vector<double> foldShare;
  V4List foldProposed;
  int foldCalls = 0, foldPasses = 0;

  void BuildOrder(const DenoiseTopology &topology);
  void Prepare();
  void PrepareUpdate(const VectorList &faceNormals);
  void Iteration();
  void ReduceFoldingMoves(std::vector<int> folded);
  bool FaceFolds(int place, const V4List &at) const;
};

IteratedVertexUpdate::IteratedVertexUpdate(const DenoiseTopology &topology, const VectorList &inputPoints,
  const VertexAnchor *anchor)
  : Self(new Implementation)
{
  Implementation &s = *this->Self;
  s.numberOfVertices = topology.NumberOfVertices();
  s.numberOfFaces = topology.NumberOfFaces();
  if (anchor && (anchor->fidelity > 0.0 || anchor->bounded))
  {
    s.held = true;
    s.hold.fidelity = anchor->fidelity > 0.0 ? anchor->fidelity : 0.0;
    s.hold.bounded = anchor->bounded;
    s.hold.bound = anchor->bound;
    const double bound = anchor->bound;
    s.hold.surelyWithin = anchor->bounded && bound > 1e-150 && bound < 1e150 ? bound * bound * (1.0 - 1e-9) : 0.0;
  }
  s.BuildOrder(topology);

  const int V = s.numberOfVertices, F = s.numberOfFaces;
  s.x0.resize(V);
  for (int i = 0; i < V; ++i)
  {
    s.x0[i] = ToV4(inputPoints[s.vertexAt[i]]);
  }
  s.y.assign(4 * static_cast<size_t>(s.numberOfGroups), V4{0.0, 0.0, 0.0, 0.0});
  s.yNext = s.y;
  s.inputFaces.resize(F);
  s.inputNorms.resize(F);
  ParallelFor(F, [&s](int begin, int end) {
    for (int p = begin; p < end; ++p)
    {
      const int *c = &s.corners[3 * p];
      s.inputFaces[p] = MakeFoldReference(FaceCross(ToVec3d(s.x0[c[0]]), ToVec3d(s.x0[c[1]]), ToVec3d(s.x0[c[2]])));
      s.inputNorms[p] = s.inputFaces[p].cross.norm();
    }
  });

}

IteratedVertexUpdate::~IteratedVertexUpdate() = default;

void IteratedVertexUpdate::SetTestEveryFace(bool every)
{
  this->Self->testEveryFace = every;
}

void IteratedVertexUpdate::Positions(VectorList &points) const
{
  const Implementation &s = *this->Self;
  points.resize(s.numberOfVertices);
  ParallelFor(s.numberOfVertices, [&](int begin, int end) {
    for (int i = begin; i < end; ++i)
    {
      const V4 &y = s.y[i];
      // A vertex that has not moved keeps its input coordinates as they were (a -0 among them too).
      points[s.vertexAt[i]] = ToVec3d(y[0] == 0.0 && y[1] == 0.0 && y[2] == 0.0 ? s.x0[i] : s.x0[i] + y);
    }
  });
}

void IteratedVertexUpdate::Implementation::BuildOrder(const DenoiseTopology &topology)
{
  const int V = this->numberOfVertices, F = this->numberOfFaces;
  const int *offsets = topology.VertexFaceOffsets.data();
  const int *faces = topology.VertexFaces.data();
  const int *faceVertices = topology.FaceVertices.data();

  // Vertex neighbours (the other corners of the faces around a vertex).
  std::vector<int> neighbourOffsets(static_cast<size_t>(V) + 1, 0), neighbours;
  neighbours.reserve(static_cast<size_t>(offsets[V]) * 2);
  std::vector<int> mark(V, -1);
  for (int v = 0; v < V; ++v)
  {
    for (int k = offsets[v]; k < offsets[v + 1]; ++k)
    {
      for (int c = 0; c < 3; ++c)
      {
        const int u = faceVertices[3 * faces[k] + c];
        if (u != v && mark[u] != v)
        {
          mark[u] = v;
          neighbours.push_back(u);
        }
      }
    }
    neighbourOffsets[v + 1] = static_cast<int>(neighbours.size());
  }

  // One breadth-first sweep over the surface, from each vertex not yet reached in turn.
  std::vector<int> &sweep = this->vertexAt;
  sweep.clear();
  sweep.reserve(V);
  std::vector<char> seen(V, 0);
  for (int root = 0; root < V; ++root)
  {
    if (seen[root])
    {
      continue;
    }
    seen[root] = 1;
    sweep.push_back(root);
    for (size_t front = sweep.size() - 1; front < sweep.size(); ++front)
    {
      const int v = sweep[front];
      for (int k = neighbourOffsets[v]; k < neighbourOffsets[v + 1]; ++k)
      {
        if (!seen[neighbours[k]])
        {
          seen[neighbours[k]] = 1;
          sweep.push_back(neighbours[k]);
        }
      }
    }
  }
  std::vector<int> newId(V);
  for (int i = 0; i < V; ++i)
  {
    newId[this->vertexAt[i]] = i;
  }

  // Places: faces in the order a sweep over the renumbered vertices meets them first.
  std::vector<int> placeOf(F, -1);
  this->faceAt.assign(F, 0);
  int placed = 0;
  for (int i = 0; i < V; ++i)
  {
    const int v = this->vertexAt[i];
    for (int k = offsets[v]; k < offsets[v + 1]; ++k)
    {
      if (placeOf[faces[k]] < 0)
      {
        placeOf[faces[k]] = placed;
        this->faceAt[placed++] = faces[k];
      }
    }
  }
  for (int f = 0; f < F; ++f)
  {
    if (placeOf[f] < 0)
    {
      placeOf[f] = placed;
      this->faceAt[placed++] = f;
    }
  }
  this->corners.resize(3 * static_cast<size_t>(F));
  for (int p = 0; p < F; ++p)
  {
    for (int c = 0; c < 3; ++c)
    {
      this->corners[3 * p + c] = newId[faceVertices[3 * this->faceAt[p] + c]];
    }
  }
  this->ringOffsets.assign(static_cast<size_t>(V) + 1, 0);
  this->ring.clear();
  this->ring.reserve(offsets[V]);
  for (int i = 0; i < V; ++i)
  {
    const int v = this->vertexAt[i];
    for (int k = offsets[v]; k < offsets[v + 1]; ++k)
    {
      this->ring.push_back(placeOf[faces[k]]);
    }
    this->ringOffsets[i + 1] = static_cast<int>(this->ring.size());
  }

  this->numberOfGroups = (V + 3) / 4;
  this->faceCounts.assign(4 * static_cast<size_t>(this->numberOfGroups), 0);
  for (int i = 0; i < V; ++i)
  {
    this->faceCounts[i] = this->ringOffsets[i + 1] - this->ringOffsets[i];
  }
  this->groupOffsets.assign(static_cast<size_t>(this->numberOfGroups) + 1, 0);
  for (int group = 0; group < this->numberOfGroups; ++group)
  {
    const int *c = &this->faceCounts[4 * static_cast<size_t>(group)];
    this->groupOffsets[group + 1] = this->groupOffsets[group] + std::max(std::max(c[0], c[1]), std::max(c[2], c[3]));
  }
  this->groupRing.assign(4 * static_cast<size_t>(this->groupOffsets[this->numberOfGroups]), F);
  for (int i = 0; i < V; ++i)
  {
    const int group = i / 4, lane = i % 4;
    for (int k = 0; k < this->faceCounts[i]; ++k)
    {
      this->groupRing[4 * static_cast<size_t>(this->groupOffsets[group] + k) + lane] = this->ring[this->ringOffsets[i] + k];
    }
  }

  const int numberOfBlocks = (V + verticesPerBlock - 1) / verticesPerBlock;
  this->blockNeedFrom.assign(numberOfBlocks, 0);
  this->blockPlaceEnd.assign(numberOfBlocks, 0);
  int end = 0;
  for (int block = 0; block < numberOfBlocks; ++block)
  {
    int from = F;
    for (int k = this->ringOffsets[block * verticesPerBlock];
         k < this->ringOffsets[std::min(V, (block + 1) * verticesPerBlock)]; ++k)
    {
      from = std::min(from, this->ring[k]);
      end = std::max(end, this->ring[k] + 1);
    }
    this->blockNeedFrom[block] = std::min(from, end);
    this->blockPlaceEnd[block] = end;
  }
  // The places from the lowest that a block or a later one needs up to the block's end must fit.
  int window = 1, lowest = F;
  for (int block = numberOfBlocks - 1; block >= 0; --block)
  {
    lowest = std::min(lowest, this->blockNeedFrom[block]);
    window = std::max(window, this->blockPlaceEnd[block] - lowest);
  }
  int slots = 1;
  while (slots < window)
  {
    slots *= 2;
  }
  this->pullMask = slots - 1;
  const bool narrow = slots < 65536;
  (narrow ? this->shortGroupSlots.resize(this->groupRing.size()) : this->groupSlots.resize(this->groupRing.size()));
  for (size_t k = 0; k < this->groupRing.size(); ++k)
  {
    const int slot = this->groupRing[k] == F ? slots : (this->groupRing[k] & this->pullMask);
    if (narrow)
    {
      this->shortGroupSlots[k] = static_cast<unsigned short>(slot);
    }
    else
    {
      this->groupSlots[k] = slot;
    }
  }
  this->pullRings.assign(numberOfBlocks, V4List());
}

void IteratedVertexUpdate::Implementation::Prepare()
{
  const int V = this->numberOfVertices;
  this->ys.resize(this->y.size());
  // Room for the rounding of the positions x0 + y in the fold tests: a few units in the last place of the largest
  // (the largest per fixed block, then over the blocks: the same for any thread count).
  const int verticesPerSum = 4096;
  const int numberOfBlocks = (V + verticesPerSum - 1) / verticesPerSum;
  std::vector<double> blockLargest(numberOfBlocks, 0.0);
  ParallelFor(
    numberOfBlocks,
    [&](int firstBlock, int endBlock) {
      for (int block = firstBlock; block < endBlock; ++block)
      {
        const int end = std::min(V, (block + 1) * verticesPerSum);
        double largest = 0.0;
        for (int i = block * verticesPerSum; i < end; ++i)
        {
          this->ys[i] = this->y[i];
          largest = std::max(largest, std::sqrt(SquaredNorm(this->x0[i])) + std::sqrt(SquaredNorm(this->ys[i])));
        }
        blockLargest[block] = largest;
      }
    },
    1);
  for (size_t i = V; i < this->y.size(); ++i)
  {
    this->ys[i] = this->y[i];
  }
  double largest = 0.0;
  for (double value : blockLargest)
  {
    largest = std::max(largest, value);
  }
  this->rounding = 16.0 * std::numeric_limits<double>::epsilon() * largest;
}

void IteratedVertexUpdate::Implementation::PrepareUpdate(const VectorList &faceNormals)
{
  const int V = this->numberOfVertices, F = this->numberOfFaces;
  this->normals.assign(3 * static_cast<size_t>(F) + 1, 0.0);
  this->startFaces.resize(F);
  this->safeMoves.resize(F);
  this->vertexTerms.resize(this->numberOfGroups);
  ParallelFor(F, [&](int begin, int end) {
    PrepareFaces(this->x0.data(), this->ys.data(), this->corners.data(), this->inputFaces.data(),
      this->inputNorms.data(), this->rounding, faceNormals.data(), this->faceAt.data(), this->normals.data(),
      this->startFaces.data(), this->safeMoves.data(), begin, end);
  });
  ParallelFor(this->numberOfGroups, [&](int begin, int end) {
    PrepareVertices(V, this->x0.data(), this->ys.data(), this->ringOffsets.data(), this->ring.data(),
      this->normals.data(), this->corners.data(), this->safeMoves.data(), this->vertexTerms.data(), begin, end);
  });
}


bool IteratedVertexUpdate::Implementation::FaceFolds(int place, const V4List &at) const
{
  const int *c = &this->corners[3 * place];
  const OpenMesh::Vec3d now = FaceCross(ToVec3d(this->x0[c[0]] + at[c[0]]), ToVec3d(this->x0[c[1]] + at[c[1]]),
    ToVec3d(this->x0[c[2]] + at[c[2]]));
  return Folds(this->startFaces[place], now) || Folds(this->inputFaces[place], now);
}

void IteratedVertexUpdate::Implementation::ReduceFoldingMoves(std::vector<int> folded)
{
  // As UpdateVertexPositions: every vertex of a folded face has its move halved (refused after FoldHalvings
  // halvings) until no face folds; only the faces around the vertices just moved back are tested again.
  if (folded.empty())
  {
    return;
  }
  // The share and the proposed move of a vertex are set when it is first met in this call (its entry of foldSeen
  // then holds the call's number), and a vertex is halved once per pass (foldRound holds the pass's number): the
  // per-vertex arrays are kept from call to call and never cleared.
  const int V = this->numberOfVertices;
  if (this->foldSeen.size() != static_cast<size_t>(V))
  {
    this->foldSeen.assign(V, 0);
    this->foldRound.assign(V, 0);
    this->foldShare.assign(V, 1.0);
    this->foldProposed.assign(V, V4{0.0, 0.0, 0.0, 0.0});
  }
  const int call = ++this->foldCalls;
  std::vector<int> touched, candidates;
  for (int pass = 1; !folded.empty(); ++pass)
  {
    const int stamp = ++this->foldPasses;
    touched.clear();
    for (int f : folded)
    {
      for (int c = 0; c < 3; ++c)
      {
        const int v = this->corners[3 * f + c];
        if (this->foldRound[v] == stamp)
        {
          continue;
        }
        this->foldRound[v] = stamp;
        if (this->foldSeen[v] != call)
        {
          this->foldSeen[v] = call;
          this->foldShare[v] = 1.0;
          this->foldProposed[v] = this->yNext[v];
        }
        double *share = this->foldShare.data();
        const V4 *proposed = this->foldProposed.data();
        share[v] = pass > FoldHalvings ? 0.0 : 0.5 * share[v];
        this->yNext[v] = share[v] == 0.0 ? this->y[v] : this->y[v] + (proposed[v] - this->y[v]) * share[v];
        touched.push_back(v);
      }
    }
    folded.clear();
    candidates.clear();
    for (int v : touched)
    {
      candidates.insert(candidates.end(), this->ring.begin() + this->ringOffsets[v],
        this->ring.begin() + this->ringOffsets[v + 1]);
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (int f : candidates)
    {
      if (this->FaceFolds(f, this->yNext))
      {
        folded.push_back(f);
      }
    }
  }
}

void IteratedVertexUpdate::Implementation::Iteration()
{
  const int V = this->numberOfVertices, F = this->numberOfFaces;
  const int numberOfBlocks = static_cast<int>(this->blockPlaceEnd.size());
  this->flags.resize(4 * static_cast<size_t>(this->numberOfGroups));
  this->blockFlags.resize(numberOfBlocks);
  const Hold *hold = this->held ? &this->hold : nullptr;
  ParallelFor(
    numberOfBlocks,
    [&](int firstBlock, int endBlock) {
      // The range's pulls: from the lowest place that one of its blocks needs, then block by block.
      V4List &pulls = this->pullRings[firstBlock];
      if (pulls.size() != static_cast<size_t>(this->pullMask) + 2)
      {
        pulls.assign(static_cast<size_t>(this->pullMask) + 2, V4{0.0, 0.0, 0.0, 0.0}); // the last: the zero pull
      }
      int taken = this->blockPlaceEnd[endBlock - 1];
      for (int block = firstBlock; block < endBlock; ++block)
      {
        taken = std::min(taken, this->blockNeedFrom[block]);
      }
      for (int block = firstBlock; block < endBlock; ++block)
      {
        TakePulls(this->normals.data(), this->corners.data(), this->y.data(), pulls.data(), this->pullMask, taken,
          this->blockPlaceEnd[block]);
        taken = std::max(taken, this->blockPlaceEnd[block]);
        const int end = std::min(this->numberOfGroups, (block + 1) * groupsPerBlock);
        this->blockFlags[block] = this->groupSlots.empty()
          ? MoveVertices(this->vertexTerms.data(), pulls.data(), this->shortGroupSlots.data(), this->groupOffsets.data(),
              this->faceCounts.data(), this->y.data(), hold, this->yNext.data(), this->flags.data(),
              block * groupsPerBlock, end)
          : MoveVertices(this->vertexTerms.data(), pulls.data(), this->groupSlots.data(), this->groupOffsets.data(),
              this->faceCounts.data(), this->y.data(), hold, this->yNext.data(), this->flags.data(),
              block * groupsPerBlock, end);
      }
    },
    1);

  // The faces that can fold: around the flagged vertices (or all of them), tested as they stand.
  std::vector<int> candidates;
  if (this->testEveryFace)
  {
    candidates.resize(F);
    for (int p = 0; p < F; ++p)
    {
      candidates[p] = p;
    }
  }
  else
  {
    for (int block = 0; block < numberOfBlocks; ++block)
    {
      if (this->blockFlags[block] == 0)
      {
        continue;
      }
      const int end = std::min(V, (block + 1) * verticesPerBlock);
      for (int i = block * verticesPerBlock; i < end; ++i)
      {
        if (this->flags[i])
        {
          candidates.insert(candidates.end(), this->ring.begin() + this->ringOffsets[i],
            this->ring.begin() + this->ringOffsets[i + 1]);
        }
      }
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  }
  std::vector<int> folded;
  for (int p : candidates)
  {
    if (this->FaceFolds(p, this->yNext))
    {
      folded.push_back(p);
    }
  }
  this->ReduceFoldingMoves(folded);
  std::swap(this->y, this->yNext);
}

void IteratedVertexUpdate::Update(const VectorList &normals, int iterations)
{
  Implementation &s = *this->Self;
  if (iterations < 1 || static_cast<int>(normals.size()) != s.numberOfFaces)
  {
    return;
  }
  s.Prepare();
  s.PrepareUpdate(normals);
  for (int iteration = 0; iteration < iterations; ++iteration)
  {
    ReportProgress("Denoising", static_cast<double>(iteration) / iterations,
                   "vertex update " + std::to_string(iteration + 1) + " of " + std::to_string(iterations));
    s.Iteration();
  }
}
