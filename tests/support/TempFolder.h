#pragma once

#include <string>

// A fresh folder below the system's temporary folder, removed with everything in it when the object goes.
class TempFolder
{
public:
  explicit TempFolder(const std::string &hint = "castrel");
  ~TempFolder();
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  const std::string &Path() const { return this->path; }
  std::string operator/(const std::string &name) const { return this->path + "/" + name; }

private:
  std::string path;
};
