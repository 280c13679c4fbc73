// The reader's literal rule over one piece of text, character by character.
#pragma once

#include <string>

#include "script/script_encoding.h"

// What each byte of a scanned text is.
enum LiteralClass : char {
  LITERAL_OUTSIDE = 'o',  // outside any literal
  LITERAL_INSIDE = 'l',   // part of a literal, its apostrophes included
};

struct CLiteralScan {
  bool openAtEnd = false;
  // Offset of the apostrophe that opened the literal still open at the end; -1
  // when none is open or it was open already at the start of the text.
  int openerOffset = -1;
};

// Outside a literal an apostrophe opens one; inside, an apostrophe followed
// directly by a second one is passed over with it and any other closes it. A
// character of several bytes (the code page's double-byte one, or UTF-8's) is
// stepped over whole, all its bytes taking the class of its position. `classes`, when given, receives one
// LiteralClass per byte of `text`.
CLiteralScan ScanLiterals(const std::string& text, bool openAtStart, std::string* classes = nullptr,
                          TextEncoding encoding = TEXT_CODE_PAGE);
