/*
 * Turns the bytes of a file into the EEPROM contents a run starts from. The loader first fills the
 * window with FF, then either copies a raw image of exactly the right size or hands the text to
 * the S-record reader. That reader checks each record's form, checksum and address range before
 * storing its data. Errors come back as text and an empty optional means success; after an error
 * the result may already hold data from earlier records. Notes report oddities that do not stop
 * the load.
 */
#include "hc11sim/eeprom_image.h"

#include <cctype>
#include <cstdio>
#include <string_view>

namespace hc11::sim {

namespace {

std::string hex4(unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", value & 0xFFFFU);
  return buf;
}

// Both ends are inclusive, hence the minus one: base B600 and size 512 give B600-B7FF.
std::string windowText(chip::EepromWindow w) {
  return hex4(w.base) + "-" + hex4(unsigned{w.base} + w.size - 1U);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of a record after its type, or nothing when a pair is not hex.
std::optional<std::vector<std::uint8_t>> recordBytes(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexDigit(hex[i]);
    const int low = hexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

std::optional<std::string> readSRecords(std::string_view text, chip::EepromWindow window,
                                        EepromImage& out) {
  // Tracks which cells the file supplied. The cells cannot tell this themselves, since FF is also
  // a valid data byte.
  std::vector<bool> given(window.size, false);
  unsigned lineNo = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // CR LF counts as one line break; otherwise the line numbers in error messages would run at
    // double speed.
    if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    ++lineNo;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
      line.remove_suffix(1);
    if (line.empty()) continue;
    const std::string where = "line " + std::to_string(lineNo);
    if (line.size() < 4 || (line[0] != 'S' && line[0] != 's') ||
        !std::isdigit(static_cast<unsigned char>(line[1])))
      return where + ": not an S-record";
    const auto bytes = recordBytes(line.substr(2));
    // The count byte covers everything after itself. An S1 record with one data byte has count 4,
    // for two address bytes, the data and the checksum, and so five bytes here.
    if (!bytes || bytes->empty() || (*bytes)[0] + 1U != bytes->size())
      return where + ": malformed record";
    unsigned sum = 0;
    for (const auto b : *bytes) sum += b;
    // The checksum is the ones' complement of the other bytes' sum, so adding it in must give FF
    // in the low byte: 03 + 00 + 00 + FC = FF.
    if ((sum & 0xFF) != 0xFF) return where + ": checksum does not match";
    const char type = line[1];
    const unsigned addressBytes = type == '1' ? 2 : type == '2' ? 3 : type == '3' ? 4 : 0;
    if (type == '9' || type == '8' || type == '7') {
      const unsigned n = type == '9' ? 2 : type == '8' ? 3 : 4;
      if (bytes->size() >= n + 2) {
        unsigned start = 0;
        for (unsigned i = 0; i < n; ++i) start = start << 8 | (*bytes)[1 + i];
        out.notes.push_back(
            "the file's start address is " + hex4(start) +
            "; the chip does not use it: it starts from its reset vector, or through the boot "
            "ROM's jump to the EEPROM's start");
      }
      // A termination record ends the reading, and lines after it are not looked at.
      break;
    }
    if (addressBytes == 0) continue;  // S0 header, S5/S6 counts
    if (bytes->size() < addressBytes + 2) return where + ": malformed record";
    std::uint32_t address = 0;
    for (unsigned i = 0; i < addressBytes; ++i) address = address << 8 | (*bytes)[1 + i];
    // What remains after the count byte, the address and the checksum is data.
    const std::size_t count = bytes->size() - addressBytes - 2;
    if (count == 0) continue;
    // Testing the first and last address before the loop means that no byte of a record outside
    // the window is stored. The minus one relies on empty records having been skipped above.
    if (!window.contains(address) ||
        !window.contains(address + static_cast<std::uint32_t>(count) - 1))
      return where + ": data at " + hex4(address) + "-" +
             hex4(address + static_cast<unsigned>(count) - 1U) + " lies outside the EEPROM at " +
             windowText(window);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t cell = address - window.base + i;
      out.cells[cell] = (*bytes)[1 + addressBytes + i];
      given[cell] = true;
    }
  }
  // The installers send the data bytes one after another from the window's
  // start, whatever the addresses say: a file with gaps, or one that does not
  // start there, is placed differently on a real chip.
  std::size_t firstGap = 0;
  while (firstGap < given.size() && given[firstGap]) ++firstGap;
  // A gap matters only if data follows it. With cells 0, 1 and 4 given, firstGap is 2 and cell 4
  // triggers the note; a file that merely ends early does not.
  bool later = false;
  for (std::size_t i = firstGap; i < given.size(); ++i) later = later || given[i];
  if (later)
    out.notes.push_back("the data is not one block from " + hex4(window.base) + " (nothing at " +
                        hex4(window.base + static_cast<unsigned>(firstGap)) +
                        "): kavlen and tormid install the data bytes one after another from " +
                        hex4(window.base) + ", so an installed chip would not hold this image");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> loadEepromImage(const std::vector<std::uint8_t>& file,
                                           chip::EepromWindow window, EepromImage& out) {
  // Clears cells and notes left from an earlier load into the same object.
  out = EepromImage{};
  out.cells.assign(window.size, 0xFF);
  if (file.size() >= 2 && (file[0] == 'S' || file[0] == 's') && std::isdigit(file[1])) {
    out.fromSRecords = true;
    return readSRecords(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()),
                        window, out);
  }
  if (file.size() != window.size)
    return "an EEPROM image (as --dump writes it) of this part is " + std::to_string(window.size) +
           " bytes, for " + windowText(window) + "; this file has " + std::to_string(file.size()) +
           " and is not S-records either";
  out.cells = file;
  return std::nullopt;
}

}  // namespace hc11::sim
