/*
 * Turns denoising parameters into "key : value" lines and back, with one field table giving the
 * order, key and type in both directions. Saving joins the lines and writes them in one atomic
 * step; loading walks the same table with a scanner and stops at the first mismatch. Reals are
 * saved with five decimals, so a loaded value can differ from the one saved beyond the fifth.
 */
#include "ParameterFile.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>

#include "AtomicFile.h"

namespace
{
std::string Fixed(double value, int decimals)
{
  // The classic locale keeps out a decimal comma and digit grouping: 3 with five decimals gives
  // "3.00000".
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.setf(std::ios::fixed);
  text.precision(decimals);
  text << value;
  return text.str();
}

std::string Real(double value)
{
  return Fixed(value, 5);
}

std::string Real6(double value)
{
  return Fixed(value, 6);
}

// A cursor over the file's text that matches "<key> : <number>" the way a scanf pattern with blanks does.
class Scanner
{
public:
  explicit Scanner(const std::string &text) : text(text) {}

  // Stores the value on a full match. After a failure the cursor may already stand past the
  // blanks, the key or the colon, so the same line cannot be tried again.
  template <typename Number>
  bool Read(const char *key, Number &value)
  {
    this->SkipBlanks();
    const std::string k = key;
    if (this->text.compare(this->at, k.size(), k) != 0)
      return false;
    this->at += k.size();
    this->SkipBlanks();
    // A key that is just the beginning of a longer word ends here, since no colon follows it.
    if (this->at >= this->text.size() || this->text[this->at] != ':')
      return false;
    ++this->at;
    this->SkipBlanks();
    const char *first = this->text.data() + this->at;
    const char *last = this->text.data() + this->text.size();
    // from_chars refuses a leading plus sign, which scanf accepts.
    if (first < last && *first == '+')
      ++first;
    Number parsed{};
    // Stops at the first character that does not belong to the number. For a whole-number field
    // "3.5" yields 3 and leaves ".5", so the next key fails to match. A number too large for the
    // type is an error and leaves the value alone.
    const auto result = std::from_chars(first, last, parsed);
    if (result.ec != std::errc())
      return false;
    value = parsed;
    this->at = result.ptr - this->text.data();
    return true;
  }

private:
  void SkipBlanks()
  {
    while (this->at < this->text.size() && std::isspace(static_cast<unsigned char>(this->text[this->at])))
      ++this->at;
  }

  // Held by reference, so the text must outlive the scanner. The cursor never passes the text's
  // end, beyond which compare would throw.
  const std::string &text;
  std::size_t at = 0;
};
} // namespace

std::string ParameterFileLine(const ParameterField<DenoisingParameters> &field, const DenoisingParameters &p,
                              bool sixDecimals)
{
  // The field table hands values out as double, so whole-number fields are cast back to int for
  // printing.
  const double value = field.get(p, 0);
  char text[128];
  if (field.type == ParameterType::Real)
    std::snprintf(text, sizeof text, "%s : %s", field.key, sixDecimals ? Real6(value).c_str() : Real(value).c_str());
  else
    std::snprintf(text, sizeof text, "%s : %d", field.key, static_cast<int>(value));
  return text;
}

std::vector<std::string> DenoisingParameterLines(const DenoisingParameters &p)
{
  std::vector<std::string> lines;
  for (const auto &field : DenoisingParameters::Fields())
    lines.push_back(ParameterFileLine(field, p, false));
  return lines;
}

std::vector<std::string> LoadedParameterLines(const DenoisingParameters &p)
{
  std::vector<std::string> lines;
  for (const auto &field : DenoisingParameters::Fields())
    lines.push_back(ParameterFileLine(field, p, true));
  return lines;
}

StepResult SaveDenoisingParameters(const std::string &path, const DenoisingParameters &parameters)
{
  std::string text;
  for (const std::string &line : DenoisingParameterLines(parameters))
    text += line + '\n';
  const StepResult written = WriteBytesAtomically(path, text);
  if (!written)
    return StepResult::Failure("Cannot write the De-Noising Parameters file : " + path + " (" + written.failure + ")");
  return written;
}

int LoadDenoisingParameters(const std::string &path, DenoisingParameters &p, std::string *error)
{
  std::error_code ec;
  // Checked before opening, because on some systems a directory opens as a stream without an
  // error.
  if (!std::filesystem::is_regular_file(std::filesystem::path(path), ec))
  {
    if (error)
      *error = "Cannot read the De-Noising Parameters file : " + path;
    return -1;
  }
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in)
  {
    if (error)
      *error = "Cannot read the De-Noising Parameters file : " + path;
    return -1;
  }
  // The file is a few short lines; anything much longer is not one.
  std::string text;
  // At most 65536 bytes are read; the second resize cuts the buffer to what arrived, so no zero
  // bytes follow a short file's text.
  text.resize(1 << 16);
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));

  // Field by field in the file's order; the first line that does not match ends the reading.
  Scanner scan(text);
  int read = 0;
  for (const auto &field : DenoisingParameters::Fields())
  {
    bool matched = false;
    if (field.type == ParameterType::Real)
    {
      double value = 0.0;
      matched = scan.Read(field.key, value);
      if (matched)
        field.set(p, 0, value);
    }
    else
    {
      int value = 0;
      matched = scan.Read(field.key, value);
      if (matched)
        field.set(p, 0, value);
    }
    if (!matched)
      break;
    ++read;
  }
  // A file that holds the nine parameters the file has always held, and not the later ones, was written before
  // those existed: they take their defaults.
  const auto &fields = DenoisingParameters::Fields();
  // The count decides, not the reason for stopping: with nine read, a missing and a malformed
  // tenth line both give defaults from index 9 on. With eight read, the rest keep the caller's
  // values.
  if (read >= DenoisingBaseParameterCount)
    for (std::size_t i = static_cast<std::size_t>(read); i < fields.size(); ++i)
      fields[i].set(p, 0, fields[i].Default());
  return read;
}
