#pragma once
// A private folder in the system's temporary folder, removed with everything
// in it when the object goes: for files a library will only write to a path,
// and stores that must not touch the user's own.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/Error.h"

namespace kestrelo {

class ScratchFolder {
 public:
  // prefix: the start of the folder's name ("kestrelo-xlsx", ...).
  explicit ScratchFolder(const std::string& prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) throw Error("cannot create a temporary folder");
    path_ = tmpl;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kestrelo
