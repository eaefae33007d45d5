// castrel-phantom: writes a generated micro-CT scan of a dental object as a DICOM slice series.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DicomSeriesWriter.h"

namespace
{
// The help text goes to stderr, both for --help and after a usage error. The defaults of --size,
// --voxel, --noise, --seed and --first are typed into the text, so a changed default in
// PhantomSettings has to be changed here too.
void Usage()
{
  // A default-constructed CtSettings supplies the numbers for the %g fields, so the CT defaults
  // shown follow the header by themselves.
  const CtSettings d;
  // The five %g fields are filled by position: photons, gain spread, detector blur, focal spot,
  // slice blur. A new %g line needs its argument at the matching place in the list.
  std::fprintf(stderr,
               "usage: castrel-phantom [options] FOLDER\n"
               "  --object stone|impression   object to scan (default stone)\n"
               "  --size C R S                columns, rows, slices (default 256 256 200)\n"
               "  --voxel MM                  voxel size in mm (default 0.3)\n"
               "  --noise HU                  painted noise's standard deviation (default 30)\n"
               "  --seed N                    random seed (default 1)\n"
               "  --first N                   number of the first slice file (default 0)\n"
               "  --numbering up|down         slice files numbered from the bottom up (default) or the top down\n"
               "  --marker                    a dimple on one side, so that no mirror image matches the object\n"
               "  --shape classic|dental      classic: rounded slab, spherical teeth; dental: plinth with sharp\n"
               "                              edges, ten round-topped teeth (default: classic painted, dental\n"
               "                              scanned)\n"
               "  --mode paint|ct             paint grey values around the exact surface (default), or simulate\n"
               "                              the CT measurement and reconstruct it (filtered back-projection)\n"
               "CT mode (each effect has a value that switches it off):\n"
               "  --projections N             projections over 180 degrees (default 0: pi/2 times the larger\n"
               "                              of columns and rows)\n"
               "  --photons N                 photons per detector element and projection in air (default %g;\n"
               "                              0: no photon noise)\n"
               "  --monochromatic             one energy instead of the two-energy beam (no beam hardening)\n"
               "  --no-partial-volume         the object sampled at points on each slice's central plane\n"
               "  --gain-spread F             spread of the detector elements' relative gain errors, rings\n"
               "                              (default %g; 0: none)\n"
               "  --detector-blur PX          Gaussian sigma of the detector blur in elements (default %g)\n"
               "  --focal-spot PX             width of the focal-spot penumbra in elements (default %g)\n"
               "  --slice-blur SLICES         Gaussian sigma of the slice profile in slices (default %g)\n",
               d.photons, d.gainSpread, d.detectorBlur, d.focalSpotBlur, d.sliceBlur);
}

// Accepts the text only if strtoll consumes all of it and the result lies within low and high,
// both included. "12x" stops at the x and fails; an empty text leaves end at its start and fails.
// A number too large for long long comes back as the type's limit, which the callers' bounds
// reject. The value is overwritten even when the result is false.
bool ParseInt(const char *text, long long &value, long long low, long long high)
{
  char *end = nullptr;
  value = std::strtoll(text, &end, 10);
  return end && *end == '\0' && end != text && value >= low && value <= high;
}

// Works like ParseInt, with strtod, so forms such as "1e5" are accepted too. A NaN fails both
// comparisons, and an infinity lies beyond any finite bound.
bool ParseReal(const char *text, double &value, double low, double high)
{
  char *end = nullptr;
  value = std::strtod(text, &end);
  return end && *end == '\0' && end != text && value >= low && value <= high;
}
} // namespace

// Options are gathered first, in any order; the rules that tie several of them together are
// checked after the loop, then the scan is written. The exit status is 0 on success or help, 2 for
// a wrong command line and 1 when writing fails.
int main(int argc, char **argv)
{
  PhantomSettings s;
  std::string folder;
  // These flags record that an option was typed, which its value cannot tell: "--noise 30" leaves
  // the same setting as no option at all.
  bool shapeGiven = false, noiseGiven = false;
  std::string ctOption;  // a CT option given (they need --mode ct)
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    long long n = 0;
    double r = 0;
    // Has to run before the first ++i of an option, since it counts from the option's own
    // position: with argc 4 and the option at i = 3, 3 + 1 >= 4 means its value is missing. It
    // leaves through std::exit because a return would only end the lambda.
    auto need = [&](int count) {
      if (i + count >= argc)
      {
        std::fprintf(stderr, "castrel-phantom: %s needs %d value(s)\n", arg.c_str(), count);
        std::exit(2);
      }
    };
    if (arg == "--object")
    {
      need(1);
      const std::string v = argv[++i];
      if (v == "stone")
        s.kind = PhantomKind::Stone;
      else if (v == "impression")
        s.kind = PhantomKind::Impression;
      else
      {
        std::fprintf(stderr, "castrel-phantom: unknown object '%s'\n", v.c_str());
        return 2;
      }
    }
    else if (arg == "--size")
    {
      need(3);
      // The order of the pointers is the order of the values on the command line. The limit of
      // 4096 also keeps the narrowing to int lossless.
      int *targets[3] = {&s.columns, &s.rows, &s.slices};
      for (int *t : targets)
      {
        if (!ParseInt(argv[++i], n, 1, 4096))
        {
          std::fprintf(stderr, "castrel-phantom: sizes must be whole numbers from 1 to 4096\n");
          return 2;
        }
        *t = static_cast<int>(n);
      }
    }
    else if (arg == "--voxel")
    {
      need(1);
      if (!ParseReal(argv[++i], r, 1e-3, 100.0))
      {
        std::fprintf(stderr, "castrel-phantom: voxel size must lie between 0.001 and 100 mm\n");
        return 2;
      }
      s.voxelSize = r;
    }
    else if (arg == "--noise")
    {
      need(1);
      if (!ParseReal(argv[++i], r, 0.0, 10000.0))
      {
        std::fprintf(stderr, "castrel-phantom: noise must lie between 0 and 10000 HU\n");
        return 2;
      }
      s.noise = r;
      noiseGiven = true;
    }
    else if (arg == "--seed")
    {
      need(1);
      // The lower bound of 0 matters for the cast below: a negative number would wrap to a huge
      // unsigned seed.
      if (!ParseInt(argv[++i], n, 0, 1000000000000LL))
      {
        std::fprintf(stderr, "castrel-phantom: seed must be a whole number\n");
        return 2;
      }
      s.seed = static_cast<std::uint64_t>(n);
    }
    else if (arg == "--first")
    {
      need(1);
      if (!ParseInt(argv[++i], n, 0, 99999))
      {
        std::fprintf(stderr, "castrel-phantom: first slice must lie between 0 and 99999\n");
        return 2;
      }
      s.firstSlice = static_cast<int>(n);
    }
    else if (arg == "--numbering")
    {
      need(1);
      const std::string v = argv[++i];
      if (v == "up" || v == "down")
        s.topDown = v == "down";
      else
      {
        std::fprintf(stderr, "castrel-phantom: numbering must be up or down\n");
        return 2;
      }
    }
    else if (arg == "--marker")
    {
      s.marker = true;
    }
    else if (arg == "--shape")
    {
      need(1);
      const std::string v = argv[++i];
      if (v == "classic" || v == "dental")
        s.shape = v == "dental" ? PhantomShape::Dental : PhantomShape::Classic;
      else
      {
        std::fprintf(stderr, "castrel-phantom: shape must be classic or dental\n");
        return 2;
      }
      shapeGiven = true;
    }
    else if (arg == "--mode")
    {
      need(1);
      const std::string v = argv[++i];
      if (v == "paint" || v == "ct")
        s.mode = v == "ct" ? PhantomMode::Ct : PhantomMode::Paint;
      else
      {
        std::fprintf(stderr, "castrel-phantom: mode must be paint or ct\n");
        return 2;
      }
    }
    else if (arg == "--projections")
    {
      need(1);
      if (!ParseInt(argv[++i], n, 0, 100000))
      {
        std::fprintf(stderr, "castrel-phantom: projections must be a whole number from 0 to 100000\n");
        return 2;
      }
      s.ct.projections = static_cast<int>(n);
      // Each CT option stores its own name here, so the message after the loop names the last one
      // given.
      ctOption = arg;
    }
    else if (arg == "--photons")
    {
      need(1);
      if (!ParseReal(argv[++i], r, 0.0, 1e12))
      {
        std::fprintf(stderr, "castrel-phantom: photons must lie between 0 and 1e12\n");
        return 2;
      }
      s.ct.photons = r;
      ctOption = arg;
    }
    else if (arg == "--monochromatic")
    {
      s.ct.polychromatic = false;
      ctOption = arg;
    }
    else if (arg == "--no-partial-volume")
    {
      s.ct.partialVolume = false;
      ctOption = arg;
    }
    else if (arg == "--gain-spread" || arg == "--detector-blur" || arg == "--focal-spot" || arg == "--slice-blur")
    {
      need(1);
      // The gain spread is a relative error, hence its tighter limit; the other three are widths
      // in detector elements or slices.
      const double high = arg == "--gain-spread" ? 0.5 : 20.0;
      // The chained conditional below selects the field itself, so the assignment writes into
      // s.ct. Its last arm takes whatever is left, so an option added to this branch needs an arm
      // of its own or it would set sliceBlur.
      if (!ParseReal(argv[++i], r, 0.0, high))
      {
        std::fprintf(stderr, "castrel-phantom: %s must lie between 0 and %g\n", arg.c_str(), high);
        return 2;
      }
      (arg == "--gain-spread"     ? s.ct.gainSpread
       : arg == "--detector-blur" ? s.ct.detectorBlur
       : arg == "--focal-spot"    ? s.ct.focalSpotBlur
                                  : s.ct.sliceBlur) = r;
      ctOption = arg;
    }
    else if (arg == "-h" || arg == "--help")
    {
      // Help ends the run at once, so arguments after it are not looked at.
      Usage();
      return 0;
    }
    else if (!arg.empty() && arg[0] == '-')
    {
      // A folder whose name starts with a dash ends up here; it can be given as "./-name".
      std::fprintf(stderr, "castrel-phantom: unknown option %s\n", arg.c_str());
      Usage();
      return 2;
    }
    else
    {
      // A later folder replaces an earlier one. An empty argument also lands here and is caught by
      // the check after the loop.
      folder = arg;
    }
  }
  if (folder.empty())
  {
    Usage();
    return 2;
  }
  // Checked only now because --mode may follow the option it allows: "--photons 5000 --mode ct
  // out" is valid, while "--photons 5000 out" stops here.
  if (s.mode == PhantomMode::Paint && !ctOption.empty())
  {
    std::fprintf(stderr, "castrel-phantom: %s needs --mode ct\n", ctOption.c_str());
    return 2;
  }
  if (s.mode == PhantomMode::Ct && noiseGiven)
  {
    std::fprintf(stderr, "castrel-phantom: --noise paints noise; the CT mode's noise is set by --photons\n");
    return 2;
  }
  // The default shape depends on the mode, so it is settled once both are known. An explicit
  // "--shape classic" is kept in CT mode; without shapeGiven it would look the same as the initial
  // value.
  if (s.mode == PhantomMode::Ct && !shapeGiven)
  {
    s.shape = PhantomShape::Dental;
  }
  std::string error;
  if (!WritePhantomScan(folder, s, &error))
  {
    std::fprintf(stderr, "castrel-phantom: %s\n", error.c_str());
    return 1;
  }
  // The summary goes to stdout, apart from the errors on stderr. The voxel size is shown to three
  // significant digits, so 0.12345 appears as 0.123.
  std::printf("castrel-phantom: wrote %d slices (%dx%d, %.3g mm) of a %s%s into %s\n", s.slices, s.columns, s.rows,
              s.voxelSize, s.kind == PhantomKind::Stone ? "stone model" : "impression",
              s.mode == PhantomMode::Ct ? " (simulated CT)" : "", folder.c_str());
  return 0;
}
