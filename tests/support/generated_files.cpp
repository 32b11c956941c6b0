/*
 * Serves file content that is computed while it is read, so its size costs no memory. MadeUpFiles
 * looks a name up in its own lists and calls the maker found there at each opening; other names go
 * on to the wrapped file service. The readers then advance a position and ask a rule for each byte
 * or character, building only what the caller wants.
 */
#include "support/generated_files.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace hc11::test {

namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

template <typename Maker>
Maker* find(std::vector<std::pair<std::string, Maker>>& makers, const std::string& name) {
  // Stored names are already lower case, because text() and binary() lower them on insertion, so
  // only the name asked for is lowered here.
  for (auto& [n, maker] : makers)
    if (n == lower(name)) return &maker;
  return nullptr;
}

}  // namespace

int GeneratedBytes::get() {
  if (position_ >= size_) return -1;
  // Bytes read again after a rewind count again; peeks and reads at the end do not count.
  if (taken_ != nullptr) ++*taken_;
  return byteAt_(position_++);
}

LineHead GeneratedText::readLineHead(std::size_t limit, LineRest rest) {
  if (next_ >= lines_.size()) throw PlatformFailure{62, "reading generated", "no line is left"};
  const Line& line = lines_[next_++];
  LineHead head;
  head.length = line.length;
  // The inner min brings the limit into the signed range first: a limit of SIZE_MAX cast directly
  // would become -1 and win the outer min.
  const auto kept = static_cast<std::size_t>(std::min<std::int64_t>(
      line.length, static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX))));
  // A line of gigabytes held whole would take the machine's memory; the test
  // fails instead.
  if (kept > (64u << 20))
    throw std::runtime_error("a line of " + std::to_string(line.length) +
                             " characters is held whole");
  for (std::size_t i = 0; i < kept; ++i) head.text += line.charAt(static_cast<std::int64_t>(i));
  if (rest == LineRest::left && line.length > static_cast<std::int64_t>(kept)) {
    head.complete = false;
    head.length = static_cast<std::int64_t>(kept);
  }
  return head;
}

GeneratedText::Line GeneratedText::dataLine(std::int64_t bytes) {
  static const char* hex = "0123456789ABCDEF";
  // Eight characters of head, two hex digits per data byte, and two closing digits made by the
  // same rule. Position 70 is the high digit of byte 31 (1F), so it gives '1', and 71 gives 'F'.
  return {8 + 2 * bytes + 2, [](std::int64_t i) {
            if (i < 8) return "S1FFF800"[i];
            const std::int64_t piece = (i - 8) / 2;
            const int value = static_cast<int>(piece & 0xFF);
            return hex[(i - 8) % 2 == 0 ? value >> 4 : value & 15];
          }};
}

GeneratedText::Line GeneratedText::terminatingLine() {
  return {10, [](std::int64_t i) { return "S9030000FC"[i]; }};
}

std::unique_ptr<TextFile> MadeUpFiles::openText(const std::string& name) {
  if (auto* maker = find(texts_, name)) return (*maker)();
  return inner_.openText(name);
}

std::unique_ptr<BinaryFile> MadeUpFiles::openBinary(const std::string& name) {
  if (auto* maker = find(binaries_, name)) return std::make_unique<SourceBinaryFile>((*maker)());
  return inner_.openBinary(name);
}

std::function<std::unique_ptr<TextFile>()>& MadeUpFiles::text(const std::string& name) {
  if (auto* maker = find(texts_, name)) return *maker;
  // The new maker is empty until the caller assigns it. Assign through the reference at once:
  // adding another name may move the vector's elements and leave it dangling.
  return texts_.emplace_back(lower(name), nullptr).second;
}

std::function<std::unique_ptr<ByteSource>()>& MadeUpFiles::binary(const std::string& name) {
  if (auto* maker = find(binaries_, name)) return *maker;
  return binaries_.emplace_back(lower(name), nullptr).second;
}

}  // namespace hc11::test
