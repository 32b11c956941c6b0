// Files in one directory, names matched without regard to case, with the
// PC's rules for reading text lines. Each platform implements it beside its
// other services.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace hc11 {

class DirectoryFiles : public Files {
 public:
  explicit DirectoryFiles(std::string directory = ".") : directory_(std::move(directory)) {}
  std::unique_ptr<TextFile> openText(const std::string& name) override;
  std::unique_ptr<BinaryFile> openBinary(const std::string& name) override;

 private:
  std::string directory_;
};

}  // namespace hc11
