// Multi-frame files that are not Enhanced CT: the voxel spacing is the one their headers record, or the file is
// refused with the reason, never read with the image reader's 1 mm.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gdcmItem.h>
#include <gdcmSequenceOfItems.h>
#include <gdcmWriter.h>

#include "TempFolder.h"
#include "VolumeItk.h"
#include "VolumeSteps.h"

namespace
{
void Put(gdcm::DataSet &header, std::uint16_t group, std::uint16_t element, gdcm::VR vr, std::string text)
{
  if (text.size() % 2)
    text.push_back(vr == gdcm::VR::UI ? '\0' : ' ');
  gdcm::DataElement value(gdcm::Tag(group, element));
  value.SetVR(vr);
  value.SetByteValue(text.data(), static_cast<std::uint32_t>(text.size()));
  header.Replace(value);
}

void PutShort(gdcm::DataSet &header, std::uint16_t group, std::uint16_t element, std::uint16_t number)
{
  gdcm::DataElement value(gdcm::Tag(group, element));
  value.SetVR(gdcm::VR::US);
  value.SetByteValue(reinterpret_cast<const char *>(&number), 2);
  header.Replace(value);
}

// A sequence element whose items hold the given data sets.
void PutSequence(gdcm::DataSet &header, std::uint16_t group, std::uint16_t element,
                 const std::vector<gdcm::DataSet> &items)
{
  gdcm::SmartPointer<gdcm::SequenceOfItems> sequence = new gdcm::SequenceOfItems;
  sequence->SetLengthToUndefined();
  for (const gdcm::DataSet &set : items)
  {
    gdcm::Item item;
    item.SetVLToUndefined();
    item.SetNestedDataSet(set);
    sequence->AddItem(item);
  }
  gdcm::DataElement value(gdcm::Tag(group, element));
  value.SetVR(gdcm::VR::SQ);
  value.SetValue(*sequence);
  value.SetVLToUndefined();
  header.Replace(value);
}

gdcm::DataSet Macro(std::uint16_t group, std::uint16_t element, gdcm::DataSet inner)
{
  gdcm::DataSet outer;
  PutSequence(outer, group, element, {inner});
  return outer;
}

constexpr int kSize = 12, kFrames = 6;

struct MultiFrame
{
  const char *name;
  const char *sopClass;
  const char *pixelSpacing;      // top-level Pixel Spacing, "" for none
  const char *spacingBetween;    // top-level Spacing Between Slices, "" for none
  const char *sharedMeasures[2]; // shared Pixel Measures: Pixel Spacing, Spacing Between Slices ("" for none)
  double framePositionStep;      // per-frame Plane Positions this far apart along z, 0 for none
  const char *orientation;       // shared Plane Orientation, "" for none
  double expected[3];            // the voxel spacing read, or 0 when the file is refused
  const char *refusal;           // a part of the reason when refused
};

// A multi-frame file of kFrames frames of kSize x kSize 16-bit voxels (a block of 1000 in air of -1000) with the
// header of the case.
void WriteMultiFrame(const std::string &path, const MultiFrame &c)
{
  gdcm::Writer writer;
  gdcm::File &file = writer.GetFile();
  file.GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
  gdcm::DataSet &header = file.GetDataSet();
  Put(header, 0x0008, 0x0016, gdcm::VR::UI, c.sopClass);
  Put(header, 0x0008, 0x0018, gdcm::VR::UI, "1.2.826.0.1.3680043.10.1047.9.1");
  Put(header, 0x0008, 0x0060, gdcm::VR::CS, "CT");
  Put(header, 0x0020, 0x000d, gdcm::VR::UI, "1.2.826.0.1.3680043.10.1047.9.2");
  Put(header, 0x0020, 0x000e, gdcm::VR::UI, "1.2.826.0.1.3680043.10.1047.9.3");
  Put(header, 0x0028, 0x0004, gdcm::VR::CS, "MONOCHROME2");
  Put(header, 0x0028, 0x0008, gdcm::VR::IS, std::to_string(kFrames));
  PutShort(header, 0x0028, 0x0002, 1);
  PutShort(header, 0x0028, 0x0010, kSize);
  PutShort(header, 0x0028, 0x0011, kSize);
  PutShort(header, 0x0028, 0x0100, 16);
  PutShort(header, 0x0028, 0x0101, 16);
  PutShort(header, 0x0028, 0x0102, 15);
  PutShort(header, 0x0028, 0x0103, 1);
  if (*c.pixelSpacing)
    Put(header, 0x0028, 0x0030, gdcm::VR::DS, c.pixelSpacing);
  if (*c.spacingBetween)
    Put(header, 0x0018, 0x0088, gdcm::VR::DS, c.spacingBetween);
  Put(header, 0x0018, 0x0050, gdcm::VR::DS, "0.1");  // a thickness that is not the spacing

  // The shared functional groups: one item holding the Pixel Measures and the Plane Orientation macros.
  gdcm::DataSet shared;
  if (*c.sharedMeasures[0] || *c.sharedMeasures[1])
  {
    gdcm::DataSet measures;
    if (*c.sharedMeasures[0])
      Put(measures, 0x0028, 0x0030, gdcm::VR::DS, c.sharedMeasures[0]);
    if (*c.sharedMeasures[1])
      Put(measures, 0x0018, 0x0088, gdcm::VR::DS, c.sharedMeasures[1]);
    PutSequence(shared, 0x0028, 0x9110, {measures});
  }
  if (*c.orientation)
  {
    gdcm::DataSet orientation;
    Put(orientation, 0x0020, 0x0037, gdcm::VR::DS, c.orientation);
    PutSequence(shared, 0x0020, 0x9116, {orientation});
  }
  if (!shared.IsEmpty())
    PutSequence(header, 0x5200, 0x9229, {shared});
  if (c.framePositionStep != 0)
  {
    std::vector<gdcm::DataSet> frames;
    for (int k = 0; k < kFrames; ++k)
    {
      gdcm::DataSet position;
      char text[64];
      std::snprintf(text, sizeof text, "0\\0\\%g", 10.0 + k * c.framePositionStep);
      Put(position, 0x0020, 0x0032, gdcm::VR::DS, text);
      frames.push_back(Macro(0x0020, 0x9113, position));
    }
    PutSequence(header, 0x5200, 0x9230, frames);
  }

  std::vector<std::int16_t> voxels(kSize * kSize * kFrames, -1000);
  for (int k = 1; k < kFrames - 1; ++k)
    for (int j = 3; j < kSize - 3; ++j)
      for (int i = 3; i < kSize - 3; ++i)
        voxels[(k * kSize + j) * kSize + i] = 1000;
  gdcm::DataElement pixels(gdcm::Tag(0x7fe0, 0x0010));
  pixels.SetVR(gdcm::VR::OW);
  pixels.SetByteValue(reinterpret_cast<const char *>(voxels.data()),
                      static_cast<std::uint32_t>(voxels.size() * sizeof(std::int16_t)));
  header.Replace(pixels);
  writer.SetFileName(path.c_str());
  ASSERT_TRUE(writer.Write()) << path;
}
} // namespace

TEST(ReadDicomSeries, MultiFrameFilesTakeTheSpacingTheirHeadersRecordOrAreRefused)
{
  const char *const ct = "1.2.840.10008.5.1.4.1.1.2";
  const char *const wordSc = "1.2.840.10008.5.1.4.1.1.7.3";  // Multi-frame Grayscale Word Secondary Capture
  const char *const axial = "1\\0\\0\\0\\1\\0";
  const MultiFrame cases[] = {
    {"CT with Spacing Between Slices", ct, "0.4\\0.3", "0.5", {"", ""}, 0, "", {0.3, 0.4, 0.5}, nullptr},
    {"secondary capture, shared pixel measures", wordSc, "", "", {"0.25\\0.25", "0.75"}, 0, axial,
     {0.25, 0.25, 0.75}, nullptr},
    {"secondary capture, per-frame positions", wordSc, "0.2\\0.2", "", {"", ""}, 0.35, axial, {0.2, 0.2, 0.35},
     nullptr},
    {"CT without any spacing between frames", ct, "0.4\\0.4", "", {"", ""}, 0, "", {0, 0, 0},
     "distance between its frames is unknown"},
    {"secondary capture without pixel spacing", wordSc, "", "0.5", {"", ""}, 0, "", {0, 0, 0},
     "records no Pixel Spacing"},
    {"functional groups without orientation", wordSc, "", "", {"0.25\\0.25", "0.75"}, 0, "", {0, 0, 0},
     "no orientation"},
    {"frame positions without orientation", wordSc, "0.2\\0.2", "", {"", ""}, 0.35, "", {0, 0, 0},
     "no orientation"},
    {"frames stored from the top down", wordSc, "0.2\\0.2", "", {"", ""}, -0.35, axial, {0, 0, 0},
     "from the top down"},
  };
  for (const MultiFrame &c : cases)
  {
    SCOPED_TRACE(c.name);
    TempFolder folder("multi-frame");
    WriteMultiFrame(folder / "0000.dcm", c);
    VolumeContext context;
    std::string error;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const IntensityRange range = ReadDicomSeries(context, folder.Path(), &error);
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    if (c.refusal)
    {
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
      EXPECT_NE(error.find("0000.dcm"), std::string::npos) << error;
      EXPECT_FALSE(context.itk->volume);
      continue;
    }
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_TRUE(context.itk->volume);
    EXPECT_EQ(range.maximum, 1000);
    EXPECT_EQ(range.minimum, -1000);
    const auto size = context.itk->volume->GetLargestPossibleRegion().GetSize();
    EXPECT_EQ(size[2], static_cast<std::size_t>(kFrames));
    const auto spacing = context.itk->volume->GetSpacing();
    for (int a = 0; a < 3; ++a)
      EXPECT_NEAR(spacing[a], c.expected[a], 1e-9) << "axis " << a;
  }

  // Several multi-frame files in one folder are no series of slices.
  TempFolder folder("multi-frame-two");
  WriteMultiFrame(folder / "0000.dcm", cases[0]);
  WriteMultiFrame(folder / "0001.dcm", cases[0]);
  VolumeContext context;
  std::string error;
  ::testing::internal::CaptureStderr();
  ReadDicomSeries(context, folder.Path(), &error);
  ::testing::internal::GetCapturedStderr();
  EXPECT_NE(error.find("must be the scan's only slice file"), std::string::npos) << error;
}
