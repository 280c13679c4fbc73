// Any path through the checksum run's filters and its program name: the
// filters agree with each other and with the path's own letters, and the
// program name is the lower-cased path from its "\htdocs" on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "checksum/checksum_run.h"
#include "platform/platform.h"

namespace {

constexpr const char* kScriptExtensions[] = {".php", ".js", ".tpl", ".inc", ".htm", ".html"};

std::string Lower(std::string text) {
  platform::LowerInPlace(text);
  return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string path(reinterpret_cast<const char*>(bytes), size);
  CChecksumRun run(nullptr);  // the filters and the name write no log
  const std::string lower = Lower(path);

  const bool script = run.HasScriptExtension(path);
  bool endsWithExtension = false;
  for (const char* extension : kScriptExtensions) endsWithExtension |= EndsWith(lower, extension);
  // A script extension is the text from the last "." on, with no "\" or ":" in it.
  if (script && !endsWithExtension) abort();
  const size_t dot = lower.rfind('.');
  if (endsWithExtension && lower.find_first_of("\\:", dot) == std::string::npos && !script) abort();

  const bool inWebTree = run.IsInWebTree(path);
  if (run.IsCandidate(path) != (inWebTree && script)) abort();
  // Resolving "." and ".." removes whole names only: the tree's names are in the path itself.
  if (inWebTree && (lower.find("htdocs") == std::string::npos || lower.find("varellion_php") == std::string::npos))
    abort();

  const std::string name = run.ProgramName(path).str();
  const size_t htdocs = lower.find("\\htdocs");
  if (name != (htdocs == std::string::npos ? lower : lower.substr(htdocs + 1))) abort();
  if (Lower(name) != name) abort();
  return 0;
}
