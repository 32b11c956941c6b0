// Files in one directory, names matched without regard to case, with the
// PC's rules for reading text lines.
#pragma once

#include "platform/directory_files.h"
#include "platform/platform.h"

namespace hc11 {

using PosixFiles = DirectoryFiles;

// The error code for an errno value of a file operation.
ErrorCode fileErrorCode(int error);

}  // namespace hc11
