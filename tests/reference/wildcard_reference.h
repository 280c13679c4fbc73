// Wildcard matching as the plain recursion writes it: a star tries every length
// in turn. Exponential in the stars for some patterns; the reference for the
// greedy matcher.
#pragma once

#include <cstring>
#include <string>

#include "platform/platform.h"

inline bool SameLetterNoCase(char a, char b) {
  std::string pair{a, b};
  platform::LowerInPlace(pair);
  return pair[0] == pair[1];
}

inline bool RecursiveWildcardMatch(const char* pattern, const char* name) {
  if (std::strcmp(pattern, "*.*") == 0) return true;
  while (*pattern != '\0') {
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      if (*pattern == '\0') return true;
      for (const char* n = name; *n != '\0'; ++n)
        if (RecursiveWildcardMatch(pattern, n)) return true;
      return false;
    }
    if (*name == '\0') return false;
    if (*pattern != '?' && !SameLetterNoCase(*pattern, *name)) return false;
    ++pattern;
    ++name;
  }
  return *name == '\0';
}
