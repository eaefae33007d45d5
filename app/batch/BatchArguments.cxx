#include "BatchArguments.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "ParameterFile.h"

namespace
{
bool ParseInt(const std::string &text, int &value)
{
  const char *first = text.data(), *last = text.data() + text.size();
  if (first != last && *first == '+')
    ++first;
  const auto result = std::from_chars(first, last, value);
  return result.ec == std::errc() && result.ptr == last && first != last;
}

bool ParseReal(const std::string &text, double &value)
{
  const char *first = text.data(), *last = text.data() + text.size();
  if (first != last && *first == '+')
    ++first;
  const auto result = std::from_chars(first, last, value);
  return result.ec == std::errc() && result.ptr == last && first != last && std::isfinite(value);
}
} // namespace

std::string BatchUsage()
{
  const RunSettings d = RunSettings::ForKind(ScanKind::Impression);
  const RunSettings stone = RunSettings::ForKind(ScanKind::Stone);
  const DenoisingParameters p;
  char text[4096];
  std::snprintf(
    text, sizeof text,
    "usage: castrel-batch [options] FOLDER\n"
    "\n"
    "Turns the DICOM slice series in FOLDER (files NNNN.dcm) into the prepared, remeshed and denoised STL\n"
    "files below FOLDER/Sequence/1, as the dialog does, without a display.\n"
    "\n"
    "  --first N               first slice of the range (default %d)\n"
    "  --last N                last slice of the range (default %d; a larger number than the series has\n"
    "                          takes every slice from --first on)\n"
    "  --kind impression|stone the scanned object (default impression); sets the defaults of --position and\n"
    "                          --method as the dialog's pages do\n"
    "  --purpose modeling|guide  Modeling keeps the largest region, Guide keeps every region\n"
    "                          (default modeling)\n"
    "  --method N              threshold method index 0..12 (default: impression %d, stone %d, guide %d;\n"
    "                          0 = the purpose's default)\n"
    "  --surface binary|subvoxel  where the surface lies: binary contours the segmented volume at 128,\n"
    "                          subvoxel the grey values halfway between the material's and the\n"
    "                          background's mean value (default binary)\n"
    "  --decimation X          target reduction of the decimation, 0..1 (default %.2f)\n"
    "  --position X Y Z        object position in mm (default: impression %g %g %g, stone %g %g %g)\n"
    "  --remesh N              Re-Mesh value (default %d)\n"
    "  --denoise-params FILE   denoising parameter file in the dialog's format (default: DenoiseType %d,\n"
    "                          LocalScheme %d, CentralFace %d, radius %.2f, sigma_s %.2f, sigma_r %.2f,\n"
    "                          smoothness %.2f, %d normal and %d vertex iterations)\n"
    "  --region FILE           the region to keep: one \"x y\" point a line in the working frame, after a\n"
    "                          line \"frame scanner\" (the polygon closes by itself; crop_region.txt of a\n"
    "                          dialog run works too; a file without the frame line is taken as written\n"
    "                          in the previous working frame, turned half about y, and converted);\n"
    "                          default: the whole surface\n"
    "  --report FILE.json      also write the run's report as JSON\n"
    "  --help                  this text\n"
    "\n"
    "Lines marked \"[castrel]\" are the run's own (the dialog's pane lines, step times, progress and the\n"
    "report); the others are the steps' console texts.\n"
    "Exit status: 0 when all three STL files were written, 1 when the run failed (the reason on standard\n"
    "error), 2 when an argument is wrong (nothing is written then).\n",
    d.firstSlice, d.lastSlice, RunSettings::DefaultMethod(ScanKind::Impression, false),
    RunSettings::DefaultMethod(ScanKind::Stone, false), RunSettings::DefaultMethod(ScanKind::Impression, true),
    d.decimation, d.objectPosition[0], d.objectPosition[1], d.objectPosition[2], stone.objectPosition[0],
    stone.objectPosition[1], stone.objectPosition[2], d.remeshValue, p.denoiseType, p.localScheme,
    p.centralFace ? 1 : 0, p.radius, p.sigmaS, p.sigmaR, p.smoothness, p.normalIterations, p.vertexIterations);
  return text;
}

bool ParseBatchArguments(int argc, const char *const *argv, BatchArguments &a, std::string *error)
{
  auto fail = [error](const std::string &why) {
    *error = why;
    return false;
  };
  // The kind and the purpose set defaults, so they are read first; explicit values then override them.
  ScanKind kind = ScanKind::Impression;
  bool guide = false;
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    if ((arg == "--kind" || arg == "--purpose") && i + 1 < argc)
    {
      const std::string v = argv[++i];
      if (arg == "--kind" && v == "stone")
        kind = ScanKind::Stone;
      else if (arg == "--kind" && v == "impression")
        kind = ScanKind::Impression;
      else if (arg == "--purpose" && v == "guide")
        guide = true;
      else if (arg == "--purpose" && v == "modeling")
        guide = false;
      else
        return fail(arg + ": \"" + v + "\" is not one of " +
                    (arg == "--kind" ? "impression, stone" : "modeling, guide"));
    }
  }
  a.settings = RunSettings::ForKind(kind);
  a.settings.guidePurpose = guide;
  a.settings.segmentationMethod = RunSettings::DefaultMethod(kind, guide);

  std::string denoiseFile;
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    auto value = [&](int count) -> bool {
      if (i + count >= argc)
        return false;
      return true;
    };
    if (arg == "--help" || arg == "-h")
    {
      a.help = true;
      return true;
    }
    if (arg == "--kind" || arg == "--purpose")
    {
      ++i;
      continue;
    }
    if (arg == "--first" || arg == "--last" || arg == "--method" || arg == "--remesh")
    {
      if (!value(1))
        return fail(arg + " needs a whole number");
      int n = 0;
      if (!ParseInt(argv[++i], n))
        return fail(arg + ": \"" + argv[i] + "\" is not a whole number");
      (arg == "--first"    ? a.settings.firstSlice
       : arg == "--last"   ? a.settings.lastSlice
       : arg == "--method" ? a.settings.segmentationMethod
                           : a.settings.remeshValue) = n;
      if (arg == "--method" && (n < 0 || n > 12))
        return fail("--method: " + std::to_string(n) + " is not a threshold method (0 to 12)");
    }
    else if (arg == "--surface")
    {
      if (!value(1))
        return fail(arg + " needs binary or subvoxel");
      const std::string v = argv[++i];
      if (v == "binary")
        a.settings.surfacePlacement = SurfacePlacement::Binary;
      else if (v == "subvoxel")
        a.settings.surfacePlacement = SurfacePlacement::Subvoxel;
      else
        return fail(arg + ": \"" + v + "\" is not one of binary, subvoxel");
    }
    else if (arg == "--decimation")
    {
      if (!value(1))
        return fail(arg + " needs a number");
      if (!ParseReal(argv[++i], a.settings.decimation))
        return fail(arg + ": \"" + argv[i] + "\" is not a number");
    }
    else if (arg == "--position")
    {
      if (!value(3))
        return fail(arg + " needs three numbers");
      for (int k = 0; k < 3; ++k)
        if (!ParseReal(argv[++i], a.settings.objectPosition[k]))
          return fail(arg + ": \"" + argv[i] + "\" is not a number");
    }
    else if (arg == "--denoise-params" || arg == "--region" || arg == "--report")
    {
      if (!value(1))
        return fail(arg + " needs a file name");
      (arg == "--denoise-params" ? denoiseFile : arg == "--region" ? a.regionFile : a.reportFile) = argv[++i];
    }
    else if (arg.size() > 1 && arg[0] == '-')
    {
      return fail("unknown option " + arg + " (see --help)");
    }
    else if (a.settings.dicomFolder.empty())
    {
      a.settings.dicomFolder = arg;
    }
    else
    {
      return fail("one scan folder at a time: \"" + arg + "\" follows \"" + a.settings.dicomFolder + "\"");
    }
  }
  if (a.settings.dicomFolder.empty())
    return fail("no scan folder given (see --help)");
  while (a.settings.dicomFolder.size() > 1 && a.settings.dicomFolder.back() == '/')
    a.settings.dicomFolder.pop_back();
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::u8path(a.settings.dicomFolder), ec))
    return fail("the scan folder " + a.settings.dicomFolder + " does not exist");
  if (!denoiseFile.empty())
  {
    std::string why;
    const int read = LoadDenoisingParameters(denoiseFile, a.settings.denoising, &why);
    if (read < 0)
      return fail("--denoise-params: " + why);
    if (read < 9)
      return fail("--denoise-params: " + denoiseFile + " holds only " + std::to_string(read) +
                  " of the nine parameters in the expected form");
  }
  if (!a.reportFile.empty())
  {
    const std::filesystem::path parent = std::filesystem::u8path(a.reportFile).parent_path();
    if (!parent.empty() && !std::filesystem::is_directory(parent, ec))
      return fail("--report: the folder of " + a.reportFile + " does not exist");
  }
  const std::string problem = CheckRunSettings(a.settings);
  if (!problem.empty())
  {
    std::string flat = problem;
    for (char &c : flat)
      if (c == '\n')
        c = ' ';
    return fail(flat);
  }
  return true;
}
