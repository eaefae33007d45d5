/*
 * Reads slice geometry through GDCM: it sorts single-slice files along their common normal, looks
 * up the slice distance a file records, and derives the voxel spacing of a multi-frame file. The
 * three public functions do not depend on each other and open the files themselves. They share
 * ElementText and ParseNumbers, which turn a missing, empty or malformed element into a plain
 * false, so the callers decide whether that is an error or a reason to look elsewhere. Functional
 * groups are searched only for multi-frame files.
 */
#include "SliceOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <set>

#include <gdcmReader.h>
#include <gdcmSequenceOfItems.h>

namespace
{
const gdcm::Tag ImagePositionTag(0x0020, 0x0032);
const gdcm::Tag ImageOrientationTag(0x0020, 0x0037);
const gdcm::Tag SpacingBetweenSlicesTag(0x0018, 0x0088);
const gdcm::Tag SliceThicknessTag(0x0018, 0x0050);
const gdcm::Tag PixelSpacingTag(0x0028, 0x0030);
const gdcm::Tag SharedGroupsTag(0x5200, 0x9229);
const gdcm::Tag PerFrameGroupsTag(0x5200, 0x9230);
const gdcm::Tag PixelMeasuresTag(0x0028, 0x9110);
const gdcm::Tag PlanePositionTag(0x0020, 0x9113);
const gdcm::Tag PlaneOrientationTag(0x0020, 0x9116);
const gdcm::Tag PixelDataTag(0x7fe0, 0x0010);
const gdcm::Tag NumberOfFramesTag(0x0028, 0x0008);
// This text also serves as a marker: OrderSlicesByPosition compares causes with it to count the
// slices without a position, so ReadSliceHeader has to report that case with this constant.
const char *const kNoPosition = "it records no Image Position";

// The decimal numbers of a DICOM multi-valued text ("1.5\-2\0 "). Returns false unless exactly `count` finite
// numbers are found.
bool ParseNumbers(const std::string &text, int count, double *values)
{
  int found = 0;
  std::size_t start = 0;
  // The comparison includes the end of the text, so a trailing separator yields an empty last item
  // and the text is refused: "1\2\" does not pass as two numbers.
  while (start <= text.size())
  {
    std::size_t end = text.find('\\', start);
    if (end == std::string::npos)
      end = text.size();
    std::string item = text.substr(start, end - start);
    item.erase(std::remove(item.begin(), item.end(), '\0'), item.end());
    const std::size_t first = item.find_first_not_of(' ');
    const std::size_t last = item.find_last_not_of(' ');
    // A surplus number fails here, before it could be written past the end of values: with a count
    // of 3, the fourth item of "1\2\3\4" returns false.
    if (first == std::string::npos || found == count)
      return false;
    item = item.substr(first, last - first + 1);
    char *stop = nullptr;
    const double value = std::strtod(item.c_str(), &stop);
    // The whole item must have been consumed, so "12mm" is refused instead of being read as 12.
    if (stop != item.c_str() + item.size() || !std::isfinite(value))
      return false;
    values[found++] = value;
    start = end + 1;
  }
  return found == count;
}

// The text of a header element, or false when the element is missing or empty.
bool ElementText(const gdcm::DataSet &header, const gdcm::Tag &tag, std::string &text)
{
  if (!header.FindDataElement(tag))
    return false;
  // GDCM returns null here when the value is not plain bytes, for instance a sequence.
  const gdcm::ByteValue *bytes = header.GetDataElement(tag).GetByteValue();
  if (!bytes || bytes->GetLength() == 0)
    return false;
  // The length is given explicitly because the value need not end in a zero byte; its padding
  // stays in the text and is removed by ParseNumbers.
  text.assign(bytes->GetPointer(), bytes->GetLength());
  return true;
}

struct SliceHeader
{
  // Tells a recorded orientation from the axial default below, which would otherwise look the
  // same.
  bool hasOrientation = false;
  double position[3] = {0, 0, 0};
  double orientation[6] = {1, 0, 0, 0, 1, 0};
};

// Reads the position and orientation of one file; false (with the cause) when the position is not usable.
bool ReadSliceHeader(const std::string &file, SliceHeader &slice, std::string &cause)
{
  gdcm::Reader reader;
  reader.SetFileName(file.c_str());
  if (!reader.ReadSelectedTags({ImagePositionTag, ImageOrientationTag}))
  {
    cause = "its header cannot be read";
    return false;
  }
  const gdcm::DataSet &header = reader.GetFile().GetDataSet();
  std::string text;
  if (!ElementText(header, ImagePositionTag, text))
  {
    cause = kNoPosition;
    return false;
  }
  if (!ParseNumbers(text, 3, slice.position))
  {
    cause = "its Image Position is not three numbers";
    return false;
  }
  // A missing orientation is accepted and leaves the default, but one that is present and
  // malformed makes the slice unusable.
  if (ElementText(header, ImageOrientationTag, text))
  {
    if (!ParseNumbers(text, 6, slice.orientation))
    {
      cause = "its Image Orientation is not six numbers";
      return false;
    }
    slice.hasOrientation = true;
  }
  return true;
}

std::string FileName(const std::string &path)
{
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

bool OrderSlicesByPosition(std::vector<std::string> &files, std::string *reason, bool *noneRecorded)
{
  // Both outputs are reset before the first return, so a caller never sees values left from an
  // earlier call.
  if (noneRecorded)
    *noneRecorded = false;
  auto fail = [reason](const std::string &why) {
    if (reason)
      *reason = why;
    return false;
  };
  if (reason)
    reason->clear();
  // An empty list or a single file is already in order, and its header is not even opened.
  if (files.size() < 2)
    return true;

  std::vector<SliceHeader> slices(files.size());
  std::string firstCause;
  std::size_t withoutPosition = 0;
  // The loop goes through all files even after a failure, because only the full count shows
  // whether no slice at all records a position.
  for (std::size_t i = 0; i < files.size(); ++i)
  {
    std::string cause;
    if (ReadSliceHeader(files[i], slices[i], cause))
      continue;
    if (cause == kNoPosition)
      ++withoutPosition;
    if (firstCause.empty())
      firstCause = FileName(files[i]) + ": " + cause;
  }
  // A series without any positions is reported apart from one where only some slices lack them or
  // are unreadable; the latter fails with the first cause found.
  if (withoutPosition == files.size())
  {
    if (noneRecorded)
      *noneRecorded = true;
    return fail("no slice records its position");
  }
  if (!firstCause.empty())
    return fail(firstCause);

  // One orientation for the whole series: its row and column directions must be unit-length and perpendicular.
  const SliceHeader &first = slices.front();
  for (std::size_t i = 1; i < slices.size(); ++i)
  {
    // Without this test, a slice lacking an orientation would pass as equal to axial ones through
    // its default values.
    if (slices[i].hasOrientation != first.hasOrientation)
      return fail("some slices record an Image Orientation and others do not");
    for (int a = 0; a < 6; ++a)
      if (std::fabs(slices[i].orientation[a] - first.orientation[a]) > 1e-4)
        return fail(FileName(files[i]) + " is oriented differently from " + FileName(files[0]));
  }
  const double *row = first.orientation, *column = first.orientation + 3;
  const double rowLength = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
  const double columnLength = std::sqrt(column[0] * column[0] + column[1] * column[1] + column[2] * column[2]);
  const double dot = row[0] * column[0] + row[1] * column[1] + row[2] * column[2];
  // The normal below is used without being normalised, so heights are true distances only if both
  // directions have unit length and stand at right angles.
  if (std::fabs(rowLength - 1.0) > 1e-3 || std::fabs(columnLength - 1.0) > 1e-3 || std::fabs(dot) > 1e-3)
    return fail("the Image Orientation is not two perpendicular unit directions");
  // This is the cross product of row and column. A row direction (0,1,0) with a column direction
  // (0,0,-1) gives (-1,0,0), so such slices are sorted by falling x.
  const double normal[3] = {row[1] * column[2] - row[2] * column[1], row[2] * column[0] - row[0] * column[2],
                            row[0] * column[1] - row[1] * column[0]};

  // Distance of each slice along the normal; the stack needs every slice at a place of its own.
  std::vector<double> height(slices.size());
  for (std::size_t i = 0; i < slices.size(); ++i)
  {
    const double *p = slices[i].position;
    height[i] = p[0] * normal[0] + p[1] * normal[1] + p[2] * normal[2];
  }
  // Indices are sorted instead of the names, so heights and files keep matching and the caller's
  // list stays untouched while checks can still fail.
  std::vector<std::size_t> order(files.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return height[a] < height[b]; });
  const double extent = height[order.back()] - height[order.front()];
  // A thousandth of the mean gap: 100 slices spanning 49.5 mm lie 0.5 mm apart on average, so
  // neighbours must differ by more than 0.0005 mm. The early return for fewer than two files keeps
  // the divisor above zero.
  const double tolerance = 1e-3 * extent / static_cast<double>(files.size() - 1);
  // The strict comparison also covers slices that all coincide: extent and tolerance are then 0,
  // and a gap of 0 is not greater than 0.
  for (std::size_t i = 1; i < order.size(); ++i)
    if (!(height[order[i]] - height[order[i - 1]] > tolerance))
      return fail(FileName(files[order[i - 1]]) + " and " + FileName(files[order[i]]) + " lie at the same place");

  std::vector<std::string> sorted;
  sorted.reserve(files.size());
  for (std::size_t i : order)
    sorted.push_back(files[i]);
  // The list is replaced only here, after every check has passed, so a failed call leaves the
  // files in their given order.
  files.swap(sorted);
  return true;
}

bool RecordedSliceSpacing(const std::string &file, double &spacing)
{
  gdcm::Reader reader;
  reader.SetFileName(file.c_str());
  if (!reader.ReadSelectedTags({SliceThicknessTag, SpacingBetweenSlicesTag}))
    return false;
  const gdcm::DataSet &header = reader.GetFile().GetDataSet();
  // Spacing Between Slices comes first because the thickness differs from the distance when slices
  // overlap or leave gaps: with a spacing of 0.5 and a thickness of 1.0 the result is 0.5. A
  // missing, malformed or non-positive value moves on to the next tag, and spacing keeps its old
  // value if neither can be used.
  for (const gdcm::Tag &tag : {SpacingBetweenSlicesTag, SliceThicknessTag})
  {
    std::string text;
    double value = 0;
    if (ElementText(header, tag, text) && ParseNumbers(text, 1, &value) && value > 0)
    {
      spacing = value;
      return true;
    }
  }
  return false;
}

namespace
{
// The items of a sequence element of the data set (none when it is absent or no sequence).
gdcm::SmartPointer<gdcm::SequenceOfItems> Sequence(const gdcm::DataSet &header, const gdcm::Tag &tag)
{
  if (!header.FindDataElement(tag))
    return nullptr;
  return header.GetDataElement(tag).GetValueAsSQ();
}

// The data set of the first item of a sequence nested in `header`, or null.
const gdcm::DataSet *FirstItem(const gdcm::DataSet &header, const gdcm::Tag &tag)
{
  gdcm::SmartPointer<gdcm::SequenceOfItems> items = Sequence(header, tag);
  if (!items || items->GetNumberOfItems() == 0)
    return nullptr;
  // GDCM numbers the items of a sequence from 1.
  return &items->GetItem(1).GetNestedDataSet();
}

// `count` numbers of an element, looked for in the functional groups' macro `macro` (shared, then the first
// frame's) and then at the top level of the data set.
bool GroupedNumbers(const gdcm::DataSet &header, const gdcm::Tag &macro, const gdcm::Tag &tag, int count,
                    double *values)
{
  std::string text;
  // Values common to the whole stack are in the shared groups, so these are searched first. A
  // value that is missing or malformed in one place does not end the search; the next place is
  // tried.
  for (const gdcm::Tag &groups : {SharedGroupsTag, PerFrameGroupsTag})
  {
    const gdcm::DataSet *group = FirstItem(header, groups);
    const gdcm::DataSet *item = group ? FirstItem(*group, macro) : nullptr;
    if (item && ElementText(*item, tag, text) && ParseNumbers(text, count, values))
      return true;
  }
  return ElementText(header, tag, text) && ParseNumbers(text, count, values);
}
} // namespace

bool MultiFrameSpacing(const std::string &file, long long *frameCount, double spacing[3], std::string *reason)
{
  const std::string name = FileName(file);
  auto mm = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return std::string(text);
  };
  auto fail = [&](const std::string &why) {
    if (reason)
      *reason = "multi-frame file " + name + " " + why;
    return false;
  };
  gdcm::Reader reader;
  reader.SetFileName(file.c_str());
  // Reading stops at the pixel data, which spares loading the frames, yet covers the functional
  // groups because their tags sort before it.
  if (!reader.ReadUpToTag(PixelDataTag))
    return fail("has a header that cannot be read");
  const gdcm::DataSet &header = reader.GetFile().GetDataSet();
  std::string text;
  double counted = 1;
  // A missing, unreadable or smaller number counts as one frame.
  const long long frames =
    ElementText(header, NumberOfFramesTag, text) && ParseNumbers(text, 1, &counted) && counted > 1
      ? static_cast<long long>(counted)
      : 1;
  *frameCount = frames;
  // For a single frame the call succeeds without touching spacing, so the caller has to look at
  // frameCount before using it.
  if (frames == 1)
    return true;

  double pixel[2];
  if (!GroupedNumbers(header, PixelMeasuresTag, PixelSpacingTag, 2, pixel) || !(pixel[0] > 0) || !(pixel[1] > 0))
    return fail("records no Pixel Spacing, so the size of its voxels is unknown");
  // The two numbers therefore change places: a Pixel Spacing of "0.3\0.4" gives 0.4 along x and
  // 0.3 along y.
  spacing[0] = pixel[1];  // Pixel Spacing is row spacing (along a column), then column spacing (along a row)
  spacing[1] = pixel[0];

  // Where functional groups describe the frames, the image reader needs their orientation (without it, it stops
  // the program).
  double orientation[6] = {1, 0, 0, 0, 1, 0};
  const bool oriented = GroupedNumbers(header, PlaneOrientationTag, ImageOrientationTag, 6, orientation);
  if (!oriented && (header.FindDataElement(SharedGroupsTag) || header.FindDataElement(PerFrameGroupsTag)))
    return fail("describes its frames in functional groups but records no orientation (Image Orientation) for "
                "them");

  // The frames' own positions, when every frame records one.
  std::vector<double> heights;
  gdcm::SmartPointer<gdcm::SequenceOfItems> perFrame = Sequence(header, PerFrameGroupsTag);
  // Positions are used only when there is exactly one item for each frame; otherwise the recorded
  // spacing further down has to serve.
  if (perFrame && static_cast<long long>(perFrame->GetNumberOfItems()) == frames)
  {
    const double *row = orientation, *column = orientation + 3;
    const double normal[3] = {row[1] * column[2] - row[2] * column[1], row[2] * column[0] - row[0] * column[2],
                              row[0] * column[1] - row[1] * column[0]};
    for (std::size_t i = 1; i <= perFrame->GetNumberOfItems(); ++i)
    {
      const gdcm::DataSet *position = FirstItem(perFrame->GetItem(i).GetNestedDataSet(), PlanePositionTag);
      std::string text;
      double p[3];
      // One frame without a usable position ends the collection, and the count test after the loop
      // then discards the heights gathered so far.
      if (!position || !ElementText(*position, ImagePositionTag, text) || !ParseNumbers(text, 3, p))
        break;
      heights.push_back(p[0] * normal[0] + p[1] * normal[1] + p[2] * normal[2]);
    }
    if (static_cast<long long>(heights.size()) != frames)
      heights.clear();
  }
  if (heights.size() > 1)
  {
    // The mean step from the first frame to the last: heights of 0, 0.5 and 1.0 give 1.0 / 2 =
    // 0.5.
    const double step = (heights.back() - heights.front()) / static_cast<double>(heights.size() - 1);
    // A step of exactly 0 is refused here as well, which keeps the tolerance below positive.
    if (!(step > 0))
      return fail("stores its frames from the top down (their positions fall along the slice normal), which "
                  "cannot be read the right way up");
    // Gaps may differ from the mean by one percent, so a step of 0.5 mm admits about 0.495 to
    // 0.505 mm. The message counts frames from 1, hence i and i + 1 for the gap between heights i
    // - 1 and i.
    for (std::size_t i = 1; i < heights.size(); ++i)
      if (std::fabs(heights[i] - heights[i - 1] - step) > 0.01 * step)
        return fail("has frames that are not evenly spaced (frames " + std::to_string(i) + " and " +
                    std::to_string(i + 1) + " lie " + mm(heights[i] - heights[i - 1]) +
                    " mm apart where the stack's spacing is " + mm(step) + " mm)");
    // Measured positions take precedence: a Spacing Between Slices in the same file is then not
    // looked at.
    spacing[2] = step;
    return true;
  }
  double between = 0;
  if (GroupedNumbers(header, PixelMeasuresTag, SpacingBetweenSlicesTag, 1, &between))
  {
    // A recorded value of zero or less is reported as an error with its number instead of being
    // treated as absent.
    if (!(between > 0))
      return fail("records a Spacing Between Slices of " + mm(between) + " mm, which cannot be read");
    spacing[2] = between;
    return true;
  }
  return fail("records neither Spacing Between Slices nor the positions of its frames, so the distance between "
              "its frames is unknown");
}
