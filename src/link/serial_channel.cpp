#include "link/serial_channel.h"

namespace hc11 {

std::string portSpec(char portDigit) {
  return std::string("com") + portDigit + ":1200,N,8,1,BIN,CD0,CS0,DS0,OP0,RS";
}

void openChannel(Platform& platform, const std::string& portText) {
  // Only the port number varies; the line settings are the adaptor's fixed
  // ones and the rest of the text documents them.
  const int port = portText.size() > 3 && portText[3] == '2' ? 2 : 1;
  platform.serial.open(port);
}

}  // namespace hc11
