// The slice check in front of the series reader: damaged, inconsistent and incomplete series written by the scan
// generator and then damaged the way a bad disk, a bad copy or a foreign scanner damages them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "DicomSeriesWriter.h"
#include "SliceCheck.h"
#include "TempFolder.h"
#include "VolumeItk.h"
#include "VolumeSteps.h"

namespace
{
using Bytes = std::vector<unsigned char>;

Bytes ReadFile(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const Bytes &bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The scan generator writes implicit VR little endian: tag, 4-byte length, value.
size_t FindTag(const Bytes &bytes, std::uint16_t group, std::uint16_t element)
{
  const unsigned char tag[4] = {static_cast<unsigned char>(group & 0xff), static_cast<unsigned char>(group >> 8),
                                static_cast<unsigned char>(element & 0xff),
                                static_cast<unsigned char>(element >> 8)};
  for (size_t i = 132; i + 8 <= bytes.size(); ++i)
    if (std::memcmp(&bytes[i], tag, 4) == 0)
      return i;
  ADD_FAILURE() << "tag not found";
  return 0;
}

void SetUnsignedShort(Bytes &bytes, std::uint16_t group, std::uint16_t element, std::uint16_t value)
{
  const size_t at = FindTag(bytes, group, element) + 8;
  bytes[at] = value & 0xff;
  bytes[at + 1] = value >> 8;
}

// Offset of the pixel data element's 4-byte length.
size_t PixelDataLengthOffset(const Bytes &bytes)
{
  return FindTag(bytes, 0x7fe0, 0x0010) + 4;
}

// Turns a 16-bit slice into a consistent 8-bit one: header, pixel data length and file length agree.
void MakeEightBit(Bytes &bytes)
{
  SetUnsignedShort(bytes, 0x0028, 0x0100, 8);
  SetUnsignedShort(bytes, 0x0028, 0x0101, 8);
  SetUnsignedShort(bytes, 0x0028, 0x0102, 7);
  const size_t at = PixelDataLengthOffset(bytes);
  std::uint32_t length;
  std::memcpy(&length, &bytes[at], 4);
  length /= 2;
  std::memcpy(&bytes[at], &length, 4);
  bytes.resize(at + 4 + length);
}

// Four 16 x 12 slices 0000.dcm ... 0003.dcm, 0.5 mm apart.
void WriteSeries(const std::string &folder, int slices = 4)
{
  PhantomGrid grid;
  grid.columns = 16;
  grid.rows = 12;
  grid.slices = slices;
  grid.voxelSize = 0.5;
  std::vector<std::int16_t> voxels(static_cast<size_t>(16 * 12 * slices));
  for (size_t i = 0; i < voxels.size(); ++i)
    voxels[i] = (i % 7) < 3 ? -1000 : 1500;
  ASSERT_TRUE(WriteCtSeries(folder, voxels, grid, 0, 1));
}

struct Damage
{
  const char *name;
  std::function<void(Bytes &)> change; // applied to 0001.dcm
  const char *cause;                   // expected in the error, after the file name
};

const Damage damages[] = {
  {"header cut short", [](Bytes &b) { b.resize(200); }, "slice 0001.dcm is cut short inside its header"},
  {"header cut short early", [](Bytes &b) { b.resize(140); }, "slice 0001.dcm is cut short inside its header"},
  {"32 bits allocated", [](Bytes &b) { SetUnsignedShort(b, 0x0028, 0x0100, 32); }, "slice 0001.dcm has 32 bits"},
  {"pixel data cut short", [](Bytes &b) { b.resize(b.size() - 100); },
   "slice 0001.dcm is cut short inside its pixel data"},
  {"8 bits and 3 samples",
   [](Bytes &b) {
     SetUnsignedShort(b, 0x0028, 0x0100, 8);
     SetUnsignedShort(b, 0x0028, 0x0002, 3);
   },
   "slice 0001.dcm has 3 samples per pixel"},
  {"8 bits announced over 16-bit pixel data", [](Bytes &b) { SetUnsignedShort(b, 0x0028, 0x0100, 8); },
   "slice 0001.dcm holds 384 bytes of pixel data, but its header announces"},
  {"65535 x 65535 pixels",
   [](Bytes &b) {
     SetUnsignedShort(b, 0x0028, 0x0010, 65535);
     SetUnsignedShort(b, 0x0028, 0x0011, 65535);
   },
   "slice 0001.dcm holds 384 bytes of pixel data, but its header announces 65535 x 65535"},
  {"an 8-bit slice among 16-bit ones", MakeEightBit, "slice 0001.dcm has 16 x 12 pixels of 8 bits"},
  {"no pixel data", [](Bytes &b) { b.resize(PixelDataLengthOffset(b) - 4); }, "slice 0001.dcm has no pixel data"},
  {"zero bytes", [](Bytes &b) { b.clear(); }, "slice 0001.dcm is empty"},
  {"not DICOM", [](Bytes &b) { b.assign(300, 'x'); }, "slice 0001.dcm is not a DICOM file"},
};

// Reads the folder in a child process, so that a reader that ends the process ends only the child. The child
// prints the error and exits with 0 when the series was refused with a cause, 1 when it was read.
void ReadInChild(const std::string &folder)
{
  VolumeContext context;
  std::string error;
  ReadDicomSeries(context, folder, &error);
  std::fprintf(stderr, "error: %s\n", error.c_str());
  std::fflush(stderr);
  std::_Exit(error.empty() ? 1 : 0);
}
} // namespace

TEST(SliceCheck, DamagedSlicesAreRefusedByNameBeforeTheReaderSeesThem)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Damage &damage : damages)
  {
    SCOPED_TRACE(damage.name);
    TempFolder folder("slice-damage");
    WriteSeries(folder.Path());
    Bytes bytes = ReadFile(folder / "0001.dcm");
    damage.change(bytes);
    WriteFile(folder / "0001.dcm", bytes);
    EXPECT_EXIT(ReadInChild(folder.Path()), ::testing::ExitedWithCode(0), damage.cause);
  }
}

TEST(SliceCheck, AMissingSliceInTheMiddleIsRefusedNotClosedUp)
{
  TempFolder folder("slice-gap");
  WriteSeries(folder.Path(), 5);
  std::filesystem::remove(folder / "0002.dcm");
  VolumeContext context;
  std::string error;
  ::testing::internal::CaptureStderr();
  ReadDicomSeries(context, folder.Path(), &error);
  ::testing::internal::GetCapturedStderr();
  EXPECT_NE(error.find("slices are missing between 0001.dcm and 0003.dcm"), std::string::npos) << error;
  EXPECT_FALSE(context.itk->seriesReader);

  // The same slice twice (a copy under another number) is refused as well.
  TempFolder twice("slice-twice");
  WriteSeries(twice.Path(), 3);
  std::filesystem::copy_file(twice / "0001.dcm", twice / "0005.dcm");
  EXPECT_FALSE(CheckSliceSeries({twice / "0000.dcm", twice / "0001.dcm", twice / "0002.dcm", twice / "0005.dcm"},
                                &error));
  EXPECT_NE(error.find("duplicated"), std::string::npos) << error;
}

TEST(SliceCheck, WholeSeriesFromTheScanGeneratorPass)
{
  TempFolder folder("slice-good");
  WriteSeries(folder.Path(), 6);
  std::vector<std::string> files;
  for (int i = 5; i >= 0; --i)
    files.push_back(folder / ("000" + std::to_string(i) + ".dcm"));
  std::string error;
  EXPECT_TRUE(CheckSliceSeries(files, &error)) << error;
  SliceHeader header;
  ASSERT_TRUE(CheckSliceFile(files[0], header, &error)) << error;
  EXPECT_EQ(header.rows, 12);
  EXPECT_EQ(header.columns, 16);
  EXPECT_EQ(header.bitsAllocated, 16);
  EXPECT_EQ(header.samplesPerPixel, 1);
  EXPECT_TRUE(header.hasPosition);
  EXPECT_DOUBLE_EQ(header.position[2], 2.5);
}

namespace
{
// A data set built element by element, for the encodings the scan generator does not write.
struct DataSet
{
  Bytes bytes;
  bool explicitVR = true;
  void Tag(std::uint16_t group, std::uint16_t element)
  {
    for (std::uint16_t v : {group, element})
    {
      bytes.push_back(v & 0xff);
      bytes.push_back(v >> 8);
    }
  }
  void Long(std::uint32_t v)
  {
    for (int i = 0; i < 4; ++i)
      bytes.push_back((v >> (8 * i)) & 0xff);
  }
  void Short(std::uint16_t group, std::uint16_t element, std::uint16_t value)
  {
    Tag(group, element);
    if (explicitVR)
      bytes.insert(bytes.end(), {'U', 'S', 2, 0});
    else
      Long(2);
    bytes.push_back(value & 0xff);
    bytes.push_back(value >> 8);
  }
  // A sequence of undefined length holding one item of undefined length with one text element.
  void Sequence()
  {
    Tag(0x0008, 0x1140);
    if (explicitVR)
      bytes.insert(bytes.end(), {'S', 'Q', 0, 0});
    Long(0xFFFFFFFFu);
    Tag(0xFFFE, 0xE000);
    Long(0xFFFFFFFFu);
    Tag(0x0008, 0x1150);
    if (explicitVR)
      bytes.insert(bytes.end(), {'U', 'I', 4, 0});
    else
      Long(4);
    bytes.insert(bytes.end(), {'1', '.', '2', 0});
    Tag(0xFFFE, 0xE00D);
    Long(0);
    Tag(0xFFFE, 0xE0DD);
    Long(0);
  }
  void Pixels(std::uint32_t length, std::uint32_t present)
  {
    Tag(0x7FE0, 0x0010);
    if (explicitVR)
      bytes.insert(bytes.end(), {'O', 'W', 0, 0});
    Long(length);
    bytes.resize(bytes.size() + present, 0);
  }
};

DataSet Slice(bool explicitVR, std::uint16_t rows, std::uint16_t columns, std::uint32_t pixelBytes)
{
  DataSet d;
  d.explicitVR = explicitVR;
  d.Sequence();
  d.Short(0x0028, 0x0002, 1);
  d.Short(0x0028, 0x0010, rows);
  d.Short(0x0028, 0x0011, columns);
  d.Short(0x0028, 0x0100, 16);
  d.Pixels(pixelBytes, pixelBytes);
  return d;
}
} // namespace

TEST(SliceCheck, ParsesBothEncodingsAndSkipsSequencesOfUndefinedLength)
{
  for (bool explicitVR : {true, false})
  {
    SCOPED_TRACE(explicitVR ? "explicit VR" : "implicit VR");
    const DataSet d = Slice(explicitVR, 3, 4, 24);
    SliceHeader header;
    std::string error;
    ASSERT_TRUE(ParseSliceHeader(d.bytes.data(), d.bytes.size(), d.bytes.size(), header, &error)) << error;
    EXPECT_EQ(header.rows, 3);
    EXPECT_EQ(header.columns, 4);
    EXPECT_EQ(header.pixelDataLength, 24u);

    // Every cut of the bytes is refused with a cause, never read past.
    for (size_t cut = 0; cut < d.bytes.size(); ++cut)
    {
      Bytes part(d.bytes.begin(), d.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      error.clear();
      EXPECT_FALSE(ParseSliceHeader(part.data(), part.size(), part.size(), header, &error)) << cut;
      EXPECT_FALSE(error.empty()) << cut;
    }
  }
}
