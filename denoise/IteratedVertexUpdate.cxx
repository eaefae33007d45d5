#include "IteratedVertexUpdate.h"

#include "ConsoleLog.h"
#include "DenoiseTopology.h"
#include "DenoiseVectors.h"
#include "ParallelFor.h"

#include <algorithm>
#include <cmath>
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
// (Read once per vertex and iteration, so kept to 112 bytes.)
struct VertexTerms
{
  double p[6];
  double g[3];
  double w;
  double safe2;
  double start[3];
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

// The pulls of faces begin .. end - 1 for an iteration: n (n . (y(a) + y(b) + y(c))) over each face's corners.
CASTREL_CLONES void TakePulls(const V4 *normals, const int *corners, const V4 *y, V4 *pulls, int begin, int end)
{
  for (int f = begin; f < end; ++f)
  {
    const int *c = corners + 3 * f;
    const V4 n = normals[f];
    const V4 product = n * ((y[c[0]] + y[c[1]]) + y[c[2]]);
    pulls[f] = n * ((product[0] + product[1]) + product[2]);
  }
}

// One iteration's moves of vertices begin .. end - 1 with displacements y, the
// pulls of each one's faces reached through ring[offsets[v] .. offsets[v + 1] - 1]; the hold applied; into out.
// Returns how many of them left their safe distance (their faces must then be tested for folds), marking them in
// flags when given.
CASTREL_CLONES int MoveVertices(const VertexTerms *terms, const V4 *pulls, const int *ring, const int *offsets,
  const V4 *y, const Hold *hold, V4 *out, char *flags, int begin, int end)
{
  int flagged = 0;
  for (int v = begin; v < end; ++v)
  {
    const V4 x = y[v];
    V4 m = x;
    if (offsets[v + 1] > offsets[v])
    {
      const VertexTerms &t = terms[v];
      V4 sum = {0.0, 0.0, 0.0, 0.0};
      for (int k = offsets[v]; k < offsets[v + 1]; ++k)
      {
        sum += pulls[ring[k]];
      }
      const V4 p0 = {t.p[0], t.p[1], t.p[2], 0.0}, p1 = {t.p[1], t.p[3], t.p[4], 0.0}, p2 = {t.p[2], t.p[4], t.p[5], 0.0};
      const V4 g = {t.g[0], t.g[1], t.g[2], 0.0};
      m = x + ((g + t.w * sum) - ((p0 * x[0] + p1 * x[1]) + p2 * x[2]));
      if (!std::isfinite(m[0]) || !std::isfinite(m[1]) || !std::isfinite(m[2]))
      {
        m = x;
      }
      else if (hold)
      {
        if (hold->fidelity > 0.0)
        {
          m = m / (1.0 + hold->fidelity);
        }
        if (hold->bounded)
        {
          const double squared = SquaredNorm(m);
          if (!(squared < hold->surelyWithin))
          {
            const double length = std::sqrt(squared);
            if (length > hold->bound)
            {
              m = length > 0.0 && hold->bound > 0.0 ? m * (hold->bound / length) : V4{0.0, 0.0, 0.0, 0.0};
            }
          }
        }
      }
    }
    out[v] = m;
    const VertexTerms &t = terms[v];
    const bool away = !(SquaredNorm(m - V4{t.start[0], t.start[1], t.start[2], 0.0}) < t.safe2);
    flagged += away;
    if (flags)
    {
      flags[v] = away;
    }
  }
  return flagged;
}

// The largest distance that each vertex of a face may move from its start position (edges of lengths a, b from
// its first corner there, cross product `start`) without the face reaching the fold limit of `reference`, for the
// test as evaluated in floating point: +infinity when the reference never folds it, 0 when the face is (nearly) at
// the limit already. Moves of at most d change the cross product by at most 2 d (a + b) + 4 d^2; that is kept below
// half the margin over the limit (divided by |reference|), less room for rounding; and d below a quarter of the
// shorter edge, so that the edges' rounding stays within that room.
double SafeMove(const FoldReference &reference, const OpenMesh::Vec3d &start, double a, double b)
{
  if (reference.limit != reference.limit)
  {
    return std::numeric_limits<double>::infinity();
  }
  const double r = reference.cross.norm();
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
double FaceSafeMove(const V4 &a, const V4 &b, const V4 &c, const FoldReference &input, double rounding,
  FoldReference &start)
{
  const OpenMesh::Vec3d e1 = ToVec3d(b - a), e2 = ToVec3d(c - a);
  const OpenMesh::Vec3d cross = OpenMesh::cross(e1, e2);
  start = MakeFoldReference(cross);
  const double l1 = e1.norm(), l2 = e2.norm();
  const double safe = std::min(SafeMove(start, cross, l1, l2), SafeMove(input, cross, l1, l2));
  if (safe == std::numeric_limits<double>::infinity())
  {
    return safe;
  }
  return safe - rounding > 0.0 ? safe - rounding : 0.0;
}

// A vertex's terms from its faces (ring[0 .. count - 1] into normals, corners and safe moves, the vertex itself
// being `self` among the corners, positions x0).
void ComputeVertexTerms(int self, const V4 &x, const V4 &start, const int *ring, int count, const V4 *normals,
  const int *corners, const V4 *x0, const double *safeMoves, VertexTerms &t)
{
  double p[6] = {0, 0, 0, 0, 0, 0}, g[3] = {0, 0, 0};
  double safe = std::numeric_limits<double>::infinity();
  for (int k = 0; k < count; ++k)
  {
    const int face = ring[k];
    const V4 &n = normals[face];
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

  V4List x0;           // input positions (renumbered)
  V4List y, yNext, ys; // displacements: current, next, at the start of the update
  std::vector<FoldReference> inputFaces, startFaces; // per place
  double rounding = 0.0;                             // of an update, see Prepare

  // The update's terms.
  V4List normals, pulls; // per place
  std::vector<double> safeMoves;
  std::vector<VertexTerms, AlignedAllocator<VertexTerms>> vertexTerms;
  std::vector<char> flags;
  std::vector<int> blockFlags;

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
  s.y.assign(V, V4{0.0, 0.0, 0.0, 0.0});
  s.yNext = s.y;
  s.inputFaces.resize(F);
  ParallelFor(F, [&s](int begin, int end) {
    for (int p = begin; p < end; ++p)
    {
      const int *c = &s.corners[3 * p];
      s.inputFaces[p] = MakeFoldReference(FaceCross(ToVec3d(s.x0[c[0]]), ToVec3d(s.x0[c[1]]), ToVec3d(s.x0[c[2]])));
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
}

void IteratedVertexUpdate::Implementation::Prepare()
{
  const int V = this->numberOfVertices;
  this->ys = this->y;
  // Room for the rounding of the positions x0 + y in the fold tests: a few units in the last place of the largest.
  double largest = 0.0;
  for (int i = 0; i < V; ++i)
  {
    largest = std::max(largest, std::sqrt(SquaredNorm(this->x0[i])) + std::sqrt(SquaredNorm(this->ys[i])));
  }
  this->rounding = 16.0 * std::numeric_limits<double>::epsilon() * largest;
}

void IteratedVertexUpdate::Implementation::PrepareUpdate(const VectorList &faceNormals)
{
  const int V = this->numberOfVertices, F = this->numberOfFaces;
  this->normals.resize(F);
  this->pulls.resize(F);
  this->startFaces.resize(F);
  this->safeMoves.resize(F);
  this->vertexTerms.resize(V);
  ParallelFor(F, [&](int begin, int end) {
    for (int p = begin; p < end; ++p)
    {
      this->normals[p] = ToV4(faceNormals[this->faceAt[p]]);
      const int *c = &this->corners[3 * p];
      this->safeMoves[p] = FaceSafeMove(this->x0[c[0]] + this->ys[c[0]], this->x0[c[1]] + this->ys[c[1]],
        this->x0[c[2]] + this->ys[c[2]], this->inputFaces[p], this->rounding, this->startFaces[p]);
    }
  });
  ParallelFor(V, [&](int begin, int end) {
    for (int i = begin; i < end; ++i)
    {
      const int first = this->ringOffsets[i];
      ComputeVertexTerms(i, this->x0[i], this->ys[i], this->ring.data() + first, this->ringOffsets[i + 1] - first,
        this->normals.data(), this->corners.data(), this->x0.data(), this->safeMoves.data(), this->vertexTerms[i]);
    }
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
  const V4List proposed = this->yNext;
  std::vector<double> share(this->numberOfVertices, 1.0);
  std::vector<int> round(this->numberOfVertices, 0);
  std::vector<int> touched, candidates;
  for (int pass = 1; !folded.empty(); ++pass)
  {
    touched.clear();
    for (int f : folded)
    {
      for (int c = 0; c < 3; ++c)
      {
        const int v = this->corners[3 * f + c];
        if (round[v] == pass)
        {
          continue;
        }
        round[v] = pass;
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
  ParallelFor(F, [&](int begin, int end) {
    TakePulls(this->normals.data(), this->corners.data(), this->y.data(), this->pulls.data(), begin, end);
  });
  const int verticesPerBlock = 4096;
  const int numberOfBlocks = (V + verticesPerBlock - 1) / verticesPerBlock;
  this->flags.resize(V);
  this->blockFlags.resize(numberOfBlocks);
  const Hold *hold = this->held ? &this->hold : nullptr;
  ParallelFor(
    numberOfBlocks,
    [&](int firstBlock, int endBlock) {
      for (int block = firstBlock; block < endBlock; ++block)
      {
        const int end = std::min(V, (block + 1) * verticesPerBlock);
        this->blockFlags[block] = MoveVertices(this->vertexTerms.data(), this->pulls.data(), this->ring.data(),
          this->ringOffsets.data(), this->y.data(), hold, this->yNext.data(), this->flags.data(),
          block * verticesPerBlock, end);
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
