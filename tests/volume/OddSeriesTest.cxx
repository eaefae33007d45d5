// Series a scanner writes in a legal but unusual form: each is read as what it holds, or refused with its cause.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <gdcmFileExplicitFilter.h>
#include <gdcmReader.h>
#include <gdcmWriter.h>

#include "DicomSeriesWriter.h"
#include "SliceCheck.h"
#include "TempFolder.h"
#include "VolumeItk.h"
#include "VolumeSteps.h"

namespace
{
// A block of 1000 HU in air of -1000 HU, 16 x 16 x 5 voxels of 0.5 mm, files 0000.dcm to 0004.dcm.
void WriteBlockSeries(const std::string &folder)
{
  PhantomGrid grid;
  grid.columns = grid.rows = 16;
  grid.slices = 5;
  grid.voxelSize = 0.5;
  std::vector<std::int16_t> voxels(16 * 16 * 5, -1000);
  for (int k = 1; k < 4; ++k)
    for (int j = 4; j < 12; ++j)
      for (int i = 4; i < 10; ++i)
        voxels[(k * 16 + j) * 16 + i] = 1000;
  ASSERT_TRUE(WriteCtSeries(folder, voxels, grid, 0, 1));
}

// Rewrites a slice file after `change` has edited its header; `syntax` the transfer syntax it is written in.
void Rewrite(const std::string &path, const std::function<void(gdcm::DataSet &)> &change,
             gdcm::TransferSyntax::TSType syntax = gdcm::TransferSyntax::ImplicitVRLittleEndian)
{
  gdcm::Reader reader;
  reader.SetFileName(path.c_str());
  ASSERT_TRUE(reader.Read()) << path;
  change(reader.GetFile().GetDataSet());
  if (syntax != gdcm::TransferSyntax::ImplicitVRLittleEndian)
  {
    gdcm::FileExplicitFilter explicitVr;
    explicitVr.SetFile(reader.GetFile());
    ASSERT_TRUE(explicitVr.Change());
  }
  reader.GetFile().GetHeader().SetDataSetTransferSyntax(syntax);
  gdcm::Writer writer;
  writer.SetFile(reader.GetFile());
  writer.SetFileName(path.c_str());
  ASSERT_TRUE(writer.Write()) << path;
}

void SetText(gdcm::DataSet &header, std::uint16_t group, std::uint16_t element, std::string text)
{
  gdcm::DataElement value(gdcm::Tag(group, element));
  if (text.size() % 2)
    text.push_back(' ');
  value.SetByteValue(text.data(), static_cast<std::uint32_t>(text.size()));
  header.Replace(value);
}

void SetShort(gdcm::DataSet &header, std::uint16_t group, std::uint16_t element, std::uint16_t number)
{
  gdcm::DataElement value(gdcm::Tag(group, element));
  value.SetByteValue(reinterpret_cast<const char *>(&number), 2);
  header.Replace(value);
}

struct Read
{
  IntensityRange range;
  std::string error;
  std::vector<int> voxels;
};

Read ReadFolder(const std::string &folder)
{
  Read read;
  VolumeContext context;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  read.range = ReadDicomSeries(context, folder, &read.error);
  ::testing::internal::GetCapturedStderr();
  ::testing::internal::GetCapturedStdout();
  if (context.itk->volume && read.error.empty())
    read.voxels.assign(context.itk->volume->GetBufferPointer(),
                       context.itk->volume->GetBufferPointer() +
                         context.itk->volume->GetBufferedRegion().GetNumberOfPixels());
  return read;
}
} // namespace

TEST(ReadDicomSeries, ASliceWithoutPositionAmongPlacedOnesStopsTheReadingAndIsNamed)
{
  // One slice of five records no position: stacked by name the series would stand mirrored if the scanner
  // numbered from the top, so the reading stops and names the slice. Without any position the series is stacked
  // by name as before.
  TempFolder folder("one-without-position");
  WriteBlockSeries(folder.Path());
  Rewrite(folder / "0003.dcm", [](gdcm::DataSet &header) { header.Remove(gdcm::Tag(0x0020, 0x0032)); });
  const Read one = ReadFolder(folder.Path());
  EXPECT_NE(one.error.find("0003.dcm"), std::string::npos) << one.error;
  EXPECT_NE(one.error.find("cannot be placed"), std::string::npos) << one.error;
  EXPECT_TRUE(one.voxels.empty());

  for (const char *name : {"0000.dcm", "0001.dcm", "0002.dcm", "0004.dcm"})
    Rewrite(folder / name, [](gdcm::DataSet &header) { header.Remove(gdcm::Tag(0x0020, 0x0032)); });
  const Read none = ReadFolder(folder.Path());
  EXPECT_TRUE(none.error.empty()) << none.error;
  EXPECT_EQ(none.voxels.size(), 16u * 16u * 5u);
}

TEST(ReadDicomSeries, Monochrome1SlicesAreReadAsTheirValuesOrRefused)
{
  // MONOCHROME1 only says how to show the values: read, they are the same volume as the MONOCHROME2 series.
  TempFolder plain("monochrome2");
  WriteBlockSeries(plain.Path());
  const Read reference = ReadFolder(plain.Path());
  ASSERT_TRUE(reference.error.empty()) << reference.error;
  ASSERT_EQ(reference.range.maximum, 1000);

  TempFolder inverted("monochrome1");
  WriteBlockSeries(inverted.Path());
  for (int k = 0; k < 5; ++k)
    Rewrite(inverted / ("000" + std::to_string(k) + ".dcm"),
            [](gdcm::DataSet &header) { SetText(header, 0x0028, 0x0004, "MONOCHROME1"); });
  const Read read = ReadFolder(inverted.Path());
  EXPECT_TRUE(read.error.empty()) << read.error;
  EXPECT_EQ(read.range.maximum, 1000);
  EXPECT_EQ(read.range.minimum, -1000);
  EXPECT_TRUE(read.voxels == reference.voxels);

  // In a form only the image reader takes (12 of 16 bits stored), it would turn the values upside down: refused.
  for (int k = 0; k < 5; ++k)
    Rewrite(inverted / ("000" + std::to_string(k) + ".dcm"), [](gdcm::DataSet &header) {
      SetShort(header, 0x0028, 0x0101, 12);
      SetShort(header, 0x0028, 0x0102, 11);
    });
  const Read refused = ReadFolder(inverted.Path());
  EXPECT_NE(refused.error.find("MONOCHROME1 slices are not supported"), std::string::npos) << refused.error;
  EXPECT_NE(refused.error.find("0000.dcm"), std::string::npos) << refused.error;
}

TEST(SliceCheck, DeflatedSlicesAreRefusedWithHowToConvertThem)
{
  TempFolder folder("deflated");
  WriteBlockSeries(folder.Path());
  Rewrite(folder / "0002.dcm", [](gdcm::DataSet &) {}, gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian);
  const Read read = ReadFolder(folder.Path());
  EXPECT_NE(read.error.find("0002.dcm is deflate-compressed"), std::string::npos) << read.error;
  EXPECT_NE(read.error.find("gdcmconv --raw"), std::string::npos) << read.error;
}
