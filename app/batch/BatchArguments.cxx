/*
 * Turns the command line into the settings of one batch run, and writes the help text from the
 * same option table. The table is built once from the parameter declarations, and each entry
 * carries functions that print or set its value in a RunSettings. Parsing takes two passes over
 * the arguments: the first finds what decides the defaults, the second applies the remaining
 * options over them in order. Range and folder checks come last, and the first problem found ends
 * the parse with a message.
 */
#include "BatchArguments.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "ParameterFile.h"

namespace
{
// One option that sets a declared parameter: the field and where its settings sit in RunSettings.
struct ParameterOption
{
  // Held without the leading dashes, which FindOption skips and BatchUsage puts back.
  const char *option;
  const char *help;
  // How many argument words the option takes; the index given to text and parse runs from 0 to
  // count - 1.
  int count;
  bool real;
  // Null for a free value, otherwise the accepted words, ended by a null pointer that Join relies
  // on.
  const char *const *choices;
  std::function<std::string(const RunSettings &, int)> text;  // the value, for --help
  std::function<bool(RunSettings &, const std::string &, int)> parse;
};

// Adds the options of one step's settings; member selects that step's part of RunSettings. The
// functions keep the address of each field, so Fields() must refer to storage that lives as long
// as the table.
template <typename Parameters>
void AddOptions(std::vector<ParameterOption> &options, Parameters RunSettings::*member)
{
  for (const ParameterField<Parameters> &field : Parameters::Fields())
  {
    // A field without an option name cannot be set from the command line and does not appear in
    // the help.
    if (!field.option)
      continue;
    const ParameterField<Parameters> *f = &field;
    options.push_back({field.option, field.help, field.count, field.type == ParameterType::Real, field.choices,
                       [f, member](const RunSettings &s, int i) { return f->Text(s.*member, i); },
                       [f, member](RunSettings &s, const std::string &text, int i) {
                         // The value passes through a double whatever the field's type. A text
                         // that does not parse leaves the settings untouched.
                         double value = 0.0;
                         if (!f->Parse(text, value))
                           return false;
                         f->set(s.*member, i, value);
                         return true;
                       }});
  }
}

// Every option that sets a parameter, from the declarations: the job's slice range, then each step's settings.
const std::vector<ParameterOption> &ParameterOptions()
{
  // Built on the first call and constant afterwards, so the pointers that FindOption hands out
  // stay valid.
  static const std::vector<ParameterOption> options = [] {
    std::vector<ParameterOption> all;
    for (const ParameterField<RunSettings> &field : RunSettings::Fields())
    {
      const ParameterField<RunSettings> *f = &field;
      // These fields are described as whole numbers without choices, whatever their declaration
      // says, and their functions work on RunSettings itself instead of on one of its parts.
      all.push_back({field.option, field.help, field.count, false, nullptr,
                     [f](const RunSettings &s, int i) { return f->Text(s, i); },
                     [f](RunSettings &s, const std::string &text, int i) {
                       double value = 0.0;
                       if (!f->Parse(text, value))
                         return false;
                       f->set(s, i, value);
                       return true;
                     }});
    }
    // The order of these calls is the order of the help text; if two steps declared the same
    // option name, FindOption would return the earlier one.
    AddOptions(all, &RunSettings::segmentation);
    AddOptions(all, &RunSettings::surface);
    AddOptions(all, &RunSettings::remesh);
    AddOptions(all, &RunSettings::denoising);
    return all;
  }();
  return options;
}

// Null when the argument lacks the two dashes or is not in the table. The whole rest must match,
// so neither shortened names nor a "--name=value" form are found.
const ParameterOption *FindOption(const std::string &argument)
{
  if (argument.rfind("--", 0) != 0)
    return nullptr;
  for (const ParameterOption &option : ParameterOptions())
    if (argument.compare(2, std::string::npos, option.option) == 0)
      return &option;
  return nullptr;
}

// Breaks text at spaces for a column that starts at the given position. The first line gets no
// indent because the caller has already written up to there, and no line break is added at the
// end. With column 26 and width 110 a line holds up to 84 characters.
std::string Wrapped(const std::string &text, std::size_t column, std::size_t width)
{
  std::string out, line;
  std::size_t start = 0;
  while (start < text.size())
  {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string word = text.substr(start, end - start);
    // The test for an empty line keeps a word that is too long by itself from leaving a blank line
    // before it; such a word is not split.
    if (!line.empty() && column + line.size() + 1 + word.size() > width)
    {
      out += line + "\n" + std::string(column, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  return out + line;
}

std::string Join(const char *const *names, const char *separator)
{
  std::string out;
  for (int i = 0; names[i]; ++i)
    out += (i ? separator : "") + std::string(names[i]);
  return out;
}
} // namespace

std::string BatchUsage()
{
  // One set of settings for each kind, made only to read the default values out of them.
  const RunSettings impression = RunSettings::ForKind(ScanKind::Impression);
  const RunSettings stone = RunSettings::ForKind(ScanKind::Stone);
  std::string text =
    "usage: castrel-batch [options] FOLDER\n"
    "\n"
    "Turns the DICOM slice series in FOLDER (files NNNN.dcm) into the prepared, remeshed and denoised STL\n"
    "files below FOLDER/Sequence/1, as the dialog does, without a display.\n"
    "\n"
    "  --kind impression|stone the scanned object (default impression); sets the defaults of --position and\n"
    "                          --method as the dialog's pages do\n"
    "  --purpose modeling|guide  Modeling keeps the largest region, Guide keeps every region\n"
    "                          (default modeling)\n";
  // The same indent as the continuation lines of the fixed text, so both parts of the help line
  // up.
  const std::size_t column = 26;
  for (const ParameterOption &option : ParameterOptions())
  {
    std::string head = std::string("  --") + option.option;
    // Choices show as "a|b", three values as " X Y Z", and otherwise each value as X for a real
    // number or N for a whole one.
    if (option.choices)
      head += " " + Join(option.choices, "|");
    else
      for (int i = 0; i < option.count; ++i)
        head += option.count == 3 ? std::string(" ") + "XYZ"[i] : std::string(option.real ? " X" : " N");
    std::string help = option.help;
    std::string defaults;
    for (int i = 0; i < option.count; ++i)
      defaults += (i ? " " : "") + option.text(impression, i);
    std::string stoneDefaults;
    for (int i = 0; i < option.count; ++i)
      stoneDefaults += (i ? " " : "") + option.text(stone, i);
    // The method's default depends on the purpose as well as on the kind, so it gets a third
    // value.
    if (std::strcmp(option.option, "method") == 0)
      help += " (default: impression " + defaults + ", stone " + stoneDefaults + ", guide " +
              std::to_string(RunSettings::DefaultMethod(ScanKind::Impression, true)) + ")";
    else if (defaults != stoneDefaults)
      help += " (default: impression " + defaults + ", stone " + stoneDefaults + ")";
    else
      help += " (default " + defaults + ")";
    // At least one space must separate the option from its help: a head of 25 characters still
    // fits in the column, one of 26 puts the help on the next line.
    if (head.size() + 1 > column)
      text += head + "\n" + std::string(column, ' ');
    else
      text += head + std::string(column - head.size(), ' ');
    text += Wrapped(help, column, 110) + "\n";
  }
  text +=
    "  --denoise-params FILE   denoising parameter file in the dialog's format (its values replace the\n"
    "                          defaults above; options given after it replace its values)\n"
    "  --region FILE           the region to keep: one \"x y\" point a line in the working frame, after a\n"
    "                          line \"frame scanner\" (the polygon closes by itself; crop_region.txt of a\n"
    "                          dialog run works too; a file without the frame line is taken as written\n"
    "                          in the previous working frame, turned half about y, and converted);\n"
    "                          default: the whole surface\n"
    "  --report FILE.json      also write the run's report as JSON\n"
    "  --pictures              also write PNG views next to the report (or in FOLDER/Sequence/1): the denoised\n"
    "                          surface from above and from the side, coloured by how far the denoising moved\n"
    "                          it, and the prepared surface; without a display the program starts its own\n"
    "                          virtual X server (Xvfb) for them\n"
    "  --help                  this text\n"
    "\n"
    "Lines marked \"[castrel]\" are the run's own (the dialog's pane lines, step times, progress and the\n"
    "report); the others are the steps' console texts.\n"
    "Exit status: 0 when all three STL files were written, 1 when the run failed (the reason on standard\n"
    "error), 2 when an argument is wrong or a value is outside its range (nothing is written then).\n";
  return text;
}

// Returns false with the reason in *error, which must not be null; a may be partly filled by then.
// A request for help also returns true, before the settings are filled, so the caller has to look
// at a.help first.
bool ParseBatchArguments(int argc, const char *const *argv, BatchArguments &a, std::string *error)
{
  auto fail = [error](const std::string &why) {
    *error = why;
    return false;
  };
  // The kind and the purpose set defaults, and a parameter file replaces them, so those are read first; the
  // other options then override them in the order given.
  ScanKind kind = ScanKind::Impression;
  bool guide = false;
  std::string denoiseFile;
  // Other options are passed over here without stepping past their values. An option that lacks
  // its value at the end of the line is left for the second pass to report.
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h")
    {
      a.help = true;
      return true;
    }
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
    else if (arg == "--denoise-params" && i + 1 < argc)
      denoiseFile = argv[++i];
  }
  // This replaces the settings as a whole, so it has to come before everything else that writes to
  // them. The method follows separately because it needs both kind and purpose.
  a.settings = RunSettings::ForKind(kind);
  a.settings.guidePurpose = guide;
  a.settings.segmentation.method = RunSettings::DefaultMethod(kind, guide);
  if (!denoiseFile.empty())
  {
    std::string why;
    // A negative result means failure, with the reason in why; otherwise it is the number of
    // parameters read.
    const int read = LoadDenoisingParameters(denoiseFile, a.settings.denoising, &why);
    if (read < 0)
      return fail("--denoise-params: " + why);
    // The nine lines every parameter file holds are needed; the later parameters keep their defaults when absent.
    const int expected = DenoisingBaseParameterCount;
    if (read < expected)
      return fail("--denoise-params: " + denoiseFile + " holds only " + std::to_string(read) + " of the " +
                  std::to_string(expected) + " parameters in the expected form");
  }

  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    // Already applied above; here the value is only stepped over, so that it is not taken for the
    // scan folder.
    if (arg == "--kind" || arg == "--purpose" || arg == "--denoise-params")
    {
      if (i + 1 >= argc)
        return fail(arg + " needs a value");
      ++i;
      continue;
    }
    if (const ParameterOption *option = FindOption(arg))
    {
      // The last value sits at i + count, which must be below argc: with argc 5, an option at 2
      // that takes three values would need index 5 and is refused.
      if (i + option->count >= argc)
        return fail(arg + " needs " +
                    (option->choices ? Join(option->choices, " or ")
                     : option->count == 3 ? std::string("three numbers")
                     : option->real       ? std::string("a number")
                                          : std::string("a whole number")));
      // The words are taken as they come, even with a leading minus sign, so negative numbers
      // reach the parser. Ranges are not tested until Check.
      for (int k = 0; k < option->count; ++k)
        if (!option->parse(a.settings, argv[++i], k))
          return fail(arg + ": \"" + argv[i] + "\" is not " +
                      (option->choices ? "one of " + Join(option->choices, ", ")
                       : option->real  ? std::string("a number")
                                       : std::string("a whole number")));
    }
    else if (arg == "--pictures")
    {
      a.pictures = true;
    }
    else if (arg == "--region" || arg == "--report")
    {
      if (i + 1 >= argc)
        return fail(arg + " needs a file name");
      (arg == "--region" ? a.regionFile : a.reportFile) = argv[++i];
    }
    else if (arg.size() > 1 && arg[0] == '-')
    {
      // Reached by any other word with a leading dash; a single "-" is not an option and counts as
      // a folder name.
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

  // Every value in its declared range, before anything is read or written.
  const std::string problem = a.settings.Check();
  if (!problem.empty())
  {
    // Line breaks become spaces so that the error stays on one line.
    std::string flat = problem;
    for (char &c : flat)
      if (c == '\n')
        c = ' ';
    return fail(flat);
  }
  if (a.settings.dicomFolder.empty())
    return fail("no scan folder given (see --help)");
  // "scans//" becomes "scans", while the root folder "/" keeps its only character.
  while (a.settings.dicomFolder.size() > 1 && a.settings.dicomFolder.back() == '/')
    a.settings.dicomFolder.pop_back();
  // With an error code is_directory does not throw; a path that cannot be examined gives false and
  // is refused here.
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::path(a.settings.dicomFolder), ec))
    return fail("the scan folder " + a.settings.dicomFolder + " does not exist");
  if (!a.reportFile.empty())
  {
    // A bare file name has an empty parent, meaning the current folder, and needs no test. Testing
    // now reports a missing folder before the run instead of after it.
    const std::filesystem::path parent = std::filesystem::path(a.reportFile).parent_path();
    if (!parent.empty() && !std::filesystem::is_directory(parent, ec))
      return fail("--report: the folder of " + a.reportFile + " does not exist");
  }
  return true;
}
