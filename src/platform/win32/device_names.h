// Device names on Windows: which device a COM port opens, and which file
// names are devices rather than files.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace hc11::win32 {

// The device path to open for COM1 or COM2: `chosen` (the value of
// HC11_COM1 or HC11_COM2) when set and not empty, else COM1 or COM2. A bare
// name such as COM9 gets the \\.\ prefix, without which Windows knows only
// COM1 to COM9; a name that already starts with \\ is taken as it is. Empty
// for any other port number.
inline std::string comDevicePath(int portNumber, const char* chosen) {
  if (portNumber != 1 && portNumber != 2) return {};
  std::string name =
      chosen != nullptr && *chosen != '\0' ? chosen : "COM" + std::to_string(portNumber);
  if (name.starts_with("\\\\")) return name;
  return "\\\\.\\" + name;
}

// True for the names Windows keeps for devices in every directory (CON, PRN,
// AUX, NUL, COM1-COM9, LPT1-LPT9), with or without an extension or trailing
// blanks, in any folder: opening "com1.txt" would open the serial port.
inline bool isReservedDeviceName(std::string_view name) {
  if (const std::size_t slash = name.find_last_of("\\/"); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  const std::size_t dot = name.find('.');
  std::string_view stem = name.substr(0, dot);
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == ':')) stem.remove_suffix(1);
  std::string upper;
  for (char c : stem) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace hc11::win32
