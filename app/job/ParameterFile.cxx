#include "ParameterFile.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>

namespace
{
std::string Real(double value)
{
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.setf(std::ios::fixed);
  text.precision(5);
  text << value;
  return text.str();
}

// A cursor over the file's text that matches "<key> : <number>" the way a scanf pattern with blanks does.
class Scanner
{
public:
  explicit Scanner(const std::string &text) : text(text) {}

  template <typename Number>
  bool Read(const char *key, Number &value)
  {
    this->SkipBlanks();
    const std::string k = key;
    if (this->text.compare(this->at, k.size(), k) != 0)
      return false;
    this->at += k.size();
    this->SkipBlanks();
    if (this->at >= this->text.size() || this->text[this->at] != ':')
      return false;
    ++this->at;
    this->SkipBlanks();
    const char *first = this->text.data() + this->at;
    const char *last = this->text.data() + this->text.size();
    if (first < last && *first == '+')
      ++first;
    Number parsed{};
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

  const std::string &text;
  std::size_t at = 0;
};
} // namespace

std::vector<std::string> DenoisingParameterLines(const DenoisingParameters &p)
{
  return {"DenoiseType : " + std::to_string(p.denoiseType),
          "LocalScheme : " + std::to_string(p.localScheme),
          "CentralFace : " + std::to_string(p.centralFace ? 1 : 0),
          "radius : " + Real(p.radius),
          "sigma_s : " + Real(p.sigmaS),
          "sigma_r : " + Real(p.sigmaR),
          "smoothness : " + Real(p.smoothness),
          "Normal_Iteration_Num : " + std::to_string(p.normalIterations),
          "Vertex_Iteration_Num : " + std::to_string(p.vertexIterations)};
}

bool SaveDenoisingParameters(const std::string &path, const DenoisingParameters &parameters, std::string *error)
{
  namespace fs = std::filesystem;
  const fs::path target = fs::u8path(path);
  fs::path temporary = target;
  temporary += ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const std::string &line : DenoisingParameterLines(parameters))
      out << line << '\n';
    out.flush();
    if (!out)
    {
      std::error_code ec;
      fs::remove(temporary, ec);
      if (error)
        *error = "Cannot write the De-Noising Parameters file : " + path;
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temporary, target, ec);
  if (ec)
  {
    fs::remove(temporary, ec);
    if (error)
      *error = "Cannot write the De-Noising Parameters file : " + path;
    return false;
  }
  return true;
}

int LoadDenoisingParameters(const std::string &path, DenoisingParameters &p, std::string *error)
{
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::u8path(path), ec))
  {
    if (error)
      *error = "Cannot read the De-Noising Parameters file : " + path;
    return -1;
  }
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in)
  {
    if (error)
      *error = "Cannot read the De-Noising Parameters file : " + path;
    return -1;
  }
  // The file is nine short lines; anything much longer is not one.
  std::string text;
  text.resize(1 << 16);
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));

  Scanner scan(text);
  int centralFace = p.centralFace ? 1 : 0;
  int read = 0;
  const bool all = scan.Read("DenoiseType", p.denoiseType) && ++read && scan.Read("LocalScheme", p.localScheme) &&
                   ++read && scan.Read("CentralFace", centralFace) && ++read && scan.Read("radius", p.radius) &&
                   ++read && scan.Read("sigma_s", p.sigmaS) && ++read && scan.Read("sigma_r", p.sigmaR) && ++read &&
                   scan.Read("smoothness", p.smoothness) && ++read &&
                   scan.Read("Normal_Iteration_Num", p.normalIterations) && ++read &&
                   scan.Read("Vertex_Iteration_Num", p.vertexIterations) && ++read;
  (void)all;
  p.centralFace = centralFace != 0;
  return read;
}
