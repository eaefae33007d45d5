/*
 * Turns a phantom into a folder of DICOM slices plus a text description of its geometry.
 * WritePhantomScan builds the model and grid, renders the voxels by painting or by simulated CT,
 * and hands them to WriteCtSeries, which sends each slice through its own ITK image, GDCM writer
 * and tag dictionary. The geometry file comes last, once the series has been written. Failures end
 * in a false return, with a message if the caller passed a string for it.
 */
#include "DicomSeriesWriter.h"

#include "CtScanner.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include <itkGDCMImageIO.h>
#include <itkImage.h>
#include <itkImageFileWriter.h>
#include <itkMetaDataObject.h>

namespace
{
using SliceImage = itk::Image<std::int16_t, 2>;

// A UID of our own root made only of the seed and a role number, so repeated runs write identical files.
std::string MakeUid(std::uint64_t seed, int role, int index = 0)
{
  // The remainder keeps the seed's part to nine digits, so the longest result stays within DICOM's
  // 64 characters. Roles 1 to 3 are study, series and frame of reference; role 4 is the single
  // image, told apart by index.
  std::ostringstream uid;
  uid << "1.2.826.0.1.3680043.10.1047." << (seed % 1000000000ull) << "." << role << "." << index;
  return uid.str();
}

std::string Decimal(double v)
{
  // Six significant digits keep the text within the 16 characters of a DICOM decimal string:
  // 0.123456789 becomes 0.123457.
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}
} // namespace

bool WriteCtSeries(const std::string &folder, const std::vector<std::int16_t> &voxels, const PhantomGrid &grid,
                   int firstSlice, std::uint64_t seed, std::string *error, bool topDown, bool rowsAlongMinusX)
{
  namespace fs = std::filesystem;
  // With an error code the call reports failure without throwing, and a folder that already exists
  // is no error.
  std::error_code ec;
  fs::create_directories(fs::path(folder), ec);
  if (ec)
  {
    if (error)
      *error = "cannot create folder " + folder + ": " + ec.message();
    return false;
  }
  // The cast comes first so that the product is formed in size_t, not int. The size check must
  // precede the loop, which takes raw pointers into the buffer; surplus voxels are ignored.
  const std::size_t sliceSize = static_cast<std::size_t>(grid.columns) * grid.rows;
  if (voxels.size() < sliceSize * grid.slices)
  {
    if (error)
      *error = "voxel buffer smaller than the grid";
    return false;
  }

  const std::string studyUid = MakeUid(seed, 1), seriesUid = MakeUid(seed, 2), frameUid = MakeUid(seed, 3);
  try
  {
    for (int k = 0; k < grid.slices; ++k)
    {
      auto image = SliceImage::New();
      SliceImage::RegionType region;
      region.SetSize(0, grid.columns);
      region.SetSize(1, grid.rows);
      image->SetRegions(region);
      // With reversed rows the first stored pixel is the one at the largest x: 400 columns of 0.1
      // mm from -19.95 start at 19.95. Together with the -1 direction this leaves each voxel at
      // its place.
      const double origin[2] = {rowsAlongMinusX ? grid.origin[0] + (grid.columns - 1) * grid.voxelSize : grid.origin[0],
                                grid.origin[1]};
      const double spacing[2] = {grid.voxelSize, grid.voxelSize};
      image->SetOrigin(origin);
      image->SetSpacing(spacing);
      if (rowsAlongMinusX)
      {
        SliceImage::DirectionType direction;
        direction.SetIdentity();
        direction[0][0] = -1.0;
        image->SetDirection(direction);
      }
      // Declared outside the branch because the image only borrows this memory, which must live
      // until Update() has run.
      std::vector<std::int16_t> reversedRows;
      if (rowsAlongMinusX)
      {
        reversedRows.assign(voxels.begin() + sliceSize * k, voxels.begin() + sliceSize * (k + 1));
        for (int j = 0; j < grid.rows; ++j)
          std::reverse(reversedRows.begin() + static_cast<std::size_t>(j) * grid.columns,
                       reversedRows.begin() + static_cast<std::size_t>(j + 1) * grid.columns);
      }
      // The final false leaves ownership with the vectors, so the image never frees the buffer.
      image->GetPixelContainer()->SetImportPointer(
        rowsAlongMinusX ? reversedRows.data() : const_cast<std::int16_t *>(voxels.data() + sliceSize * k), sliceSize,
        false);

      auto io = itk::GDCMImageIO::New();
      // Without this GDCMImageIO would generate its own UIDs and the files would differ between
      // runs.
      io->KeepOriginalUIDOn();
      itk::MetaDataDictionary dict;
      const double z = grid.origin[2] + k * grid.voxelSize;
      const double firstX = origin[0];
      // With 100 slices from 0, top-down numbering gives k = 0 the number 99. The image UID and z
      // still follow k, so only the file name and instance number change.
      const int number = firstSlice + (topDown ? grid.slices - 1 - k : k);
      // Position and orientation must agree with the image's origin and direction above. Slope 1
      // and intercept -1024 mean that a stored 24 reads as -1000 HU.
      const std::pair<const char *, std::string> tags[] = {
        {"0008|0016", "1.2.840.10008.5.1.4.1.1.2"},  // CT Image Storage
        {"0008|0018", MakeUid(seed, 4, k)},
        {"0008|0020", "20260101"},  // fixed study date and time: the files depend on the seed only
        {"0008|0030", "120000"},
        {"0008|0060", "CT"},
        {"0008|0070", "Castrel phantom"},
        {"0010|0010", "PHANTOM^DENTAL"},
        {"0010|0020", "PHANTOM"},
        {"0018|0050", Decimal(grid.voxelSize)},
        {"0018|0088", Decimal(grid.voxelSize)},
        {"0020|000d", studyUid},
        {"0020|000e", seriesUid},
        {"0020|0010", "1"},
        {"0020|0011", "1"},
        {"0020|0013", std::to_string(number + 1)},
        {"0020|0032", Decimal(firstX) + "\\" + Decimal(grid.origin[1]) + "\\" + Decimal(z)},
        {"0020|0037", rowsAlongMinusX ? "-1\\0\\0\\0\\1\\0" : "1\\0\\0\\0\\1\\0"},
        {"0020|0052", frameUid},
        {"0020|1041", Decimal(z)},
        {"0028|0004", "MONOCHROME2"},
        {"0028|0030", Decimal(grid.voxelSize) + "\\" + Decimal(grid.voxelSize)},
        {"0028|1052", "-1024"},
        {"0028|1053", "1"},
      };
      for (const auto &tag : tags)
      {
        itk::EncapsulateMetaData<std::string>(dict, tag.first, tag.second);
      }

      char name[32];
      // Four digits are a minimum: 12 gives /0012.dcm, 12345 keeps all five.
      std::snprintf(name, sizeof name, "/%04d.dcm", number);
      auto writer = itk::ImageFileWriter<SliceImage>::New();
      // The writer passes the input image's dictionary on to the IO object, so it has to be
      // attached before Update().
      image->SetMetaDataDictionary(dict);
      writer->SetInput(image);
      writer->SetImageIO(io);
      writer->SetFileName(folder + name);
      writer->UseCompressionOff();
      writer->Update();
    }
  }
  catch (const itk::ExceptionObject &e)
  {
    // Slices written before the exception stay in the folder.
    if (error)
      *error = std::string("cannot write the series: ") + e.GetDescription();
    return false;
  }
  return true;
}

bool WritePhantomScan(const std::string &folder, const PhantomSettings &settings, std::string *error)
{
  const PhantomModel model(settings.kind, settings.marker, settings.shape);
  const PhantomGrid grid = MakePhantomGrid(model, settings);
  const std::vector<std::int16_t> voxels = settings.mode == PhantomMode::Ct
                                             ? RenderCtPhantom(model, grid, settings.ct, settings.seed)
                                             : RenderPhantom(model, grid, settings.noise, settings.seed);
  // The last argument is left at its default, so rows run along +x; on failure the message is
  // already filled in.
  if (!WriteCtSeries(folder, voxels, grid, settings.firstSlice, settings.seed, error,
                     settings.topDown))
  {
    return false;
  }
  if (!WritePhantomGeometry(folder + "/phantom_geometry.txt", model, grid, settings))
  {
    if (error)
      *error = "cannot write " + folder + "/phantom_geometry.txt";
    return false;
  }
  return true;
}
