/*
 * Loads, saves, measures, cleans, refines and quantizes a polygon mesh whose vertex, edge and face
 * tables are kept by the base class. Readers hand their output to CreateFromPolyData, chosen by
 * the text found in the file name. Edge lengths, areas, normals, components and sharp flags are
 * computed on first request and then kept until the matching Delete method is called. Refinement
 * either edits this mesh or returns a new one that the caller must release; it adds edge midpoints
 * and, when two parent arrays are given, records the two end vertices of the edge each midpoint
 * came from.
 */
#include "vtkSurface.h"

#include "LargeMemory.h"

#include "vtkOFFReader.h"
#include "vtkSMFReader.h"

#include <vtkActor.h>
#include <vtkActorCollection.h>
#include <vtkCellData.h>
#include <vtkCleanPolyData.h>
#include <vtkDelaunay3D.h>
#include <vtkDoubleArray.h>
#include <vtkEdgeTable.h>
#include <vtkErrorCode.h>
#include <vtkIdListCollection.h>
#include <vtkIntArray.h>
#include <vtkMapper.h>
#include <vtkMath.h>
#include <vtkOBJReader.h>
#include <vtkObjectFactory.h>
#include <vtkPLYReader.h>
#include <vtkPLYWriter.h>
#include <vtkPointData.h>
#include <vtkPolyDataReader.h>
#include <vtkPolyDataWriter.h>
#include <vtkPriorityQueue.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSTLReader.h>
#include <vtkSTLWriter.h>
#include <vtkSmartPointer.h>
#include <vtkTriangle.h>
#include <vtkUnstructuredGrid.h>
#include <vtkVRMLImporter.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "ConsoleLog.h"

vtkObjectFactoryNewMacro(vtkSurface);

namespace
{
// Makes room in the parent arrays of a subdivision for `size` vertices; new slots get no parent (-1).
void GrowParentArrays(vtkIntArray *parent1, vtkIntArray *parent2, vtkIdType size)
{
  // Parents are recorded only when both arrays are given; if one is missing, neither is touched.
  if (!parent1 || !parent2)
  {
    return;
  }
  // The old size is read before the resize, which keeps the existing values, so only the new slots
  // are filled: growing from 4 to 7 sets slots 4, 5 and 6 to -1 and leaves the first four alone.
  const vtkIdType previous = parent1->GetNumberOfValues();
  parent1->SetNumberOfValues(size);
  parent2->SetNumberOfValues(size);
  for (vtkIdType i = previous; i < size; i++)
  {
    parent1->SetValue(i, -1);
    parent2->SetValue(i, -1);
  }
}

// Releases a cached array and forgets it.
template <typename T>
void ReleaseCache(T *&cache)
{
  // The pointer must go back to null: the Get methods take null as "not computed yet", and a
  // second release then does nothing.
  if (cache)
  {
    cache->Delete();
    cache = nullptr;
  }
}

// Writes the surface with a writer of the given class; 1 when the file was written, else 0.
template <typename Writer, typename Configure>
int WriteWith(vtkPolyData *surface, const char *fileName, Configure configure)
{
  vtkSmartPointer<Writer> writer = vtkSmartPointer<Writer>::New();
  writer->SetInputData(surface);
  writer->SetFileName(fileName);
  configure(writer.GetPointer());
  // The conditional covers the whole conjunction: the result is 1 only if Write returned nonzero
  // and the writer's error code is NoError.
  return writer->Write() && writer->GetErrorCode() == vtkErrorCode::NoError ? 1 : 0;
}

template <typename Writer>
int WriteWith(vtkPolyData *surface, const char *fileName)
{
  // An empty callback sends writers without extra settings through the same code path.
  return WriteWith<Writer>(surface, fileName, [](Writer *) {});
}

// True when the polygons are triangles only (in 64-bit storage), each id one of `points` points.
bool TrianglesOfPoints(vtkCellArray *polys, vtkIdType points)
{
  // The callers read the connectivity through vtkIdType pointers, which only fits 64-bit storage;
  // other storage is refused here and they take their general path.
  if (!polys || !polys->IsStorage64Bit())
  {
    return false;
  }
  const vtkIdType cells = polys->GetNumberOfCells();
  const vtkIdType *offsets = polys->GetOffsetsArray64()->GetPointer(0);
  // The offsets hold one entry more than there are cells, hence the <=. Offset f equals 3 f all
  // the way to the end only if each cell has three ids: a quad followed by a triangle gives 0, 4,
  // 7 and fails at f = 1.
  for (vtkIdType f = 0; f <= cells; f++)
  {
    if (offsets[f] != 3 * f)
    {
      return false;
    }
  }
  // Without cells the pointer stays null and the range is empty, for which all_of is true: an
  // empty polygon list passes.
  const vtkIdType *ids = cells > 0 ? polys->GetConnectivityArray64()->GetPointer(0) : nullptr;
  return std::all_of(ids, ids + 3 * cells, [&](vtkIdType id) { return id >= 0 && id < points; });
}

// True for a surface of triangles only (no vertices, lines or strips; every id a point of it) with double
// coordinates, on a little-endian machine: WriteTrianglesAsBinaryStl writes it.
bool IsPlainTriangleSurface(vtkPolyData *surface)
{
  vtkCellArray *polys = surface->GetPolys();
  vtkDoubleArray *coordinates =
    surface->GetPoints() ? vtkDoubleArray::SafeDownCast(surface->GetPoints()->GetData()) : nullptr;
  // The writer copies numbers as they lie in memory and binary STL is little-endian, so the byte
  // order is tested by looking at the first byte of a 16-bit 1.
  const uint16_t one = 1;
  // Any cell that is not a polygon would be missing from the file, and the STL triangle count has
  // only 32 bits, so both cases are left to VTK's writer.
  if (!polys || !coordinates || coordinates->GetNumberOfComponents() != 3 || surface->GetNumberOfVerts() > 0 ||
    surface->GetNumberOfLines() > 0 || surface->GetNumberOfStrips() > 0 ||
    *reinterpret_cast<const unsigned char *>(&one) != 1 ||
    polys->GetNumberOfCells() > static_cast<vtkIdType>(std::numeric_limits<uint32_t>::max()))
  {
    return false;
  }
  return TrianglesOfPoints(polys, coordinates->GetNumberOfTuples());
}

// A surface that IsPlainTriangleSurface accepts, written as binary STL from one buffer: the same bytes as VTK's
// STL writer gives (its header, each triangle's unit normal from the double coordinates, then its corners, as
// floats), without a call per value. 1 when written, 0 when the file cannot be written whole.
int WriteTrianglesAsBinaryStl(vtkPolyData *surface, const char *fileName)
{
  const vtkIdType cells = surface->GetPolys()->GetNumberOfCells();
  const vtkIdType *ids = cells > 0 ? surface->GetPolys()->GetConnectivityArray64()->GetPointer(0) : nullptr;
  const double *xyz = vtkDoubleArray::SafeDownCast(surface->GetPoints()->GetData())->GetPointer(0);
  // 80 bytes of header, 4 of count, then 50 per triangle: twelve floats (48 bytes) and a 2-byte
  // attribute that stays 0 from this initialisation. Two triangles take 184 bytes.
  std::vector<char> bytes(84 + 50 * static_cast<size_t>(cells), 0);
  const char header[] = "Visualization Toolkit generated SLA File";
  // The terminating zero is not copied; the header bytes after the text are 0 already.
  std::memcpy(bytes.data(), header, sizeof(header) - 1);
  const uint32_t count = static_cast<uint32_t>(cells);
  std::memcpy(bytes.data() + 80, &count, 4);
  for (vtkIdType f = 0; f < cells; f++)
  {
    const vtkIdType *t = ids + 3 * f;
    double p[3][3], normal[3];
    for (int i = 0; i < 3; i++)
    {
      std::copy(xyz + 3 * t[i], xyz + 3 * t[i] + 3, p[i]);
    }
    vtkTriangle::ComputeNormal(p[0], p[1], p[2], normal);
    // The normal takes values 0 to 2 and corner i takes values 3 + 3 i to 5 + 3 i, so the y of
    // corner 2 lands in values[10].
    float values[12];
    for (int k = 0; k < 3; k++)
    {
      values[k] = static_cast<float>(normal[k]);
      for (int i = 0; i < 3; i++)
      {
        values[3 + 3 * i + k] = static_cast<float>(p[i][k]);
      }
    }
    std::memcpy(bytes.data() + 84 + 50 * static_cast<size_t>(f), values, sizeof(values));
  }
  std::FILE *file = std::fopen(fileName, "wb");
  if (!file)
  {
    ConsoleErr() << "Cannot write the file " << fileName << endl;
    return 0;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first in the test so that the file is closed even after a short write. It also
  // flushes the buffer, so its own failure counts as a failed write.
  return std::fclose(file) == 0 && written ? 1 : 0;
}

std::string ToLower(const char *text)
{
  std::string lower(text ? text : "");
  for (char &c : lower)
  {
    // The cast to unsigned char is needed: tolower is undefined for negative values other than
    // EOF, and bytes above 127 are negative where char is signed.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

bool Contains(const std::string &text, const char *part)
{
  return text.find(part) != std::string::npos;
}

double Distance(const double *a, const double *b)
{
  return std::sqrt(vtkMath::Distance2BetweenPoints(a, b));
}

// An STL file the reader can be given: a binary file holding at least the triangles its count states, or a
// text file. Returns the cause when not. VTK's reader takes a file for binary when its first 256 bytes are not
// (almost all) text, whatever the first word, and then reserves the memory of the stated count: a binary file
// cut short would be read in part, and a damaged count asks for gigabytes.
std::string StlFileProblem(const char *fileName)
{
  std::error_code error;
  std::ifstream file(fileName, std::ios::binary);
  // Some systems let a directory be opened as a stream, hence the regular file test beside the
  // stream test. The error_code overload reports a missing file as false and does not throw.
  if (!std::filesystem::is_regular_file(fileName, error) || !file)
  {
    return "is not a readable file";
  }
  file.seekg(0, std::ios::end);
  const long long size = static_cast<long long>(file.tellg());
  file.seekg(0);
  char head[256] = { 0 };
  file.read(head, sizeof head);
  // Only bytes the file really has are judged. Without this limit the zeros that pad head would
  // make a 100-byte text file look binary.
  const long long read = std::min<long long>(size, sizeof head);
  bool text = true;
  for (long long i = 0; i < read && text; i++)
  {
    const unsigned char c = static_cast<unsigned char>(head[i]);
    // Printable ASCII, line ends and tabs count as text; a single other byte in this block makes
    // the file binary for the checks below.
    text = (c >= 32 && c < 127) || c == '\n' || c == '\r' || c == '\t';
  }
  // A text file states no triangle count, so there is nothing more to compare. An empty file
  // offers no byte against text and also ends here.
  if (text)
  {
    return std::string();
  }
  if (size < 84)
  {
    return "is too short for an STL file (" + std::to_string(size) + " bytes)";
  }
  // The count sits after the 80-byte header. head is a plain byte array, so memcpy is used to
  // avoid a misaligned read.
  std::uint32_t count = 0;
  std::memcpy(&count, head + 80, 4);
  // Computed in 64 bits because 50 times a 32-bit count can exceed 32 bits. For 12 triangles the
  // file needs 84 + 600 = 684 bytes; extra bytes after them are accepted.
  const long long needed = 84 + 50 * static_cast<long long>(count);
  if (size >= needed)
  {
    return std::string();
  }
  // The last figure is the number of whole triangles present: a file of 384 bytes that states 12
  // triangles is reported as holding (384 - 84) / 50 = 6.
  return "states " + std::to_string(count) + " triangles, but its " + std::to_string(size) +
    " bytes hold only " + std::to_string((size - 84) / 50);
}

// Builds a surface from the output of a reader, returning the number of faces read.
template <class Reader>
int ReadWith(vtkSurface *surface, const char *fileName)
{
  vtkSmartPointer<Reader> reader = vtkSmartPointer<Reader>::New();
  reader->SetFileName(fileName);
  reader->Update();
  vtkPolyData *output = reader->GetOutput();
  if (!output)
  {
    return 0;
  }
  // A point that is not finite makes every distance and energy of the library meaningless.
  if (vtkPoints *points = output->GetPoints())
  {
    for (vtkIdType i = 0; i < points->GetNumberOfPoints(); i++)
    {
      double p[3];
      points->GetPoint(i, p);
      if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
      {
        ConsoleErr() << "The file " << fileName << " has a point (" << i
             << ") with a coordinate that is not a finite number: nothing is read" << endl;
        // The surface has not been touched yet, so a refused file leaves it as it was.
        return 0;
      }
    }
  }
  surface->CreateFromPolyData(output);
  // The count comes from the reader's output, not from the surface built of it, so 0 stands for a
  // refused file as well as for one without cells.
  return static_cast<int>(output->GetNumberOfCells());
}
}

// Null caches mean that nothing is computed yet. A factor of 1 with an origin of 0 makes
// UnQuantizeCoordinates an identity until other scaling factors are set.
vtkSurface::vtkSurface()
  : SharpVertices(nullptr)
  , VerticesAreas(nullptr)
  , TrianglesAreas(nullptr)
  , TrianglesNormals(nullptr)
  , EdgeLengths(nullptr)
  , QuantizationFactor(1.0)
  , ConnectedComponents(nullptr)
{
  this->QuantizationOrigin[0] = this->QuantizationOrigin[1] = this->QuantizationOrigin[2] = 0;
}

// Each of these calls accepts a cache that was never filled, so their order does not matter.
vtkSurface::~vtkSurface()
{
  this->DeleteConnectedComponents();
  this->DeleteEdgeLengths();
  this->DeleteTrianglesAreas();
  this->DeleteTrianglesNormals();
  this->DeleteVerticesAreas();
  this->DeleteSharpVertices();
}

// ---- Files ----------------------------------------------------------------------------------

int vtkSurface::CreateFromFile(const char *fileName)
{
  if (!fileName)
  {
    return 0;
  }
  // The tests below look for an extension anywhere in the lower-case name and the first match
  // decides, so "part.PLY" is read as PLY and "a.vtk.ply" goes to the first branch.
  const std::string name = ToLower(fileName);
  if (Contains(name, ".vtk") || Contains(name, ".vtp"))
  {
    return ReadWith<vtkPolyDataReader>(this, fileName);
  }
  if (Contains(name, ".ply"))
  {
    return ReadWith<vtkPLYReader>(this, fileName);
  }
  if (Contains(name, ".wrl"))
  {
    // The importer builds a scene rather than a dataset, so it needs a window with a renderer to
    // put its actors in; nothing is rendered here.
    vtkSmartPointer<vtkRenderWindow> window = vtkSmartPointer<vtkRenderWindow>::New();
    if (!window)
    {
      ConsoleErr() << "No render window available to import " << fileName << endl;
      return 0;
    }
    vtkSmartPointer<vtkRenderer> renderer = vtkSmartPointer<vtkRenderer>::New();
    window->AddRenderer(renderer);
    vtkSmartPointer<vtkVRMLImporter> importer = vtkSmartPointer<vtkVRMLImporter>::New();
    importer->SetRenderWindow(window);
    importer->SetFileName(fileName);
    importer->Read();
    vtkActorCollection *actors = renderer->GetActors();
    actors->InitTraversal();
    // Only the first actor of the scene is looked at, so further shapes in the file are ignored.
    vtkActor *actor = actors->GetNextActor();
    if (actor && actor->GetMapper())
    {
      vtkPolyData *input = vtkPolyData::SafeDownCast(actor->GetMapper()->GetInputAsDataSet());
      if (input)
      {
        this->CreateFromPolyData(input);
      }
    }
    return 0;
  }
  if (Contains(name, ".off"))
  {
    return ReadWith<vtkOFFReader>(this, fileName);
  }
  if (Contains(name, ".obj"))
  {
    return ReadWith<vtkOBJReader>(this, fileName);
  }
  if (Contains(name, ".stl"))
  {
    return this->CreateFromStlFile(fileName);
  }
  if (Contains(name, ".smf"))
  {
    return ReadWith<vtkSMFReader>(this, fileName);
  }
  return 0;
}

int vtkSurface::WriteToFile(const char *fileName)
{
  if (!fileName)
  {
    return 0;
  }
  const std::string name = ToLower(fileName);
  // The tests are independent of each other and the result adds up the successful writes: 1 for
  // "a.ply" written well, 0 for an unknown extension or a failed write.
  int written = 0;
  if (Contains(name, ".vtk"))
  {
    written += WriteWith<vtkPolyDataWriter>(this, fileName);
  }
  if (Contains(name, ".ply"))
  {
    written += WriteWith<vtkPLYWriter>(this, fileName);
  }
  if (Contains(name, ".stl"))
  {
    written += this->WriteToStlFile(fileName);
  }
  return written;
}

int vtkSurface::CreateFromStlFile(const char *fileName)
{
  if (!fileName)
  {
    return 0;
  }
  // The check runs before the reader sees the file, because the reader would reserve memory for
  // whatever count the file states.
  const std::string problem = StlFileProblem(fileName);
  if (!problem.empty())
  {
    ConsoleErr() << "The STL file " << fileName << " " << problem << ": nothing is read" << endl;
    return 0;
  }
  return ReadWith<vtkSTLReader>(this, fileName);
}

int vtkSurface::WriteToStlFile(const char *fileName)
{
  if (!fileName)
  {
    return 0;
  }
  // Both branches give binary STL: the direct writer handles plain triangle meshes, and VTK's
  // writer, which has to be switched to binary, takes the rest.
  return IsPlainTriangleSurface(this)
    ? WriteTrianglesAsBinaryStl(this, fileName)
    : WriteWith<vtkSTLWriter>(this, fileName, [](vtkSTLWriter *writer) { writer->SetFileTypeToBinary(); });
}

void vtkSurface::WriteInventor(const char *fileName)
{
  // A stream may not be built from a null pointer, hence the replacement here and in the message
  // below.
  std::ofstream file(fileName ? fileName : "", std::ios::trunc);
  if (!file)
  {
    ConsoleErr() << "Cannot write the file " << (fileName ? fileName : "(none)") << endl;
    return;
  }
  file << "#Inventor V2.1 ascii\nSeparator {\nCoordinate3 {\n  point [\n";
  double p[3];
  for (vtkIdType v = 0; v < this->GetNumberOfPoints(); v++)
  {
    this->GetPoint(v, p);
    file << p[0] << " " << p[1] << " " << p[2] << "\n";
  }
  file << "]\n}\n\nIndexedFaceSet {\n  coordIndex [\n";
  for (vtkIdType f = 0; f < this->GetNumberOfCells(); f++)
  {
    vtkIdType a, b, c;
    this->GetFaceVertices(f, a, b, c);
    // Inventor counts points from 0 and ends each face with -1, so the ids go out unchanged,
    // whereas WriteSMF adds 1 to them.
    file << "   " << a << " " << b << " " << c << " -1\n";
  }
  file << "]\n}\n\n}\n\n";
}

void vtkSurface::WriteSMF(const char *fileName)
{
  std::ofstream file(fileName ? fileName : "", std::ios::trunc);
  if (!file)
  {
    ConsoleErr() << "Cannot write the file " << (fileName ? fileName : "(none)") << endl;
    return;
  }
  file << "# Generated from PLY data by ply2smf\n";
  file << "# " << this->GetNumberOfPoints() << " vertices\n";
  file << "# " << this->GetNumberOfCells() << " faces\n";
  double p[3];
  for (vtkIdType v = 0; v < this->GetNumberOfPoints(); v++)
  {
    this->GetPoint(v, p);
    file << "v " << p[0] << " " << p[1] << " " << p[2] << "\n";
  }
  for (vtkIdType f = 0; f < this->GetNumberOfCells(); f++)
  {
    vtkIdType a, b, c;
    this->GetFaceVertices(f, a, b, c);
    file << "f " << a + 1 << " " << b + 1 << " " << c + 1 << "\n";
  }
}

// ---- Geometry and caches ------------------------------------------------------------------------

double vtkSurface::GetEdgeLength(vtkIdType e)
{
  // Measured from the current coordinates at each call, unlike GetEdgeLengths, whose values date
  // from its first call.
  vtkIdType a, b;
  this->GetEdgeVertices(e, a, b);
  return this->GetDistanceBetweenVertices(a, b);
}

double vtkSurface::GetDistanceBetweenVertices(vtkIdType a, vtkIdType b)
{
  double pa[3], pb[3];
  this->GetPoint(a, pa);
  this->GetPoint(b, pb);
  return Distance(pa, pb);
}

// Returns one length per edge id, so the array can be indexed with the ids that IsEdge returns.
// The surface keeps ownership: the pointer is valid until DeleteEdgeLengths, and later calls
// return the same array.
vtkDoubleArray *vtkSurface::GetEdgeLengths()
{
  if (!this->EdgeLengths)
  {
    this->EdgeLengths = vtkDoubleArray::New();
    this->EdgeLengths->SetNumberOfValues(this->GetNumberOfEdges());
    for (vtkIdType e = 0; e < this->GetNumberOfEdges(); e++)
    {
      this->EdgeLengths->SetValue(e, this->GetEdgeLength(e));
    }
  }
  return this->EdgeLengths;
}

// Splits the face into a fan of triangles around its first vertex and adds half the length of each
// cross product. A unit square gives 0.5 + 0.5 = 1. The parts are added without sign, so the sum
// is the true area for flat convex faces.
double vtkSurface::GetFaceArea(vtkIdType f)
{
  vtkIdType n;
  vtkIdType *ids;
  this->GetFaceVertices(f, n, ids);
  double p0[3], p1[3], p2[3], u[3], w[3], cross[3];
  this->GetPoint(ids[0], p0);
  double area = 0;
  for (vtkIdType i = 0; i + 2 < n; i++)
  {
    this->GetPoint(ids[i + 1], p1);
    this->GetPoint(ids[i + 2], p2);
    vtkMath::Subtract(p1, p0, u);
    vtkMath::Subtract(p2, p0, w);
    vtkMath::Cross(u, w, cross);
    area += 0.5 * vtkMath::Norm(cross);
  }
  return area;
}

vtkDoubleArray *vtkSurface::GetTrianglesAreas()
{
  if (!this->TrianglesAreas)
  {
    vtkIdType numberOfCells = this->GetNumberOfCells();
    this->TrianglesAreas = vtkDoubleArray::New();
    this->TrianglesAreas->SetNumberOfValues(numberOfCells);
    double p0[3], p1[3], p2[3];
    for (vtkIdType f = 0; f < numberOfCells; f++)
    {
      this->TriangleOf(f, p0, p1, p2);
      double a2 = vtkMath::Distance2BetweenPoints(p0, p1);
      double b2 = vtkMath::Distance2BetweenPoints(p1, p2);
      double c2 = vtkMath::Distance2BetweenPoints(p2, p0);
      // By the law of cosines t is 2 a c cos(angle at p0), so 4 a2 c2 - t t is (2 a c sin)^2,
      // which is 16 times the squared area. With legs 3 and 4: a2 = 9, b2 = 25, c2 = 16, t = 0,
      // and 0.25 sqrt(576) = 6.
      double t = a2 - b2 + c2;
      // For a flat triangle rounding can push the difference slightly below 0; fabs keeps the
      // square root from giving NaN.
      this->TrianglesAreas->SetValue(f, 0.25 * std::sqrt(std::fabs(4 * a2 * c2 - t * t)));
    }
  }
  return this->TrianglesAreas;
}

double vtkSurface::GetVertexArea(vtkIdType v)
{
  vtkIdList *faces = vtkIdList::New();
  this->GetVertexNeighbourFaces(v, faces);
  double area = 0;
  for (vtkIdType i = 0; i < faces->GetNumberOfIds(); i++)
  {
    vtkIdType f = faces->GetId(i);
    // A face divides its area equally among its corners: a triangle of area 6 adds 2 to each, so
    // over a mesh of such faces the vertex areas sum to the surface area.
    area += this->GetFaceArea(f) / static_cast<double>(this->FaceSize(f));
  }
  faces->Delete();
  return area;
}

vtkDoubleArray *vtkSurface::GetVerticesAreas()
{
  if (!this->VerticesAreas)
  {
    // Every active face gives its share to each of its distinct vertices, which is the sum
    // GetVertexArea makes for every vertex, in one pass over the faces.
    vtkIdType numberOfPoints = this->GetNumberOfPoints();
    this->VerticesAreas = vtkDoubleArray::New();
    this->VerticesAreas->SetNumberOfValues(numberOfPoints);
    this->VerticesAreas->FillValue(0.0);
    double *areas = this->VerticesAreas->GetPointer(0);
    const vtkIdType numberOfCells = this->GetNumberOfCells();
    const double *xyz = this->GetDoubleCoordinates();
    // The direct loop needs raw double coordinates and polygons that are triangles with ids in
    // range, since it indexes both arrays unchecked. All other meshes use the general loop further
    // down.
    if (xyz && numberOfCells > 0 && TrianglesOfPoints(this->Polys, numberOfPoints))
    {
      // Triangles only, coordinates in a row: the same sums as below (the area as GetFaceArea makes it),
      // without a call per point.
      const vtkIdType *ids = this->Polys->GetConnectivityArray64()->GetPointer(0);
      for (vtkIdType f = 0; f < numberOfCells; f++)
      {
        if (!this->IsFaceActive(f))
        {
          continue;
        }
        const vtkIdType *t = ids + 3 * f;
        const double *p0 = xyz + 3 * t[0], *p1 = xyz + 3 * t[1], *p2 = xyz + 3 * t[2];
        double u[3], w[3], cross[3];
        vtkMath::Subtract(p1, p0, u);
        vtkMath::Subtract(p2, p0, w);
        vtkMath::Cross(u, w, cross);
        const double area = 0 + 0.5 * vtkMath::Norm(cross);
        // The same division as in the general loop, where n is 3 for a triangle, so both paths
        // give each vertex the same value.
        const double share = area / 3.0;
        areas[t[0]] += share;
        // Comparing with the earlier corners gives a repeated vertex one share only, like the
        // repeated test of the general loop.
        if (t[1] != t[0])
        {
          areas[t[1]] += share;
        }
        if (t[2] != t[0] && t[2] != t[1])
        {
          areas[t[2]] += share;
        }
      }
      return this->VerticesAreas;
    }
    for (vtkIdType f = 0; f < numberOfCells; f++)
    {
      if (!this->IsFaceActive(f))
      {
        continue;
      }
      vtkIdType n;
      vtkIdType *ids;
      this->GetFaceVertices(f, n, ids);
      double share = this->GetFaceArea(f) / static_cast<double>(n);
      for (vtkIdType i = 0; i < n; i++)
      {
        // A polygon may name a vertex twice, and then only the first occurrence receives the
        // share: in the quad 4 5 4 6, vertex 4 gets one share, not two.
        bool repeated = false;
        for (vtkIdType j = 0; j < i; j++)
        {
          repeated = repeated || ids[j] == ids[i];
        }
        // The range is tested here because this loop also runs for meshes that TrianglesOfPoints
        // turned down, possibly for an id that is not a point.
        if (!repeated && ids[i] >= 0 && ids[i] < numberOfPoints)
        {
          areas[ids[i]] += share;
        }
      }
    }
  }
  return this->VerticesAreas;
}

// Fetches the corners in their stored order, which decides the direction of the normals computed
// from them.
void vtkSurface::TriangleOf(vtkIdType f, double *p0, double *p1, double *p2)
{
  vtkIdType a, b, c;
  this->GetFaceVertices(f, a, b, c);
  this->GetPoint(a, p0);
  this->GetPoint(b, p1);
  this->GetPoint(c, p2);
}

// The right-hand rule over the stored corner order gives the direction. A triangle without area
// gives a zero vector, because VTK does not divide by a zero length.
void vtkSurface::GetTriangleNormal(vtkIdType f, double *normal)
{
  double p0[3], p1[3], p2[3];
  this->TriangleOf(f, p0, p1, p2);
  vtkTriangle::ComputeNormal(p0, p1, p2, normal);
}

// Returns one unit normal per face id, computed at the first call. The array belongs to the
// surface and stays as it is when points move, until DeleteTrianglesNormals is called.
vtkDoubleArray *vtkSurface::GetTrianglesNormals()
{
  if (!this->TrianglesNormals)
  {
    vtkIdType numberOfCells = this->GetNumberOfCells();
    this->TrianglesNormals = vtkDoubleArray::New();
    // The number of components comes before the number of tuples, since the allocation is their
    // product.
    this->TrianglesNormals->SetNumberOfComponents(3);
    this->TrianglesNormals->SetNumberOfTuples(numberOfCells);
    double normal[3];
    for (vtkIdType f = 0; f < numberOfCells; f++)
    {
      this->GetTriangleNormal(f, normal);
      this->TrianglesNormals->SetTypedTuple(f, normal);
    }
  }
  return this->TrianglesNormals;
}

void vtkSurface::GetVertexNormal(vtkIdType v, double *normal)
{
  vtkIdList *faces = vtkIdList::New();
  this->GetVertexNeighbourFaces(v, faces);
  normal[0] = normal[1] = normal[2] = 0;
  double p0[3], p1[3], p2[3], n[3];
  for (vtkIdType i = 0; i < faces->GetNumberOfIds(); i++)
  {
    this->TriangleOf(faces->GetId(i), p0, p1, p2);
    vtkTriangle::ComputeNormal(p0, p1, p2, n);
    double area = vtkTriangle::TriangleArea(p0, p1, p2);
    for (int k = 0; k < 3; k++)
    {
      // Weighting by area lets large faces count more than slivers. The subtraction turns the
      // result against the face normals that GetTriangleNormal gives, so code that combines the
      // two has to allow for the opposite sign.
      normal[k] -= n[k] * area;
    }
  }
  // A vertex without faces keeps the zero vector, since Normalize leaves a zero length alone.
  vtkMath::Normalize(normal);
  faces->Delete();
}

// The centre is the mean of the fan triangles' centroids weighted by area. For the unit square the
// parts have centroids (2/3, 1/3) and (1/3, 2/3) with area 0.5 each, which gives (0.5, 0.5).
void vtkSurface::GetCellMassProperties(vtkIdType f, double &area, double *centre)
{
  vtkIdType n;
  vtkIdType *ids;
  this->GetFaceVertices(f, n, ids);
  double p0[3], p1[3], p2[3];
  this->GetPoint(ids[0], p0);
  area = 0;
  double weighted[3] = { 0, 0, 0 };
  for (vtkIdType i = 0; i + 2 < n; i++)
  {
    this->GetPoint(ids[i + 1], p1);
    this->GetPoint(ids[i + 2], p2);
    double a = vtkTriangle::TriangleArea(p0, p1, p2);
    area += a;
    for (int k = 0; k < 3; k++)
    {
      weighted[k] += a * (p0[k] + p1[k] + p2[k]) / 3.0;
    }
  }
  centre[0] = centre[1] = centre[2] = 0;
  // A face without area has no weighted mean; the test avoids 0 / 0 and its centre stays at the
  // origin.
  if (area > 0)
  {
    for (int k = 0; k < 3; k++)
    {
      centre[k] = weighted[k] / area;
    }
  }
}

double vtkSurface::GetBoundingBoxDiagonalLength()
{
  this->ComputeBounds();
  double bounds[6];
  this->GetBounds(bounds);
  // Bounds come as low, high pairs per axis, so the even entries form one corner of the box and
  // the odd ones the opposite corner. Sides of 3, 4 and 12 give a diagonal of 13.
  const double low[3] = { bounds[0], bounds[2], bounds[4] };
  const double high[3] = { bounds[1], bounds[3], bounds[5] };
  return Distance(low, high);
}

// Walks breadth first along edges from each vertex not reached before, so the components are
// ordered by their lowest vertex id. Edges alone decide: two parts joined by a bare edge are one
// component, and a vertex without edges is a component of its own. The collection belongs to the
// surface.
vtkIdListCollection *vtkSurface::GetConnectedComponents()
{
  if (this->ConnectedComponents)
  {
    return this->ConnectedComponents;
  }
  this->ConnectedComponents = vtkIdListCollection::New();
  vtkIdType numberOfPoints = this->GetNumberOfPoints();
  std::vector<char> visited(numberOfPoints, 0);
  std::vector<vtkIdType> queue;
  queue.reserve(1024);
  for (vtkIdType start = 0; start < numberOfPoints; start++)
  {
    if (visited[start])
    {
      continue;
    }
    vtkIdList *component = vtkIdList::New();
    queue.clear();
    queue.push_back(start);
    // The vector serves as a queue with a moving head, and its size is read anew at each turn
    // because the loop appends to it.
    for (size_t head = 0; head < queue.size(); head++)
    {
      vtkIdType v = queue[head];
      // Vertices are marked when taken out, not when pushed, so one that is reached from two
      // neighbours is queued twice; its second copy is dropped here.
      if (visited[v])
      {
        continue;
      }
      visited[v] = 1;
      component->InsertNextId(v);
      vtkIdType n;
      int *edges;
      this->GetVertexNeighbourEdges(v, n, edges);
      for (vtkIdType i = 0; i < n; i++)
      {
        vtkIdType a, b;
        this->GetEdgeVertices(edges[i], a, b);
        // An edge gives its ends in its own order, so the neighbour is the end that is not v.
        vtkIdType w = (a == v) ? b : a;
        if (w >= 0 && w < numberOfPoints && !visited[w])
        {
          queue.push_back(w);
        }
      }
    }
    component->Squeeze();
    this->ConnectedComponents->AddItem(component);
    // The collection holds its own reference, so the one made by New is given up.
    component->Delete();
  }
  return this->ConnectedComponents;
}

vtkSurface *vtkSurface::GetBiggestConnectedComponent()
{
  vtkIdListCollection *components = this->GetConnectedComponents();
  vtkIdList *biggest = nullptr;
  for (int i = 0; i < components->GetNumberOfItems(); i++)
  {
    vtkIdList *component = components->GetItem(i);
    // The strict comparison keeps the first of several components of equal size, the one with the
    // lowest starting vertex.
    if (!biggest || component->GetNumberOfIds() > biggest->GetNumberOfIds())
    {
      biggest = component;
    }
  }
  vtkSurface *result = vtkSurface::New();
  // A mesh without points has no component; the caller still receives an empty surface that it has
  // to release.
  if (!biggest)
  {
    return result;
  }
  // Maps old vertex ids to ids in the result; -1 marks a vertex outside the chosen component.
  std::vector<vtkIdType> newId(this->GetNumberOfPoints(), -1);
  double p[3];
  for (vtkIdType i = 0; i < biggest->GetNumberOfIds(); i++)
  {
    this->GetPoint(biggest->GetId(i), p);
    newId[biggest->GetId(i)] = result->AddVertex(p);
  }
  std::vector<vtkIdType> face;
  for (vtkIdType f = 0; f < this->GetNumberOfCells(); f++)
  {
    if (!this->IsFaceActive(f))
    {
      continue;
    }
    vtkIdType n;
    vtkIdType *ids;
    this->GetFaceVertices(f, n, ids);
    face.assign(n, -1);
    bool inside = true;
    // The loop stops at the first corner outside the component. The corners after it stay at -1
    // and are not used, since the face is then left out.
    for (vtkIdType i = 0; i < n && inside; i++)
    {
      face[i] = newId[ids[i]];
      inside = face[i] >= 0;
    }
    if (inside)
    {
      result->AddPolygon(static_cast<int>(n), face.data());
    }
  }
  return result;
}

void vtkSurface::DeleteConnectedComponents()
{
  ReleaseCache(this->ConnectedComponents);
}

void vtkSurface::DeleteEdgeLengths()
{
  ReleaseCache(this->EdgeLengths);
}

void vtkSurface::DeleteTrianglesAreas()
{
  ReleaseCache(this->TrianglesAreas);
}

void vtkSurface::DeleteTrianglesNormals()
{
  ReleaseCache(this->TrianglesNormals);
}

void vtkSurface::DeleteVerticesAreas()
{
  ReleaseCache(this->VerticesAreas);
}

void vtkSurface::DeleteSharpVertices()
{
  if (this->SharpVertices)
  {
    // ComputeSharpVertices also installs this array as the point scalars. It is taken out again so
    // that old flags do not remain on the mesh, but scalars set by someone else since then are
    // left in place.
    if (this->GetPointData()->GetScalars() == this->SharpVertices)
    {
      this->GetPointData()->SetScalars(nullptr);
    }
    this->SharpVertices->Delete();
    this->SharpVertices = nullptr;
  }
}

// Returns a new polydata with one line per edge id, which the caller must release. It shares the
// point object of this surface, so moving points in one moves them in the other.
vtkPolyData *vtkSurface::GetEdgesPolyData()
{
  vtkPolyData *edges = vtkPolyData::New();
  edges->SetPoints(this->GetPoints());
  vtkCellArray *lines = vtkCellArray::New();
  for (vtkIdType e = 0; e < this->GetNumberOfEdges(); e++)
  {
    vtkIdType ids[2];
    this->GetEdgeVertices(e, ids[0], ids[1]);
    lines->InsertNextCell(2, ids);
  }
  edges->SetLines(lines);
  // SetLines took its own reference, so the local one can go.
  lines->Delete();
  return edges;
}

// One vertex cell per point, for display or picking. As in GetEdgesPolyData, the points are shared
// and the caller releases the result.
vtkPolyData *vtkSurface::GetVerticesPolyData()
{
  vtkPolyData *vertices = vtkPolyData::New();
  vertices->SetPoints(this->GetPoints());
  vtkCellArray *cells = vtkCellArray::New();
  for (vtkIdType v = 0; v < this->GetNumberOfPoints(); v++)
  {
    cells->InsertNextCell(1, &v);
  }
  vertices->SetVerts(cells);
  cells->Delete();
  return vertices;
}

// ---- Editing --------------------------------------------------------------------------------

vtkSurface *vtkSurface::CleanMemory()
{
  vtkSurface *result = vtkSurface::New();
  result->Init(this);
  // Maps old ids to new ones, with -1 for a vertex that no edge uses and that is therefore
  // dropped. The remaining vertices are renumbered, so arrays indexed by the old ids do not fit
  // the result.
  std::vector<vtkIdType> newId(this->GetNumberOfPoints(), -1);
  double p[3];
  for (vtkIdType v = 0; v < this->GetNumberOfPoints(); v++)
  {
    if (this->GetValence(v) > 0)
    {
      this->GetPoint(v, p);
      newId[v] = result->AddVertex(p);
    }
  }
  std::vector<vtkIdType> face;
  for (vtkIdType f = 0; f < this->GetNumberOfCells(); f++)
  {
    if (!this->IsFaceActive(f))
    {
      continue;
    }
    vtkIdType n;
    vtkIdType *ids;
    this->GetFaceVertices(f, n, ids);
    face.resize(n);
    for (vtkIdType i = 0; i < n; i++)
    {
      // Relies on each corner of an active face having a valence above 0, so that it was given a
      // new id; otherwise -1 would be passed to AddPolygon.
      face[i] = newId[ids[i]];
    }
    result->AddPolygon(static_cast<int>(n), face.data());
  }
  return result;
}

vtkSurface *vtkSurface::CleanConnectivity(double tolerance)
{
  // Merge near-duplicate points (absolute tolerance: a share of the diagonal).
  vtkSmartPointer<vtkPolyData> copy = vtkSmartPointer<vtkPolyData>::New();
  // The faces are copied one by one, rather than the whole polygon list, so that inactive faces do
  // not return in the cleaned mesh.
  copy->SetPoints(this->GetPoints());
  vtkSmartPointer<vtkCellArray> polys = vtkSmartPointer<vtkCellArray>::New();
  for (vtkIdType f = 0; f < this->GetNumberOfCells(); f++)
  {
    if (this->IsFaceActive(f))
    {
      vtkIdType n;
      vtkIdType *ids;
      this->GetFaceVertices(f, n, ids);
      polys->InsertNextCell(n, ids);
    }
  }
  copy->SetPolys(polys);
  vtkSmartPointer<vtkCleanPolyData> cleaner = vtkSmartPointer<vtkCleanPolyData>::New();
  cleaner->SetInputData(copy);
  cleaner->ToleranceIsAbsoluteOn();
  // The tolerance argument is relative and the filter wants a length: 0.001 on a diagonal of 50
  // merges points within 0.05 of each other.
  cleaner->SetAbsoluteTolerance(tolerance * this->GetBoundingBoxDiagonalLength());
  cleaner->Update();
  vtkSurface *result = vtkSurface::New();
  result->CreateFromPolyData(cleaner->GetOutput());

  // Tetrahedralise the points.
  vtkSmartPointer<vtkDelaunay3D> delaunay = vtkSmartPointer<vtkDelaunay3D>::New();
  // The Delaunay edges join near points whatever component they belong to, and the shortest link
  // between two separate groups of points is among them. They are therefore the only candidates
  // tried when the parts are joined.
  delaunay->SetInputData(result);
  delaunay->Update();
  vtkUnstructuredGrid *tetras = delaunay->GetOutput();
  ConsoleOut() << tetras->GetNumberOfCells() << " Tetras" << endl;
  ConsoleOut() << tetras->GetNumberOfPoints() << " Points in the tetras" << endl;

  // Component labels.
  vtkIdListCollection *components = result->GetConnectedComponents();
  int numberOfComponents = components->GetNumberOfItems();
  std::vector<int> label(result->GetNumberOfPoints(), -1);
  // These pointers belong to the component collection cached in result, so that cache has to live
  // until the linking is over.
  std::vector<vtkIdList *> lists(numberOfComponents);
  for (int c = 0; c < numberOfComponents; c++)
  {
    lists[c] = components->GetItem(c);
    for (vtkIdType i = 0; i < lists[c]->GetNumberOfIds(); i++)
    {
      label[lists[c]->GetId(i)] = c;
    }
  }

  // Tetrahedral edges, shortest first.
  vtkSmartPointer<vtkEdgeTable> table = vtkSmartPointer<vtkEdgeTable>::New();
  table->InitEdgeInsertion(std::max<vtkIdType>(tetras->GetNumberOfPoints(), 1));
  vtkSmartPointer<vtkIdList> cellPoints = vtkSmartPointer<vtkIdList>::New();
  std::vector<std::pair<vtkIdType, vtkIdType>> pairs;
  for (vtkIdType t = 0; t < tetras->GetNumberOfCells(); t++)
  {
    tetras->GetCellPoints(t, cellPoints);
    for (vtkIdType i = 0; i < cellPoints->GetNumberOfIds(); i++)
    {
      for (vtkIdType j = i + 1; j < cellPoints->GetNumberOfIds(); j++)
      {
        vtkIdType a = cellPoints->GetId(i), b = cellPoints->GetId(j);
        // Neighbouring tetrahedra share edges; the table lets each of the six edges of a
        // tetrahedron enter the list only once.
        if (table->IsEdge(a, b) < 0)
        {
          table->InsertEdge(a, b);
          pairs.emplace_back(a, b);
        }
      }
    }
  }
  ConsoleOut() << table->GetNumberOfEdges() << " edges for the tetraedral mesh" << endl;
  vtkSmartPointer<vtkPriorityQueue> queue = vtkSmartPointer<vtkPriorityQueue>::New();
  for (size_t i = 0; i < pairs.size(); i++)
  {
    double pa[3], pb[3];
    tetras->GetPoint(pairs[i].first, pa);
    tetras->GetPoint(pairs[i].second, pb);
    // The queue stores positions in pairs with the length as priority, and Pop returns the
    // smallest priority first.
    queue->Insert(Distance(pa, pb), static_cast<vtkIdType>(i));
  }

  // Link components along the shortest edges.
  int remaining = numberOfComponents;
  // Kruskal's method: edges are taken shortest first and only those between different labels are
  // kept. With k components, k - 1 added edges leave one.
  while (remaining > 1)
  {
    vtkIdType item = queue->Pop();
    // Pop returns a negative id once the queue is empty. The parts still separate then stay
    // separate and the loop must stop.
    if (item < 0)
    {
      ConsoleOut() << "***************PROBLEM*******************," << remaining << " remaining components"
           << endl;
      break;
    }
    vtkIdType pa = pairs[item].first, pb = pairs[item].second;
    // The range tests stand before the reads of label, which has one entry per point of result. An
    // edge that exists already, or whose ends carry the same label, would join nothing.
    if (pa == pb || pa >= static_cast<vtkIdType>(label.size()) ||
      pb >= static_cast<vtkIdType>(label.size()) || result->IsEdge(pa, pb) >= 0 ||
      label[pa] == label[pb])
    {
      continue;
    }
    result->AddEdge(pa, pb);
    int kept = label[pa], merged = label[pb];
    // All vertices of the merged part take the kept label, and its list moves to the kept one.
    // With parts {0, 1} and {2, 3} linked by edge 1-2, the first list becomes 0 1 2 3, the second
    // becomes empty, and one component remains.
    for (vtkIdType i = 0; i < lists[merged]->GetNumberOfIds(); i++)
    {
      vtkIdType v = lists[merged]->GetId(i);
      label[v] = kept;
      lists[kept]->InsertNextId(v);
    }
    lists[merged]->Reset();
    remaining--;
  }

  // New edges were added after the lengths may have been asked for, and the component lists were
  // rewritten in place above, so both caches no longer describe the mesh.
  result->DeleteEdgeLengths();
  result->DeleteConnectedComponents();
  ConsoleOut() << "pro" << endl;
  return result;
}

void vtkSurface::EnsureOutwardsNormals()
{
  // Signed enclosed volume by the divergence theorem over the fan triangles.
  double volume = 0;
  double p0[3], p1[3], p2[3], cross[3];
  for (vtkIdType f = 0; f < this->GetNumberOfCells(); f++)
  {
    if (!this->IsFaceActive(f))
    {
      continue;
    }
    vtkIdType n;
    vtkIdType *ids;
    this->GetFaceVertices(f, n, ids);
    this->GetPoint(ids[0], p0);
    for (vtkIdType i = 0; i + 2 < n; i++)
    {
      this->GetPoint(ids[i + 1], p1);
      this->GetPoint(ids[i + 2], p2);
      vtkMath::Cross(p1, p2, cross);
      // This is the signed volume of the tetrahedron from the origin to the triangle: (1,0,0),
      // (0,1,0), (0,0,1) gives 1/6. Over a closed surface the parts outside it cancel.
      volume += vtkMath::Dot(p0, cross) / 6.0;
    }
  }
  // Faces that look outwards give a positive sum. The test presumes a closed surface with faces
  // oriented alike: on an open one the sign depends on where the origin lies.
  if (volume < 0)
  {
    this->SwitchOrientation();
  }
}

void vtkSurface::AddNoise(double amplitude)
{
  // A fixed seed makes the noise repeatable for the same mesh. The generator is shared by all code
  // that calls vtkMath::Random, so their sequence starts again too.
  vtkMath::RandomSeed(10);
  vtkMath::RandomSeed(10);
  // Random minus 0.5 lies within half a unit of 0, so the factor 2 gives shifts of up to amplitude
  // times the diagonal on each axis: amplitude 0.01 on a diagonal of 10 gives at most 0.1 either
  // way.
  double scale = 2 * amplitude * this->GetBoundingBoxDiagonalLength();
  double p[3];
  for (vtkIdType v = 0; v < this->GetNumberOfPoints(); v++)
  {
    this->GetPoint(v, p);
    for (int k = 0; k < 3; k++)
    {
      p[k] += (vtkMath::Random() - 0.5) * scale;
    }
    this->Points->SetPoint(v, p);
  }
  // SetPoint does not update the modification time; without this call the bounds and the filters
  // downstream would keep the old coordinates.
  this->Points->Modified();
  this->Modified();
}

void vtkSurface::RescaleCoordinates()
{
  this->ComputeBounds();
  double bounds[6];
  this->GetBounds(bounds);
  // One extent, the longest side of the box, serves all three axes so that the proportions are
  // kept.
  double extent = std::max(0.0, std::max(bounds[1] - bounds[0],
    std::max(bounds[3] - bounds[2], bounds[5] - bounds[4])));
  double p[3];
  for (vtkIdType v = 0; v < this->GetNumberOfPoints(); v++)
  {
    this->GetPoint(v, p);
    for (int k = 0; k < 3; k++)
    {
      // The longest axis runs from -0.5 to 0.5. The other axes also start at -0.5, so they are not
      // centred: a 4 by 2 box gets x from -0.5 to 0.5 and y from -0.5 to 0.
      p[k] = (p[k] - bounds[2 * k]) / extent - 0.5;
    }
    this->Points->SetPoint(v, p);
  }
  this->Points->Modified();
  this->Modified();
}

void vtkSurface::SplitLongEdges(double ratio, vtkIntArray *parent1, vtkIntArray *parent2)
{
  // Both flags steer the editing methods of the base class. They are set for this operation only,
  // and the caller's values return at the end.
  int cleanVertices = this->CleanVertices;
  int cleanEdges = this->CleanEdges;
  this->CleanVertices = 0;
  this->CleanEdges = 1;

  // Threshold from the mesh at the start.
  double sum = 0;
  vtkDoubleArray *lengths = this->GetEdgeLengths();
  for (vtkIdType e = 0; e < lengths->GetNumberOfValues(); e++)
  {
    sum += lengths->GetValue(e);
  }
  // The threshold is ratio times the mean edge length: lengths 1, 2 and 3 with a ratio of 1.5 give
  // 3. It stays fixed over the passes although the mean falls; a threshold that followed the mean
  // would keep finding long edges.
  double threshold = this->GetNumberOfEdges() > 0 ? ratio * sum / this->GetNumberOfEdges() : 0;

  // Passes until nothing is split. Without a positive, finite threshold (a surface whose edges all
  // have length 0, or a ratio of 0) halving would never end, so nothing is split then.
  vtkIdList *faces = vtkIdList::New();
  bool split = threshold > 0 && std::isfinite(threshold);
  std::vector<vtkIdType> middle;
  while (split)
  {
    split = false;
    // The count is taken before any cutting. Edges made during this pass have no entry in middle
    // and wait for the next one.
    int numberOfEdges = this->GetNumberOfEdges();
    middle.assign(numberOfEdges, -1);
    for (vtkIdType e = 0; e < numberOfEdges; e++)
    {
      // An edge that is inactive or has no first face borders nothing that could be cut.
      if (!this->IsEdgeActive(e) || this->EdgesFace1->GetValue(e) < 0)
      {
        continue;
      }
      this->GetEdgeFaces(e, faces);
      bool triangles = true;
      for (vtkIdType i = 0; i < faces->GetNumberOfIds(); i++)
      {
        // All faces along the edge must be triangles, since only triangles are cut below. Cutting
        // it on one side alone would leave a midpoint on the uncut edge of its neighbour.
        triangles = triangles && this->FaceSize(faces->GetId(i)) == 3;
      }
      // Written as a negated "greater than" so that a length that is not a number is passed over.
      if (!triangles || !(this->GetEdgeLength(e) > threshold))
      {
        continue;
      }
      vtkIdType a, b;
      this->GetEdgeVertices(e, a, b);
      double pa[3], pb[3];
      this->GetPoint(a, pa);
      this->GetPoint(b, pb);
      middle[e] = this->AddVertex(
        0.5 * (pa[0] + pb[0]), 0.5 * (pa[1] + pb[1]), 0.5 * (pa[2] + pb[2]));
      if (parent1 && parent2)
      {
        // The arrays may be shorter than the mesh. They are extended up to and including the
        // midpoint's slot, with -1 for the vertices in between.
        for (vtkIdType i = parent1->GetNumberOfValues(); i <= middle[e]; i++)
        {
          parent1->InsertValue(i, -1);
          parent2->InsertValue(i, -1);
        }
        parent1->SetValue(middle[e], static_cast<int>(a));
        parent2->SetValue(middle[e], static_cast<int>(b));
      }
      split = true;
    }
    if (!split)
    {
      break;
    }
    // Faces appended while cutting lie beyond this count; if their edges are still too long, the
    // next pass handles them.
    vtkIdType numberOfCells = this->GetNumberOfCells();
    for (vtkIdType f = 0; f < numberOfCells; f++)
    {
      if (!this->IsFaceActive(f) || this->FaceSize(f) != 3)
      {
        continue;
      }
      vtkIdType corner[3];
      this->GetFaceVertices(f, corner[0], corner[1], corner[2]);
      vtkIdType m[3]; // m[i]: midpoint of corner i - corner i+1
      int count = 0;
      for (int i = 0; i < 3; i++)
      {
        vtkIdType e = this->IsEdge(corner[i], corner[(i + 1) % 3]);
        // Edges created earlier in this loop have ids from numberOfEdges on and no midpoint, so
        // the id is tested before it indexes middle.
        m[i] = (e >= 0 && e < numberOfEdges) ? middle[e] : -1;
        count += m[i] >= 0;
      }
      if (count == 0)
      {
        continue;
      }
      // The corners and midpoints have been copied by now, since the face is not to be read once
      // it is deleted.
      this->DeleteFace(f);
      if (count == 1)
      {
        int i = m[0] >= 0 ? 0 : (m[1] >= 0 ? 1 : 2);
        // Turns the corners so that the cut edge is x to y, then halves the triangle towards z.
        // For corners 4 5 6 with midpoint 9 on edge 5-6, i is 1 and the parts are 5 9 4 and 9 6 4,
        // both oriented like the whole.
        vtkIdType x = corner[i], y = corner[(i + 1) % 3], z = corner[(i + 2) % 3];
        this->AddFace(x, m[i], z);
        this->AddFace(m[i], y, z);
      }
      else if (count == 2)
      {
        // X is the corner between the two split edges.
        int unsplit = m[0] < 0 ? 0 : (m[1] < 0 ? 1 : 2);
        // Edge i runs from corner i to i + 1, so the corner facing the uncut edge starts the edge
        // two further on. With edge 0 uncut, x is corner 2, the end shared by edges 1 and 2.
        int ix = (unsplit + 2) % 3;
        vtkIdType x = corner[ix], y = corner[(ix + 1) % 3], z = corner[(ix + 2) % 3];
        vtkIdType mxy = m[ix], mzx = m[(ix + 2) % 3];
        // Cuts off the tip at x and divides the remaining quad z, mzx, mxy, y along the diagonal
        // from z to mxy.
        this->AddFace(x, mxy, mzx);
        this->AddFace(z, mzx, mxy);
        this->AddFace(z, mxy, y);
      }
      else
      {
        vtkIdType a = corner[0], b = corner[1], c = corner[2];
        // One triangle at each corner and one between the three midpoints, all with the
        // orientation of the whole.
        this->AddFace(a, m[0], m[2]);
        this->AddFace(m[0], b, m[1]);
        this->AddFace(m[1], c, m[2]);
        this->AddFace(m[0], m[1], m[2]);
      }
    }
  }
  faces->Delete();

  this->CleanVertices = cleanVertices;
  this->CleanEdges = cleanEdges;
  this->CheckNormals();
  // Vertices, edges and faces have been added, so each cached array that is indexed by one of them
  // is out of date, and so are the components.
  this->DeleteEdgeLengths();
  this->DeleteSharpVertices();
  this->DeleteTrianglesAreas();
  this->DeleteTrianglesNormals();
  this->DeleteConnectedComponents();
  this->DeleteVerticesAreas();
  this->Modified();
}

// Returns a new mesh with each triangle divided into four and leaves this one as it is. The caller
// owns the result.
vtkSurface *vtkSurface::Subdivide(vtkIntArray *parent1, vtkIntArray *parent2)
{
  vtkIdType numberOfPoints = this->GetNumberOfPoints();
  vtkIdType numberOfCells = this->GetNumberOfCells();
  int numberOfEdges = this->GetNumberOfEdges();
  vtkSurface *result = vtkSurface::New();
  // The sizes follow from the split: a point per vertex and per edge, four faces per face, two
  // halves per edge plus three inner edges per face. One triangle gives 6 points, 4 faces and 3 +
  // 6 = 9 edges.
  result->Init(static_cast<int>(numberOfPoints + numberOfEdges),
    static_cast<int>(4 * numberOfCells), static_cast<int>(3 * numberOfCells + 2 * numberOfEdges));

  double p[3], q[3];
  for (vtkIdType v = 0; v < numberOfPoints; v++)
  {
    this->GetPoint(v, p);
    // The old vertices go in first and in order, so that the face corners and the recorded parents
    // can use the ids of this mesh.
    result->AddVertex(p);
  }
  // Room is made for a midpoint on each edge beforehand, so the SetValue calls below stay within
  // the arrays.
  GrowParentArrays(parent1, parent2, numberOfPoints + numberOfEdges);
  std::vector<vtkIdType> middle(numberOfEdges, -1);
  for (vtkIdType e = 0; e < numberOfEdges; e++)
  {
    if (!this->IsEdgeActive(e))
    {
      continue;
    }
    vtkIdType a, b;
    this->GetEdgeVertices(e, a, b);
    this->GetPoint(a, p);
    this->GetPoint(b, q);
    middle[e] = result->AddVertex(0.5 * (p[0] + q[0]), 0.5 * (p[1] + q[1]), 0.5 * (p[2] + q[2]));
    if (parent1 && parent2)
    {
      parent1->SetValue(middle[e], static_cast<int>(a));
      parent2->SetValue(middle[e], static_cast<int>(b));
    }
  }
  for (vtkIdType f = 0; f < numberOfCells; f++)
  {
    if (!this->IsFaceActive(f))
    {
      continue;
    }
    vtkIdType a, b, c;
    this->GetFaceVertices(f, a, b, c);
    vtkIdType eab = this->IsEdge(a, b), ebc = this->IsEdge(b, c), eca = this->IsEdge(c, a);
    // A corner pair without an edge has no midpoint, and -1 must not index middle; such a face is
    // left out of the result.
    if (eab < 0 || ebc < 0 || eca < 0)
    {
      continue;
    }
    vtkIdType mab = middle[eab], mbc = middle[ebc], mca = middle[eca];
    // The parts are added with the three corners first and the middle last, and each keeps the
    // turning direction of a, b, c.
    result->AddFace(a, mab, mca);
    result->AddFace(mab, b, mbc);
    result->AddFace(mbc, c, mca);
    result->AddFace(mab, mbc, mca);
  }
  return result;
}

namespace
{
// Makes room for size elements, at least doubling the capacity: buffers that grow pass after pass are
// moved (and their new pages touched) only a few times. The first time, room is made for `expected` elements
// at once (room that is never written costs no memory): a buffer that grows to its expected size is then
// never moved, and its pages are filled once. Room asked for in advance stays under 512 MB per buffer, so
// that a system that refuses large reservations is not asked for memory a run may never use.
template <class Buffer>
void MakeRoom(Buffer &buffer, size_t size, size_t expected = 0)
{
  if (buffer.capacity() < size)
  {
    // The cap is in elements, so it depends on their size: for doubles it is 67108864.
    const size_t limit = (size_t(512) << 20) / sizeof(typename Buffer::value_type);
    // With no capacity, size 100 and expected 1000, room for 1000 is made. When 1500 are needed
    // later, the doubling gives 2000.
    buffer.reserve(std::max({ size, 2 * buffer.capacity(), std::min(expected, limit) }));
  }
}
}

namespace
{
// Longest-edge bisection of triangles (ids of type Index) until no triangle is larger than maxArea nor has an
// edge longer than maxEdge, in rounds that lower maxArea until there are minimumVertices points. Midpoints
// are appended to points and their two parents to parents. False when the ids would outgrow Index.
template <class Index>
bool Bisect(LargeMemory::Vector<double> &points, LargeMemory::Vector<Index> &triangles,
  LargeMemory::Vector<Index> &parents, double maxArea, double maxEdge, vtkIdType minimumVertices)
{
  // Packs an edge into one number that is the same from both of its ends, with the smaller id in
  // the upper half: (7, 3) and (3, 7) both give 3 * 2^32 + 7.
  auto key = [](Index a, Index b) {
    return (static_cast<uint64_t>(std::min(a, b)) << 32) | static_cast<uint64_t>(std::max(a, b));
  };
  // Squared lengths are enough for comparing edges and save the square root.
  auto length2 = [&](Index a, Index b) {
    const double *p = &points[3 * a], *q = &points[3 * b];
    return (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]);
  };
  // Longer first; between equal lengths the edge with the larger key, so that every triangle
  // names the same edge whatever its first corner.
  auto longer = [&](Index a, Index b, Index c, Index d) {
    const double l1 = length2(a, b), l2 = length2(c, d);
    return l1 != l2 ? l1 > l2 : key(a, b) > key(c, d);
  };
  // Corner i of the triangle starts its longest edge (corner i -> corner i + 1).
  auto longestEdge = [&](const Index *t) {
    // Ties cannot depend on the starting corner, because longer falls back on the edge key. Two
    // triangles that share a longest edge therefore name the same one.
    int best = 0;
    for (int i = 1; i < 3; i++)
    {
      if (longer(t[i], t[(i + 1) % 3], t[best], t[(best + 1) % 3]))
      {
        best = i;
      }
    }
    return best;
  };
  // Twice the area of a triangle, squared.
  auto area2 = [&](const Index *t) {
    const double *p = &points[3 * t[0]], *q = &points[3 * t[1]], *r = &points[3 * t[2]];
    const double u[3] = { q[0] - p[0], q[1] - p[1], q[2] - p[2] };
    const double v[3] = { r[0] - p[0], r[1] - p[1], r[2] - p[2] };
    const double c[3] = { u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0] };
    return c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
  };

  // Per triangle of the current pass and per edge i (corner i -> corner i + 1), at slot 3 f + i: -1 while the
  // edge is not cut; once cut, until its midpoint is made, the next slot along the same edge (slot s stored as
  // -2 - s: the slots of the triangles along a cut edge form a cycle); then the midpoint vertex.
  LargeMemory::Vector<char> touched, settled, finerSettled;
  // These buffers are declared outside the loops so that their memory is used again in each pass.
  // finer is swapped with triangles at the end of a pass, so the two exchange storage.
  LargeMemory::Vector<Index> middle, finer, incidence, firstIncident, fill, queue;
  // Three ranges share one integer: -1 is uncut, 0 and above a midpoint id, -2 and below a link.
  // Slot 5 is stored as -7, and linked(-7) gives 5 back.
  auto isLink = [](Index value) { return value <= -2; };
  auto link = [](size_t slot) { return static_cast<Index>(-2 - static_cast<Index>(slot)); };
  auto linked = [](Index value) { return static_cast<size_t>(-2 - value); };
  // Edge index of (a, b) in triangle t, -1 when t does not have that edge.
  auto edgeIndex = [](const Index *t, Index a, Index b) {
    for (int i = 0; i < 3; i++)
    {
      const Index p = t[i], q = t[(i + 1) % 3];
      if ((p == a && q == b) || (p == b && q == a))
      {
        return i;
      }
    }
    return -1;
  };
  // Cuts edge i of triangle f in every triangle along it (all of them at once: an edge that is cut is cut
  // everywhere), linking their slots in a cycle; triangles reached for the first time are queued.
  auto cutEdge = [&](size_t f0, int i0) {
    // Any value but -1 means that this edge was cut before, possibly from the triangle on its
    // other side.
    if (middle[3 * f0 + i0] != -1)
    {
      return;
    }
    const Index a = triangles[3 * f0 + i0], b = triangles[3 * f0 + (i0 + 1) % 3];
    size_t firstSlot = 0, lastSlot = 0;
    bool any = false;
    // A triangle along the edge contains its end a, so looking through the triangles around a
    // finds them all, including more than two on a non-manifold edge.
    for (Index j = firstIncident[a]; j < firstIncident[a + 1]; j++)
    {
      const Index f = incidence[j];
      const int i = edgeIndex(&triangles[3 * f], a, b);
      const size_t slot = 3 * static_cast<size_t>(f) + i;
      // When the triangle lacks the edge, i is -1 and the slot is meaningless; i is therefore
      // tested first, before middle is read.
      if (i < 0 || middle[slot] != -1)
      {
        continue;
      }
      if (any)
      {
        middle[lastSlot] = link(slot);
      }
      else
      {
        firstSlot = slot;
        any = true;
      }
      lastSlot = slot;
      // The slot points to itself until a next one is found. That also makes it differ from -1, so
      // the triangle cannot be entered twice for the same edge.
      middle[slot] = link(slot);
      if (!touched[f])
      {
        // The queue takes each triangle once. The caller goes through it to cut the longest edge
        // of each triangle reached.
        touched[f] = 1;
        queue.push_back(f);
      }
    }
    if (any)
    {
      // Closes the cycle: for slots 4 and 10, slot 4 holds -12 (link to 10) and slot 10 holds -6
      // (link to 4). A border edge links to itself.
      middle[lastSlot] = link(firstSlot);
    }
  };
  // Cuts a triangle at its longest cut edge, then its two halves likewise (at most three cuts: only
  // the edges of the original triangle are cut). Each stacked triangle carries the midpoints of its
  // three edges (-1: not cut).
  Index stack[6 * 8];
  // Appends the parts of one triangle to finer. A small stack takes the place of recursion, with
  // six entries per triangle: three corners, then the midpoints of its three edges.
  auto emit = [&](const Index *triangle, const Index *midpoints) {
    int top = 0;
    std::copy(triangle, triangle + 3, stack);
    std::copy(midpoints, midpoints + 3, stack + 3);
    top = 6;
    while (top > 0)
    {
      top -= 6;
      const Index t[3] = { stack[top], stack[top + 1], stack[top + 2] };
      const Index m[3] = { stack[top + 3], stack[top + 4], stack[top + 5] };
      // Only edges with a midpoint compete. Both neighbours of a cut edge see the same midpoint on
      // it, so their parts meet without gaps.
      int best = -1;
      for (int i = 0; i < 3; i++)
      {
        if (m[i] >= 0 && (best < 0 || longer(t[i], t[(i + 1) % 3], t[best], t[(best + 1) % 3])))
        {
          best = i;
        }
      }
      // No cut edge is left, so the triangle is final for this pass.
      if (best < 0)
      {
        finer.insert(finer.end(), t, t + 3);
        continue;
      }
      const Index x = t[best], y = t[(best + 1) % 3], z = t[(best + 2) % 3], w = m[best];
      // The second half first on the stack, so that the first half is emitted first; the new edges
      // (halves of the cut edge, and the one to the opposite corner) are not cut.
      const Index halves[12] = { w, y, z, -1, m[(best + 1) % 3], -1, x, w, z, -1, -1, m[(best + 2) % 3] };
      // The halves overwrite the place of the triangle just taken off. Three cuts make at most
      // four parts, so at most 24 of the 48 entries are in use.
      std::copy(halves, halves + 12, stack + top);
      top += 12;
    }
  };

  // The upper limit of the factor applied to maxArea between rounds: with 900 of 1000 vertices
  // reached it is 0.8 rather than 0.9, and with 500 reached it is 0.5.
  const double shrink = 0.8;
  // Without a usable edge limit the bound is infinite, so that only the area decides.
  const double edge2 = maxEdge > 0 && std::isfinite(maxEdge) ? maxEdge * maxEdge : HUGE_VAL;
  // Room for twice the vertices asked for (or present) and two triangles per vertex: the points and the
  // per-pass buffers are made that large at once.
  const size_t roomPoints = 2 * std::max(static_cast<size_t>(std::max<vtkIdType>(minimumVertices, 0)), points.size() / 3);
  // Asking for 1000 vertices from a smaller mesh reserves room for 2000 points and 4000 triangles,
  // unless more triangles are present already.
  const size_t roomTriangles = std::max(2 * roomPoints, triangles.size() / 3);
  points.reserve(3 * roomPoints);
  parents.reserve(2 * roomPoints);
  // An area limit that is 0, negative, infinite or not a number allows no round at all, whatever
  // maxEdge says: the mesh then stays as it is.
  for (int round = 0; round < 64 && maxArea > 0 && std::isfinite(maxArea); round++)
  {
    // area2 returns the square of twice the area, so the limit is brought to the same form: a
    // maxArea of 3 becomes 36.
    const double doubleArea2 = 4 * maxArea * maxArea;
    // settled[f]: 1 when triangle f passed the size test of this round (it is tested again only if a cut
    // along one of its edges replaces it); 2 + i when it failed and its longest edge i is to be cut.
    MakeRoom(settled, triangles.size() / 3, roomTriangles);
    // Each round starts with a lower limit, so the triangles that passed the previous one have to
    // be tested again.
    settled.assign(triangles.size() / 3, 0);
    while (true)
    {
      const size_t count = triangles.size() / 3;
      // A pass at most quadruples the triangles and adds a point per edge: ids must stay within Index.
      if (points.size() / 3 + 3 * count > static_cast<size_t>(std::numeric_limits<Index>::max()) ||
        12 * count > static_cast<size_t>(std::numeric_limits<Index>::max()))
      {
        // The factor 12 stands for three slots in each of up to four times the triangles. Earlier
        // passes may have changed the arrays by now, so the caller has to undo that before trying
        // a wider type.
        return false;
      }
      // The size test first: a pass that cuts nothing ends the round before anything is built.
      bool tooLarge = false;
      for (size_t f = 0; f < count; f++)
      {
        if (settled[f] == 1)
        {
          continue;
        }
        const Index *t = &triangles[3 * f];
        const int i = longestEdge(t);
        if (length2(t[i], t[(i + 1) % 3]) > edge2 || area2(t) > doubleArea2)
        {
          // Remembering the edge as 2 to 4 saves looking for it again when the cutting starts.
          settled[f] = static_cast<char>(2 + i);
          tooLarge = true;
        }
        else
        {
          settled[f] = 1;
        }
      }
      if (!tooLarge)
      {
        break;
      }
      const Index numberOfPoints = static_cast<Index>(points.size() / 3);
      // Triangles around each vertex.
      MakeRoom(firstIncident, static_cast<size_t>(numberOfPoints) + 1, roomPoints + 1);
      firstIncident.assign(static_cast<size_t>(numberOfPoints) + 1, 0);
      for (Index v : triangles)
      {
        // Counting in the place of v + 1 makes the running sum below yield starts: counts of 2, 1
        // and 3 become 0, 2, 3, 6, and the triangles around vertex v lie from entry v up to entry
        // v + 1.
        firstIncident[v + 1]++;
      }
      for (Index v = 0; v < numberOfPoints; v++)
      {
        firstIncident[v + 1] += firstIncident[v];
      }
      MakeRoom(incidence, triangles.size(), 3 * roomTriangles);
      incidence.resize(triangles.size());
      MakeRoom(fill, firstIncident.size(), roomPoints + 1);
      // The write positions move on while the lists are filled, so they are a copy: firstIncident
      // has to keep the starts for cutEdge.
      fill.assign(firstIncident.begin(), firstIncident.end() - 1);
      for (size_t f = 0; f < count; f++)
      {
        for (int i = 0; i < 3; i++)
        {
          incidence[fill[triangles[3 * f + i]]++] = static_cast<Index>(f);
        }
      }
      // Cut the longest edge of every triangle that is too large; every triangle along a cut edge
      // gets its own longest edge cut as well, until no more edges are cut.
      MakeRoom(middle, triangles.size(), 3 * roomTriangles);
      // Slots refer to positions in the current triangle list, which the swap at the end of a pass
      // replaces, so nothing of the previous pass may remain.
      middle.assign(triangles.size(), -1);
      MakeRoom(touched, count, roomTriangles);
      touched.assign(count, 0);
      queue.clear();
      for (size_t f = 0; f < count; f++)
      {
        if (settled[f] >= 2)
        {
          const int i = settled[f] - 2;
          settled[f] = 0;
          cutEdge(f, i);
        }
      }
      // cutEdge appends to the queue while it is read, so the size is checked at each turn. The
      // loop ends because a triangle is queued once at most.
      for (size_t head = 0; head < queue.size(); head++)
      {
        const size_t f = static_cast<size_t>(queue[head]);
        // If its longest edge is cut already, the call returns at once and the spreading stops
        // there. Cutting the longest edge as well is what keeps the parts from getting thinner
        // pass after pass.
        cutEdge(f, longestEdge(&triangles[3 * f]));
      }
      // Midpoints in the order of the triangles and their corners, each given to the cycle of its edge.
      for (size_t f = 0; f < count; f++)
      {
        if (!touched[f])
        {
          continue;
        }
        const Index *t = &triangles[3 * f];
        for (int i = 0; i < 3; i++)
        {
          // The first triangle to reach a cut edge makes its midpoint; the others then find an id
          // in place of a link, so an edge gets one point only.
          if (isLink(middle[3 * f + i]))
          {
            const Index a = t[i], b = t[(i + 1) % 3];
            const Index w = static_cast<Index>(points.size() / 3);
            for (int k = 0; k < 3; k++)
            {
              // The sum is computed into a temporary before push_back can move the buffer, so
              // reading points inside the argument is valid.
              points.push_back(0.5 * (points[3 * a + k] + points[3 * b + k]));
            }
            // The parents are stored with the smaller id first, so they do not depend on the
            // direction in which this triangle runs along the edge.
            parents.push_back(std::min(a, b));
            parents.push_back(std::max(a, b));
            for (size_t slot = 3 * f + i; isLink(middle[slot]);)
            {
              // The next slot is read before the link is overwritten. The walk ends when it comes
              // back to the first slot, which holds w by then.
              const size_t next = linked(middle[slot]);
              middle[slot] = w;
              slot = next;
            }
          }
        }
      }
      finer.clear();
      // A touched triangle becomes at most four, which is nine more ids and three more flags than
      // it had.
      MakeRoom(finer, triangles.size() + 9 * queue.size(), 3 * roomTriangles);
      finerSettled.clear();
      MakeRoom(finerSettled, count + 3 * queue.size(), roomTriangles);
      for (size_t f = 0; f < count; f++)
      {
        const Index *t = &triangles[3 * f];
        if (touched[f])
        {
          emit(t, &middle[3 * f]);
          // The parts get 0 and are tested in the next pass.
          finerSettled.resize(finer.size() / 3, 0);
        }
        else
        {
          finer.insert(finer.end(), t, t + 3);
          // An untouched triangle passed the size test, so its 1 is carried over and the test is
          // not repeated.
          finerSettled.push_back(settled[f]);
        }
      }
      triangles.swap(finer);
      settled.swap(finerSettled);
    }
    const Index vertices = static_cast<Index>(points.size() / 3);
    if (static_cast<vtkIdType>(vertices) >= minimumVertices)
    {
      break;
    }
    // Only the coarse parts grow when the area shrinks: aim a little below what a uniform mesh
    // would need.
    maxArea *= std::min(shrink, static_cast<double>(vertices) / minimumVertices);
  }

  // Also reached when the rounds run out with fewer vertices than asked for: true only says that
  // the ids stayed within range.
  return true;
}
}

// Works on flat copies of the points and of the active triangles, runs Bisect on them and builds a
// new surface that the caller owns. Faces with another number of corners are left out, and this
// mesh does not change.
vtkSurface *vtkSurface::BisectLargeTriangles(double maxArea, double maxEdge, vtkIdType minimumVertices,
  vtkIntArray *parent1, vtkIntArray *parent2)
{
  // All points are copied, used or not, so that vertex ids and recorded parents agree with this
  // mesh.
  LargeMemory::Vector<double> points(3 * static_cast<size_t>(this->GetNumberOfPoints()));
  for (vtkIdType v = 0; v < this->GetNumberOfPoints(); v++)
  {
    this->GetPoint(v, &points[3 * v]);
  }
  LargeMemory::Vector<vtkIdType> triangles;
  triangles.reserve(3 * static_cast<size_t>(this->GetNumberOfCells()));
  for (vtkIdType f = 0; f < this->GetNumberOfCells(); f++)
  {
    vtkIdType n;
    vtkIdType *ids;
    if (!this->IsFaceActive(f))
    {
      continue;
    }
    this->GetFaceVertices(f, n, ids);
    if (n == 3)
    {
      triangles.insert(triangles.end(), ids, ids + 3);
    }
  }

  LargeMemory::Vector<vtkIdType> parents;
  // Ids of 32 bits where they fit (half the memory to fill), else of 64: twice the vertices asked for, with two
  // triangles each, must stay far within int.
  LargeMemory::Vector<int> narrow, narrowParents;
  // The same estimate of the final size that Bisect makes for its buffers: twice the larger of the
  // vertices asked for and those present.
  const size_t expected = 2 * static_cast<size_t>(std::max<vtkIdType>(std::max<vtkIdType>(minimumVertices, 0),
    this->GetNumberOfPoints()));
  // For 1,000,000 vertices expected is 2,000,000 and twelve times that is 24,000,000, far below
  // the int limit of 2147483647, so 32-bit ids are tried first.
  const bool small =
    12 * std::max(expected, triangles.size() / 3) < static_cast<size_t>(std::numeric_limits<int>::max());
  bool narrowDone = false;
  if (small)
  {
    // triangles is kept beside this copy until the narrow attempt has succeeded, because Bisect
    // cuts its argument in place.
    narrow.assign(triangles.begin(), triangles.end());
    const size_t firstPoints = points.size();
    narrowDone = Bisect<int>(points, narrow, narrowParents, maxArea, maxEdge, minimumVertices);
    if (!narrowDone)
    {
      // Removes the midpoints of the failed attempt. triangles still holds the original faces, so
      // the 64-bit run starts from the same mesh.
      points.resize(firstPoints);
    }
    else
    {
      // Swapping with an empty vector gives the memory back at once, while clear would keep the
      // capacity.
      LargeMemory::Vector<vtkIdType>().swap(triangles);
    }
  }
  if (!narrowDone)
  {
    LargeMemory::Vector<int>().swap(narrow);
    Bisect<vtkIdType>(points, triangles, parents, maxArea, maxEdge, minimumVertices);
  }

  if (parent1 && parent2)
  {
    const vtkIdType first = this->GetNumberOfPoints();
    // Bisect appends two parents for each midpoint, so half the length is the number of new
    // vertices.
    const size_t added = (narrowDone ? narrowParents.size() : parents.size()) / 2;
    GrowParentArrays(parent1, parent2, first + static_cast<vtkIdType>(added));
    for (size_t i = 0; i < added; i++)
    {
      const vtkIdType a = narrowDone ? narrowParents[2 * i] : parents[2 * i];
      const vtkIdType b = narrowDone ? narrowParents[2 * i + 1] : parents[2 * i + 1];
      // Midpoint i has id first + i, since Bisect appends each point together with its parent
      // pair. With 100 points at the start, the first pair belongs to vertex 100.
      parent1->SetValue(first + static_cast<vtkIdType>(i), static_cast<int>(a));
      parent2->SetValue(first + static_cast<vtkIdType>(i), static_cast<int>(b));
    }
  }
  // The parent lists are no longer needed and are released before the surface is built, which
  // lowers the peak memory.
  LargeMemory::Vector<int>().swap(narrowParents);
  LargeMemory::Vector<vtkIdType>().swap(parents);
  vtkSurface *result = vtkSurface::New();
  if (narrowDone)
  {
    result->CreateFromTriangles(static_cast<vtkIdType>(points.size() / 3), points.data(),
      static_cast<vtkIdType>(narrow.size() / 3), narrow.data());
  }
  else
  {
    result->CreateFromTriangles(static_cast<vtkIdType>(points.size() / 3), points.data(),
      static_cast<vtkIdType>(triangles.size() / 3), triangles.data());
  }
  return result;
}

// The same split as Subdivide, but made on this mesh. Faces that are not triangles stay as they
// are.
void vtkSurface::SubdivideInPlace(vtkIntArray *parent1, vtkIntArray *parent2)
{
  int cleanVertices = this->CleanVertices;
  int cleanEdges = this->CleanEdges;
  this->CleanVertices = 0;
  this->CleanEdges = 1;
  vtkIdType numberOfPoints = this->GetNumberOfPoints();
  vtkIdType numberOfCells = this->GetNumberOfCells();
  // The three counts are fixed before anything is added; they separate the original elements from
  // the new ones in the loops below.
  int numberOfEdges = this->GetNumberOfEdges();
  GrowParentArrays(parent1, parent2, numberOfPoints + numberOfEdges);
  std::vector<vtkIdType> middle(numberOfEdges, -1);
  double p[3], q[3];
  for (vtkIdType e = 0; e < numberOfEdges; e++)
  {
    if (!this->IsEdgeActive(e))
    {
      continue;
    }
    vtkIdType a, b;
    this->GetEdgeVertices(e, a, b);
    this->GetPoint(a, p);
    this->GetPoint(b, q);
    middle[e] = this->AddVertex(0.5 * (p[0] + q[0]), 0.5 * (p[1] + q[1]), 0.5 * (p[2] + q[2]));
    // The arrays were sized for one midpoint per edge; the test keeps an id beyond that from being
    // written outside them.
    if (parent1 && parent2 && middle[e] < parent1->GetNumberOfValues())
    {
      parent1->SetValue(middle[e], static_cast<int>(a));
      parent2->SetValue(middle[e], static_cast<int>(b));
    }
  }
  for (vtkIdType f = 0; f < numberOfCells; f++)
  {
    if (!this->IsFaceActive(f) || this->FaceSize(f) != 3)
    {
      continue;
    }
    vtkIdType a, b, c;
    this->GetFaceVertices(f, a, b, c);
    vtkIdType eab = this->IsEdge(a, b), ebc = this->IsEdge(b, c), eca = this->IsEdge(c, a);
    // An edge numbered from numberOfEdges on was made by a face divided earlier in this loop and
    // has no midpoint; such an id must not index middle.
    if (eab < 0 || ebc < 0 || eca < 0 || eab >= numberOfEdges || ebc >= numberOfEdges ||
      eca >= numberOfEdges)
    {
      continue;
    }
    vtkIdType mab = middle[eab], mbc = middle[ebc], mca = middle[eca];
    // Corners and midpoints are in local variables by now, so the parts can take the place of the
    // deleted face.
    this->DeleteFace(f);
    this->AddFace(a, mab, mca);
    this->AddFace(mab, b, mbc);
    this->AddFace(mbc, c, mca);
    this->AddFace(mab, mbc, mca);
  }
  this->CleanVertices = cleanVertices;
  this->CleanEdges = cleanEdges;
  this->Modified();
}

// Flags a vertex with 1 when one of its edges lies on a border or folds by more than the
// threshold, and with 0 otherwise.
void vtkSurface::ComputeSharpVertices(double threshold)
{
  // Flags already present are kept, so another threshold takes effect only after
  // DeleteSharpVertices.
  if (this->SharpVertices)
  {
    return;
  }
  vtkIdType numberOfCells = this->GetNumberOfCells();
  std::vector<double> normals(3 * numberOfCells);
  double p0[3], p1[3], p2[3], u[3], w[3];
  for (vtkIdType f = 0; f < numberOfCells; f++)
  {
    this->TriangleOf(f, p0, p1, p2);
    vtkMath::Subtract(p1, p0, u);
    vtkMath::Subtract(p2, p0, w);
    vtkMath::Cross(u, w, &normals[3 * f]);
    // Unit length is required: the length of the cross product of two normals is the sine of their
    // angle only then.
    vtkMath::Normalize(&normals[3 * f]);
  }
  this->SharpVertices = vtkIntArray::New();
  this->SharpVertices->SetNumberOfValues(this->GetNumberOfPoints());
  for (vtkIdType v = 0; v < this->GetNumberOfPoints(); v++)
  {
    int sharp = 0;
    vtkIdType n;
    int *edges;
    this->GetVertexNeighbourEdges(v, n, edges);
    for (vtkIdType i = 0; i < n && !sharp; i++)
    {
      vtkIdType f1, f2;
      this->GetEdgeFaces(edges[i], f1, f2);
      // An edge without a second face lies on a border, which settles the vertex without looking
      // at normals.
      if (f2 < 0)
      {
        sharp = 1;
        break;
      }
      if (f1 < 0)
      {
        continue;
      }
      double cross[3];
      vtkMath::Cross(&normals[3 * f1], &normals[3 * f2], cross);
      // The threshold is compared with a sine, not an angle: 0.5 marks edges whose face normals
      // differ by more than 30 and less than 150 degrees.
      if (vtkMath::Norm(cross) > threshold)
      {
        sharp = 1;
      }
    }
    this->SharpVertices->SetValue(v, sharp);
  }
  this->GetPointData()->SetScalars(this->SharpVertices);
}

// Answers 0 for each vertex until ComputeSharpVertices has been called.
int vtkSurface::IsSharpVertex(vtkIdType v)
{
  return this->SharpVertices ? this->SharpVertices->GetValue(v) : 0;
}

void vtkSurface::QuantizeCoordinates(int bits)
{
  this->ComputeBounds();
  double bounds[6];
  this->GetBounds(bounds);
  // The longest side serves for all axes, so the grid cells are cubes and the shape keeps its
  // proportions.
  double extent = std::max(0.0, std::max(bounds[1] - bounds[0],
    std::max(bounds[3] - bounds[2], bounds[5] - bounds[4])));
  double steps = (bits >= 0) ? std::pow(2.0, bits) : 1.0 / std::pow(2.0, -bits);
  ConsoleOut() << endl;
  // With n steps the grid runs from 0 to n - 1, hence the minus 1. Ten bits on an extent of 2 give
  // a factor of 1023 / 2 = 511.5, and the longest axis fills 0 to 1023.
  this->QuantizeCoordinates((steps - 1) / extent, bounds[0], bounds[2], bounds[4]);
}

void vtkSurface::QuantizeCoordinates(double factor, double x0, double y0, double z0)
{
  // The scaling is stored first because the loop reads the origin from the members, and
  // UnQuantizeCoordinates needs the same values later.
  this->SetScalingFactors(factor, x0, y0, z0);
  double p[3];
  for (vtkIdType v = 0; v < this->GetNumberOfPoints(); v++)
  {
    this->GetPoint(v, p);
    for (int k = 0; k < 3; k++)
    {
      // Adding 0.5 before floor rounds to the nearest integer, with halves going up: 2.5 gives 3
      // and -2.5 gives -2.
      p[k] = std::floor((p[k] - this->QuantizationOrigin[k]) * factor + 0.5);
    }
    this->Points->SetPoint(v, p);
  }
  this->Points->Modified();
  this->Modified();
}

// Puts this mesh on the grid of the model, so that equal positions get equal integers in both. The
// scaling stored in this surface is replaced by the model's.
void vtkSurface::QuantizeCoordinatesLike(vtkSurface *model)
{
  double factor, x0, y0, z0;
  model->GetScalingFactors(factor, x0, y0, z0);
  this->QuantizeCoordinates(factor, x0, y0, z0);
}

void vtkSurface::UnQuantizeCoordinates()
{
  double p[3];
  for (vtkIdType v = 0; v < this->GetNumberOfPoints(); v++)
  {
    this->GetPoint(v, p);
    for (int k = 0; k < 3; k++)
    {
      // Inverts the scaling but not the rounding: a coordinate returns to within 0.5 / factor of
      // its old value. The stored factors stay, so a second call would transform the points again.
      p[k] = p[k] / this->QuantizationFactor + this->QuantizationOrigin[k];
    }
    this->Points->SetPoint(v, p);
  }
  this->Points->Modified();
  this->Modified();
}

void vtkSurface::GetScalingFactors(double &factor, double &x0, double &y0, double &z0)
{
  factor = this->QuantizationFactor;
  x0 = this->QuantizationOrigin[0];
  y0 = this->QuantizationOrigin[1];
  z0 = this->QuantizationOrigin[2];
}

// Only stores the numbers that the quantizing methods use; no point moves.
void vtkSurface::SetScalingFactors(double factor, double x0, double y0, double z0)
{
  this->QuantizationFactor = factor;
  this->QuantizationOrigin[0] = x0;
  this->QuantizationOrigin[1] = y0;
  this->QuantizationOrigin[2] = z0;
}

void vtkSurface::SetScalingFactors(vtkSurface *model)
{
  double factor, x0, y0, z0;
  model->GetScalingFactors(factor, x0, y0, z0);
  this->SetScalingFactors(factor, x0, y0, z0);
}

// ---- Reports --------------------------------------------------------------------------------

double vtkSurface::TriangleQuality(const double *p0, const double *p1, const double *p2)
{
  double e1 = Distance(p0, p1), e2 = Distance(p1, p2), e3 = Distance(p0, p2);
  double u[3], w[3], cross[3];
  vtkMath::Subtract(p1, p0, u);
  vtkMath::Subtract(p2, p0, w);
  vtkMath::Cross(u, w, cross);
  double area = 0.5 * vtkMath::Norm(cross);
  // Perimeter times longest edge: like the area it grows with the square of the size, so the
  // quotient depends on the shape alone.
  double denominator = (e1 + e2 + e3) * std::max(e1, std::max(e2, e3));
  // All edges have length 0 here, so the three corners coincide; the quality is set to 0 instead
  // of 0 / 0.
  if (denominator == 0)
  {
    return 0;
  }
  // The constant makes an equilateral triangle score 1: side 1 gives (12 / sqrt 3) (sqrt 3 / 4) /
  // 3 = 1. Sides 3, 4, 5 give 6.93 * 6 / 60, about 0.69, and a flat triangle gives 0.
  return (12.0 / std::sqrt(3.0)) * area / denominator;
}

double vtkSurface::TriangleMinAngle(const double *p0, const double *p1, const double *p2)
{
  // The smallest angle has the largest cosine: one arc cosine for the triangle. A corner whose cosine is
  // not a number or outside [-1, 1] (no angle) does not count; none left gives 180.
  const double *p[3] = { p0, p1, p2 };
  // Starts below each possible cosine, so the final test can tell whether any corner counted.
  double largest = -2;
  for (int i = 0; i < 3; i++)
  {
    double u[3], w[3];
    vtkMath::Subtract(p[(i + 1) % 3], p[i], u);
    vtkMath::Subtract(p[(i + 2) % 3], p[i], w);
    vtkMath::Normalize(u);
    vtkMath::Normalize(w);
    const double cosine = vtkMath::Dot(u, w);
    if (cosine >= -1 && cosine <= 1 && cosine > largest)
    {
      largest = cosine;
    }
  }
  // For sides 3, 4, 5 the cosines are 0, 0.6 and 0.8; the largest gives the smallest angle, about
  // 36.87 degrees.
  return largest >= -1 ? std::min(180.0, std::acos(largest) * 180.0 / vtkMath::Pi()) : 180;
}

void vtkSurface::ComputeTrianglesStatistics(double &angleMin, double &averageMinAngle,
  double &qualityMin, double &qualityAverage, double &percent30)
{
  // Both starting values lie at or above what a triangle can reach, so the first active face
  // replaces them through min.
  angleMin = 180;
  qualityMin = 10;
  double angleSum = 0, qualitySum = 0;
  long long below30 = 0, count = 0;
  double p0[3], p1[3], p2[3];
  for (vtkIdType f = 0; f < this->GetNumberOfCells(); f++)
  {
    if (!this->IsFaceActive(f))
    {
      continue;
    }
    this->TriangleOf(f, p0, p1, p2);
    double angle = TriangleMinAngle(p0, p1, p2);
    // A value that is not a number fails both comparisons, so the negated test turns it into 0
    // before it can spoil the sum.
    if (!(angle >= -180 && angle <= 180))
    {
      angle = 0;
    }
    double quality = TriangleQuality(p0, p1, p2);
    angleMin = std::min(angleMin, angle);
    qualityMin = std::min(qualityMin, quality);
    angleSum += angle;
    qualitySum += quality;
    below30 += angle < 30;
    count++;
  }
  averageMinAngle = angleSum / count;
  qualityAverage = qualitySum / count;
  percent30 = 100.0 * below30 / (3.0 * count);
}

void vtkSurface::GetMeshProperties(std::stringstream &report)
{
  const std::string stars(77, '*');
  report << stars << endl;
  report << "Mesh with " << this->GetNumberOfCells() << " polygons, " << this->GetNumberOfPoints()
         << " points, " << this->GetNumberOfEdges() << " edges" << endl;
  // The bounds are computed afresh before they are printed, in case points have moved.
  this->ComputeBounds();
  double b[6];
  this->GetBounds(b);
  report << "Bounding Box: [" << b[0] << ", " << b[2] << ", " << b[4] << "]" << endl;
  report << "              [" << b[1] << ", " << b[3] << ", " << b[5] << "] " << endl;

  long long triangles = 0, quads = 0, others = 0, inactiveFaces = 0;
  for (vtkIdType f = 0; f < this->GetNumberOfCells(); f++)
  {
    if (!this->IsFaceActive(f))
    {
      inactiveFaces++;
      continue;
    }
    vtkIdType n = this->FaceSize(f);
    (n == 3 ? triangles : (n == 4 ? quads : others))++;
  }
  if (quads == 0 && others == 0)
  {
    report << "The mesh is made of " << triangles << " triangles" << endl;
  }
  else
  {
    report << "The mesh is made of " << triangles << " triangles, " << quads << " quads and "
           << others << " other polygons" << endl;
  }
  if (inactiveFaces)
  {
    report << inactiveFaces << " cells are not used (not active)" << endl;
  }

  long long nonManifold = 0, boundary = 0, inactiveEdges = 0;
  for (vtkIdType e = 0; e < this->GetNumberOfEdges(); e++)
  {
    if (!this->IsEdgeActive(e))
    {
      inactiveEdges++;
      continue;
    }
    nonManifold += !this->IsEdgeManifold(e);
    // An edge whose second face slot is empty counts as a boundary edge.
    boundary += this->EdgesFace2->GetValue(e) < 0;
  }
  report << nonManifold << " non-manifold edges and " << boundary << " boundary edges" << endl;
  if (inactiveEdges)
  {
    report << inactiveEdges << " edges cells are not used (not active)" << endl;
  }
  report << "The mesh has " << this->GetConnectedComponents()->GetNumberOfItems()
         << " connected components" << endl;
  // The lists were needed for their number only. This also drops a collection that was cached
  // before the report, so pointers obtained earlier from GetConnectedComponents should not be used
  // after it.
  this->DeleteConnectedComponents();
  report << "Valences entropy: " << this->GetValenceEntropy() << endl;

  // Counted as doubles so that the percentage further down is not an integer division.
  double disconnected = 0, connected = 0, irregular = 0;
  for (vtkIdType v = 0; v < this->GetNumberOfPoints(); v++)
  {
    int valence = this->GetValence(v);
    if (valence == 0)
    {
      disconnected++;
    }
    else
    {
      connected++;
      // Six is the valence of a vertex inside a uniform triangle grid, so any other value counts
      // as irregular.
      irregular += valence != 6;
    }
  }
  report << disconnected << " disconnected vertices, " << connected << " connected vertices"
         << endl;
  report << 100.0 * irregular / connected << " percent of irregular vertices" << endl;
  // The statistics read three corners per face, so they are reported only for a mesh without quads
  // or larger polygons.
  if (quads == 0 && others == 0)
  {
    double angleMin, averageMinAngle, qualityMin, qualityAverage, percent30;
    this->ComputeTrianglesStatistics(
      angleMin, averageMinAngle, qualityMin, qualityAverage, percent30);
    report << "Mesh geometry quality:" << endl;
    report << "  AngleMin=" << angleMin << endl;
    report << "  AverageMinAngle=" << averageMinAngle << endl;
    report << "  Qmin=" << qualityMin << endl;
    report << "  Qav=" << qualityAverage << endl;
    report << "  P30=" << percent30 << endl;
  }
  report << stars << endl;
}

void vtkSurface::DisplayMeshProperties()
{
  std::stringstream report;
  this->GetMeshProperties(report);
  ConsoleOut() << report.str();
  }

void vtkSurface::ComputeQualityHistogram(const char *fileName)
{
  std::vector<long long> bins(100, 0);
  double p0[3], p1[3], p2[3];
  for (vtkIdType f = 0; f < this->GetNumberOfCells(); f++)
  {
    this->TriangleOf(f, p0, p1, p2);
    // Quality 1 (equilateral) belongs to the last bin.
    int bin = static_cast<int>(std::floor(TriangleQuality(p0, p1, p2) * 100));
    // A bin is 0.01 wide: a quality of 0.693 falls into bin 69. The clamp also holds a value that
    // rounding puts just above 1.
    bins[std::min(99, std::max(0, bin))]++;
  }
  std::ofstream file(fileName ? fileName : "", std::ios::trunc);
  if (!file)
  {
    ConsoleErr() << "Cannot write the file " << (fileName ? fileName : "(none)") << endl;
    return;
  }
  for (long long count : bins)
  {
    // Line k, counted from 0, holds the number of faces in bin k.
    file << count << "\n";
  }
}

void vtkSurface::WriteMeshStatisticsFile(
  const char *areaFile, const char *qualityFile, const char *angleFile, const char *valenceFile)
{
  std::ofstream areas(areaFile ? areaFile : "", std::ios::trunc);
  std::ofstream qualities(qualityFile ? qualityFile : "", std::ios::trunc);
  std::ofstream angles(angleFile ? angleFile : "", std::ios::trunc);
  std::ofstream valences(valenceFile ? valenceFile : "", std::ios::trunc);
  // All four files are opened before anything is written, so one failure stops the export before
  // its first value. Those that did open have been emptied by then.
  if (!areas || !qualities || !angles || !valences)
  {
    ConsoleErr() << "Cannot write the mesh statistics files" << endl;
    return;
  }
  double p0[3], p1[3], p2[3];
  for (vtkIdType f = 0; f < this->GetNumberOfCells(); f++)
  {
    // Each face adds one line to three files, so the same line number in the area, quality and
    // angle files refers to the same face id.
    this->TriangleOf(f, p0, p1, p2);
    areas << vtkTriangle::TriangleArea(p0, p1, p2) << "\n";
    qualities << TriangleQuality(p0, p1, p2) << "\n";
    angles << TriangleMinAngle(p0, p1, p2) << "\n";
  }
  for (vtkIdType v = 0; v < this->GetNumberOfPoints(); v++)
  {
    // This file has one line per vertex id instead, and so its length differs from that of the
    // others.
    valences << this->GetValence(v) << "\n";
  }
}

void vtkSurface::PrintVerticesCoordinates()
{
  ConsoleOut() << "VerticesCoordinates:" << endl;
  double p[3];
  for (vtkIdType v = 0; v < this->GetNumberOfPoints(); v++)
  {
    this->GetPoint(v, p);
    ConsoleOut() << p[0] << " " << p[1] << " " << p[2] << endl;
  }
}

void vtkSurface::PrintConnectivity()
{
  ConsoleOut() << "Mesh faces (v1 v2 v3)" << endl;
  for (vtkIdType f = 0; f < this->GetNumberOfCells(); f++)
  {
    vtkIdType a, b, c;
    this->GetFaceVertices(f, a, b, c);
    // The ids are printed as stored, counted from 0.
    ConsoleOut() << a << " " << b << " " << c << endl;
  }
}

void vtkSurface::SaveConnectivity(const char *fileName)
{
  std::ofstream file(fileName ? fileName : "", std::ios::trunc);
  if (!file)
  {
    ConsoleErr() << "Cannot write the file " << (fileName ? fileName : "(none)") << endl;
    return;
  }
  for (vtkIdType f = 0; f < this->GetNumberOfCells(); f++)
  {
    vtkIdType a, b, c;
    this->GetFaceVertices(f, a, b, c);
    // Plain triples without a header or a count, also counted from 0, so they cannot be mixed with
    // the ids of the SMF files, which start at 1.
    file << a << " " << b << " " << c << "\n";
  }
}

void vtkSurface::PrintSelf(ostream &os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);
  os << indent << "Quantization factor: " << this->QuantizationFactor << "\n";
}
