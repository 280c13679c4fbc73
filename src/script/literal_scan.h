// The reader's rule for literals and remarks over one line, character by
// character: what the reader, tolvex-check and the tests share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

// What each byte of a scanned line is.
enum LiteralClass : char {
  LITERAL_OUTSIDE = 'o',  // outside any literal and remark
  LITERAL_INSIDE = 'l',   // part of a literal, its quotes included
  LITERAL_REMARK = 'r',   // part of a remark that runs to the end of the line
};

// How the database's own client reads quotes and remarks. Every type: an
// apostrophe opens a literal, a doubled one inside it stands for one, and "--"
// outside a literal begins a remark. MySQL's client adds "..." literals and
// `...` names, backslash escapes inside literals, "#" remarks, and takes "--" for
// a remark only before a blank or a control character.
struct CQuoteRules {
  bool mysql = false;
  // A character of several bytes (the code page's double-byte one, or UTF-8's)
  // is stepped over whole.
  TextEncoding encoding = TEXT_CODE_PAGE;
};

inline constexpr size_t kNoRemark = static_cast<size_t>(-1);

struct CLineScan {
  int64_t lines = 0;    // by the numbering rule: one per CR, one more unless the line ends in one
  char quoteAtEnd = 0;  // the quote of the literal open at the end, 0 when none is
  // Offset of the quote that opened the literal open at the end; -1 when none is
  // open or it was open already at the start of the line.
  int openerOffset = -1;
  size_t remark = kNoRemark;       // where a remark begins, outside literals
  bool hasText = false;            // a character other than blank, tab, CR and LF before the remark
  size_t textEnd = 0;              // just after the last of those
  bool endsWithSemicolon = false;  // the last of those is a ";" outside a literal
  // The line's last character other than blank, tab, CR and LF is a ";" inside
  // its remark, and where it ends.
  bool remarkEndsWithSemicolon = false;
  size_t remarkTextEnd = 0;
};

// Scans `line`, which begins inside a literal of `quoteAtStart` (0: outside).
// A character of several bytes is stepped over whole, all its bytes taking the
// class of its position. `classes`, when given, receives one
// LiteralClass per byte.
CLineScan ScanLine(const std::string& line, char quoteAtStart, const CQuoteRules& rules,
                   std::string* classes = nullptr);
