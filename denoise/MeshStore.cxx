#include "MeshStore.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace
{
// The mesh library's STL reader loops for ever on a path that opens but cannot be read (a directory), so only a
// readable regular file is handed to it.
bool IsReadableRegularFile(const std::string &path)
{
  struct stat status;
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
  {
    return false;
  }
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (!file)
  {
    return false;
  }
  std::fclose(file);
  return true;
}

// An STL file the reader can be given: ASCII (begins with "solid"), or binary with at least the triangles its
// count states, and in either form only finite coordinates. Returns the cause when not; a binary file cut short
// would otherwise be read in part.
std::string StlFileProblem(const std::string &path)
{
  std::ifstream file(path, std::ios::binary);
  file.seekg(0, std::ios::end);
  const long long size = static_cast<long long>(file.tellg());
  file.seekg(0);
  char header[84] = {0};
  file.read(header, 84);
  const std::string start(header, static_cast<size_t>(std::max(0LL, std::min(size, 84LL))));
  const size_t text = start.find_first_not_of(" \t\r\n");
  const bool ascii = text != std::string::npos && start.compare(text, 5, "solid") == 0;
  if (size < 84)
  {
    return ascii ? std::string() : "it is too short for an STL file (" + std::to_string(size) + " bytes)";
  }
  std::uint32_t count = 0;
  std::memcpy(&count, header + 80, 4);
  const long long needed = 84 + 50 * static_cast<long long>(count);
  if (size >= needed)
  {
    // The mesh library merges equal points, and a NaN compares equal to any point: it would vanish into another
    // vertex unseen, so the coordinates are looked at here.
    char record[50];
    for (std::uint32_t t = 0; t < count && file.read(record, 50); ++t)
    {
      float values[12];
      std::memcpy(values, record, sizeof values);
      for (int k = 3; k < 12; ++k)
      {
        if (!std::isfinite(values[k]))
        {
          return "a point has a coordinate that is not a finite number";
        }
      }
    }
    return std::string();
  }
  if (ascii)
  {
    file.clear();
    file.seekg(0);
    std::string word;
    while (file >> word)
    {
      if (word != "vertex")
      {
        continue;
      }
      for (int k = 0; k < 3 && file >> word; ++k)
      {
        double value = 0.0;
        const char *first = word.c_str(), *last = first + word.size();
        if (first != last && (*first == '+'))
        {
          ++first;
        }
        const auto result = std::from_chars(first, last, value);
        if (result.ec == std::errc() && !std::isfinite(value))
        {
          return "a point has a coordinate that is not a finite number";
        }
      }
    }
    return std::string();
  }
  return "it states " + std::to_string(count) + " triangles, but its " + std::to_string(size) + " bytes hold only " +
    std::to_string((size - 84) / 50);
}

bool IsStlPath(const std::string &path)
{
  if (path.size() < 4)
  {
    return false;
  }
  std::string extension = path.substr(path.size() - 4);
  for (char &c : extension)
  {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return extension == ".stl";
}
} // namespace

bool HasOnlyFinitePoints(const DenoiseMesh &mesh)
{
  for (const auto vertex : mesh.vertices())
  {
    const DenoiseMesh::Point &p = mesh.point(vertex);
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
    {
      return false;
    }
  }
  return true;
}

DenoiseMesh &MeshStore::Mesh(int slot)
{
  return const_cast<DenoiseMesh &>(static_cast<const MeshStore *>(this)->Mesh(slot));
}

const DenoiseMesh &MeshStore::Mesh(int slot) const
{
  if (this->Pending[slot])
  {
    this->Meshes[slot] = this->Read;
    this->Pending[slot] = false;
  }
  return this->Meshes[slot];
}

void MeshStore::SetMesh(int slot, const DenoiseMesh &mesh)
{
  this->Pending[slot] = false;
  this->Meshes[slot] = mesh;
}

bool MeshStore::ReadMesh(const std::string &path, std::string *cause)
{
  for (int slot = 0; slot < NumberOfSlots; ++slot)
  {
    this->Meshes[slot].clear();
    this->Pending[slot] = false;
  }
  this->Read.clear();
  OpenMesh::IO::Options options;
  std::string failure;
  if (!IsReadableRegularFile(path))
  {
    failure = "it is not a readable file";
  }
  else if (IsStlPath(path))
  {
    failure = StlFileProblem(path);
  }
  if (failure.empty() && !OpenMesh::IO::read_mesh(this->Meshes[3], path, options))
  {
    failure = "it cannot be read as a mesh";
  }
  else if (failure.empty() && !HasOnlyFinitePoints(this->Meshes[3]))
  {
    failure = "a point has a coordinate that is not a finite number";
  }
  if (!failure.empty())
  {
    this->Meshes[3].clear();
    if (cause)
    {
      *cause = failure;
    }
    return false;
  }
  this->Read = this->Meshes[3];
  for (int slot = 0; slot < 3; ++slot)
  {
    this->Pending[slot] = true;
  }
  return true;
}
