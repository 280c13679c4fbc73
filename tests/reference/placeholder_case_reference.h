// The placeholder normalisation as the plain procedure writes it: a search of the
// upper-cased text from hit to hit, each hit's spelling replaced throughout the
// text. Quadratic in the number of hits; the reference for the one-pass version.
#pragma once

#include <cstring>

#include "platform/cstring.h"

inline void PlainNormalisePlaceholderCase(CString& text, const char* placeholder) {
  CString upper = text;
  upper.MakeUpper();
  const int length = static_cast<int>(std::strlen(placeholder));
  for (int hit = upper.Find(placeholder, 0); hit >= 0; hit = upper.Find(placeholder, hit + length)) {
    const CString spelled = text.Mid(hit, length);
    text.Replace(spelled, placeholder);
  }
}
