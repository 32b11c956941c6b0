#include "platform/win32/windows_api.h"

#include "platform/win32/error_codes.h"

namespace hc11::win32 {

static_assert(winerror::fileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(winerror::pathNotFound == ERROR_PATH_NOT_FOUND);
static_assert(winerror::accessDenied == ERROR_ACCESS_DENIED);
static_assert(winerror::invalidHandle == ERROR_INVALID_HANDLE);
static_assert(winerror::sharingViolation == ERROR_SHARING_VIOLATION);
static_assert(winerror::notSupported == ERROR_NOT_SUPPORTED);
static_assert(winerror::invalidName == ERROR_INVALID_NAME);
static_assert(winerror::badNetPath == ERROR_BAD_NETPATH);
static_assert(commerror::rxOver == CE_RXOVER && commerror::overrun == CE_OVERRUN &&
              commerror::rxParity == CE_RXPARITY && commerror::frame == CE_FRAME &&
              commerror::lineBreak == CE_BREAK);

std::string errorText(DWORD error) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = n > 0 && text != nullptr ? std::string(text, n) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                             result.back() == ' ' || result.back() == '.'))
    result.pop_back();
  const std::string number = "Windows error " + std::to_string(error);
  return result.empty() ? number : result + " (" + number + ")";
}

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

}  // namespace hc11::win32
