/*
 * Keeps whole files in a map and opens readers over them. Both open calls go through source(),
 * which decides between refusal, absence and content, and then wrap its bytes in the platform's
 * text or binary reader.
 */
#include "support/memory_files.h"

#include <cctype>

namespace hc11::test {

namespace {

std::string lowerCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void MemoryFiles::put(const std::string& name, std::string bytes) {
  // Only the key is lowered; the name as given stays beside the bytes and becomes the reader's
  // name.
  files_[lowerCase(name)] = {name, std::move(bytes)};
}

void MemoryFiles::refuse(const std::string& name, ErrorCode code, std::string detail) {
  refused_[lowerCase(name)] = {code, std::move(detail)};
}

void MemoryFiles::allow(const std::string& name) { refused_.erase(lowerCase(name)); }

std::unique_ptr<TextFile> MemoryFiles::openText(const std::string& name) {
  return std::make_unique<SourceTextFile>(source(name));
}

std::unique_ptr<BinaryFile> MemoryFiles::openBinary(const std::string& name) {
  return std::make_unique<SourceBinaryFile>(source(name));
}

std::unique_ptr<ByteSource> MemoryFiles::source(const std::string& name) {
  // Counted before the checks, so refused and missing openings count too.
  ++opens;
  const std::string key = lowerCase(name);
  // Checked before the lookup, so a name can be refused whether or not it has content, and put()
  // does not lift a refusal.
  if (auto r = refused_.find(key); r != refused_.end())
    throw PlatformFailure{r->second.first, "opening " + name, r->second.second};
  auto it = files_.find(key);
  if (it == files_.end()) throw PlatformFailure{53, "opening " + name, "No such file or directory"};
  return std::make_unique<MemorySource>(it->second.second, it->second.first);
}

}  // namespace hc11::test
