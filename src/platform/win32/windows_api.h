// windows.h as every file of this platform includes it: without the rarely
// used parts and without the min and max macros that break std::min.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace hc11::win32 {

// Text of a Windows error number, for the detail of a failure.
std::string errorText(DWORD error);

// A narrow name (in the ANSI code page, as the C runtime takes file names)
// as UTF-16.
std::wstring widen(const std::string& text);

}  // namespace hc11::win32
