// Device names on Windows: the COM port a program opens, and file names
// that would open a device.
#include "platform/win32/device_names.h"

#include <gtest/gtest.h>

namespace hc11::win32 {
namespace {

TEST(ComDevicePath, DefaultsAndChosenNames) {
  struct Case {
    int port;
    const char* chosen;
    std::string path;
  };
  const Case cases[] = {
      {1, nullptr, "\\\\.\\COM1"},
      {2, nullptr, "\\\\.\\COM2"},
      {1, "", "\\\\.\\COM1"},
      // COM10 and above open only with the prefix.
      {1, "COM9", "\\\\.\\COM9"},
      {2, "COM12", "\\\\.\\COM12"},
      {1, "\\\\.\\COM9", "\\\\.\\COM9"},
      {1, "\\\\?\\USB#VID_0403", "\\\\?\\USB#VID_0403"},
      {3, "COM9", ""},
      {0, nullptr, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(comDevicePath(c.port, c.chosen), c.path)
        << c.port << " " << (c.chosen ? c.chosen : "(unset)");
}

TEST(ReservedDeviceName, DevicesWhateverTheCaseOrExtension) {
  for (const char* name : {"CON", "con", "Nul", "PRN", "aux", "COM1", "com9", "LPT1", "lpt9",
                           "nul.txt", "COM1.S19", "con .txt", "CON:", "sub\\con", "sub/COM2.x"})
    EXPECT_TRUE(isReservedDeviceName(name)) << name;
  for (const char* name : {"LATEST.S19", "kavlen.BIN", "COM0", "COM10", "LPT0", "CONS", "ICON",
                           "console.txt", "com", "", ".con", "con\\file.txt"})
    EXPECT_FALSE(isReservedDeviceName(name)) << name;
}

}  // namespace
}  // namespace hc11::win32
