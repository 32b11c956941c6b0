// Files in one directory, names matched without regard to case, with the
// PC's rules for reading text lines.
#pragma once

#include <string>

#include "platform/platform.h"

namespace hc11 {

class PosixFiles : public Files {
 public:
  explicit PosixFiles(std::string directory = ".") : directory_(std::move(directory)) {}
  std::unique_ptr<TextFile> openText(const std::string& name) override;
  std::unique_ptr<BinaryFile> openBinary(const std::string& name) override;

 private:
  std::string directory_;
};

// The error code for an errno value of a file operation.
ErrorCode fileErrorCode(int error);

}  // namespace hc11
