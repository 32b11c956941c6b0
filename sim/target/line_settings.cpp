/*
 * Translates a termios structure into the few facts a host's port is judged by. readLineSettings
 * gathers speed, line editing, VMIN and VTIME, and names the settings that keep the line from
 * being raw; describe turns the result into one line of text. B0 and a speed missing from the
 * table both come out as 0.
 */
#include "target/line_settings.h"

namespace hc11::sim {

unsigned baudFromSpeed(speed_t speed) {
  struct Entry {
    speed_t code;
    unsigned baud;
  };
  // speed_t values are codes that need not equal the baud number, hence a table rather than a
  // cast.
  static const Entry table[] = {
      {B0, 0},         {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},
      {B150, 150},     {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},
      {B1800, 1800},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
      {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
  };
  for (const auto& e : table)
    if (e.code == speed) return e.baud;
  return 0;
}

LineSettings readLineSettings(const termios& t) {
  LineSettings s;
  s.baud = baudFromSpeed(cfgetospeed(&t));
  s.canonical = (t.c_lflag & ICANON) != 0;
  s.vmin = t.c_cc[VMIN];
  s.vtime = t.c_cc[VTIME];
  struct Flag {
    tcflag_t termios::*field;
    tcflag_t bit;
    const char* name;
  };
  // The table order fixes the order of the names, so two readings of the same settings compare
  // equal.
  static const Flag flags[] = {
      {&termios::c_iflag, IGNBRK, "IGNBRK"}, {&termios::c_iflag, BRKINT, "BRKINT"},
      {&termios::c_iflag, PARMRK, "PARMRK"}, {&termios::c_iflag, ISTRIP, "ISTRIP"},
      {&termios::c_iflag, INLCR, "INLCR"},   {&termios::c_iflag, IGNCR, "IGNCR"},
      {&termios::c_iflag, ICRNL, "ICRNL"},   {&termios::c_iflag, IXON, "IXON"},
      {&termios::c_iflag, IXOFF, "IXOFF"},   {&termios::c_oflag, OPOST, "OPOST"},
      {&termios::c_lflag, ECHO, "ECHO"},     {&termios::c_lflag, ECHONL, "ECHONL"},
      {&termios::c_lflag, ICANON, "ICANON"}, {&termios::c_lflag, ISIG, "ISIG"},
      {&termios::c_lflag, IEXTEN, "IEXTEN"}, {&termios::c_cflag, PARENB, "PARENB"},
      {&termios::c_cflag, CSTOPB, "CSTOPB"}, {&termios::c_cflag, CRTSCTS, "CRTSCTS"},
  };
  for (const auto& f : flags)
    if ((t.*f.field & f.bit) != 0) s.notRaw.emplace_back(f.name);
  // CSIZE covers several bits, so the whole field is compared; testing single bits could take CS7
  // for CS8.
  if ((t.c_cflag & CSIZE) != CS8) s.notRaw.emplace_back("not CS8");
  return s;
}

std::string LineSettings::describe() const {
  std::string text = baud ? std::to_string(baud) + " baud" : std::string("non-standard speed");
  if (notRaw.empty()) {
    text += ", raw";
  } else {
    text += ", not raw:";
    for (const auto& n : notRaw) text += " " + n;
  }
  // VMIN and VTIME only govern reads without line editing.
  if (!canonical) text += ", VMIN " + std::to_string(vmin) + " VTIME " + std::to_string(vtime);
  return text;
}

}  // namespace hc11::sim
