#include "script/placeholder_case.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

// Why one pass gives the plain procedure's result: upper-casing the placeholder
// leaves it as it is, so replacing a spelling never changes the upper-cased text,
// and every occurrence of a spelling in the text is a hit position of the
// upper-cased text. Two hit positions overlap in a "%" only, which every spelling
// shares, so a replacement changes the spelling of no other position. Each
// replacement of one spelling, left to right without overlaps, therefore picks
// from the positions of that spelling not yet replaced; a hit already replaced
// reads as the placeholder and changes nothing.
void NormalisePlaceholderCase(CString& text, const char* placeholder, TextEncoding encoding) {
  const size_t length = std::strlen(placeholder);
  std::string& bytes = text.str();
  if (length == 0 || bytes.find(placeholder[0]) == std::string::npos) return;
  std::string upper = bytes;
  platform::UpperInPlace(upper);

  // Every position, on a character boundary, where the upper-cased text reads
  // the placeholder, grouped by the text's spelling there.
  struct Position {
    size_t offset;
    size_t spelling;
    bool replaced;
  };
  std::vector<Position> positions;
  std::vector<std::vector<size_t>> spellings;  // indexes into positions, in order
  std::unordered_map<std::string, size_t> spellingIndex;
  const char* const begin = upper.data();
  const char* const end = begin + upper.size();
  for (const char* p = begin; p < end; p += ScriptCharStep(encoding, p, end)) {
    if (*p != placeholder[0] || static_cast<size_t>(end - p) < length || std::memcmp(p, placeholder, length) != 0)
      continue;
    const size_t offset = static_cast<size_t>(p - begin);
    const auto [entry, added] = spellingIndex.try_emplace(bytes.substr(offset, length), spellings.size());
    if (added) spellings.emplace_back();
    spellings[entry->second].push_back(positions.size());
    positions.push_back(Position{offset, entry->second, false});
  }

  size_t searchFrom = 0;  // where the search for the next hit begins
  for (const Position& hit : positions) {
    if (hit.offset < searchFrom) continue;
    searchFrom = hit.offset + length;
    if (hit.replaced) continue;
    std::vector<size_t>& same = spellings[hit.spelling];
    size_t nextFree = 0;  // the next replacement may begin here
    for (size_t index : same) {
      Position& candidate = positions[index];
      if (candidate.offset < nextFree) continue;
      candidate.replaced = true;
      nextFree = candidate.offset + length;
    }
    // Those left overlapped a replaced one; a later hit of this spelling picks from them.
    same.erase(std::remove_if(same.begin(), same.end(), [&](size_t index) { return positions[index].replaced; }),
               same.end());
  }
  for (const Position& position : positions)
    if (position.replaced) bytes.replace(position.offset, length, placeholder);
}
