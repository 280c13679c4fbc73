#pragma once

#include "platform/cstring.h"
#include "script/script_encoding.h"

// Rewrites the spellings of `placeholder` (given in upper case, "%SCHEMA%") in
// `text` in upper case, with the result of the plain procedure: search the
// upper-cased text from hit to hit (each search after the previous hit) and, for
// each hit, replace every occurrence of the text's spelling at that position with
// the placeholder. Costs one pass over the text however many hits it holds.
void NormalisePlaceholderCase(CString& text, const char* placeholder, TextEncoding encoding = TEXT_CODE_PAGE);
