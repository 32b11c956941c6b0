// Files in one directory, names matched without regard to case, with the
// PC's rules for reading text lines. Each platform implements it beside its
// other services.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace hc11 {

// `waiter`, when given, is asked between two reads of a file whether a
// signal has ended the run, so that a long read can be interrupted.
class DirectoryFiles : public Files {
 public:
  explicit DirectoryFiles(std::string directory = ".", Waiter* waiter = nullptr)
      : directory_(std::move(directory)), waiter_(waiter) {}
  std::unique_ptr<TextFile> openText(const std::string& name) override;
  std::unique_ptr<BinaryFile> openBinary(const std::string& name) override;
  std::vector<std::string> namesLike(const std::string& name) override;

 private:
  std::string directory_;
  Waiter* waiter_;
};

}  // namespace hc11
