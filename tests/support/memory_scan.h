// Looks for a text in the whole writable memory of the test process: heap, data
// and every thread's stack, freed blocks and dead stack frames included. It
// shows whether the code under test left a copy of a secret anywhere.
//
// The text is handed over "shifted" (every byte plus one) so that neither the
// test's nor the scanner's own copy of it is a match; Unshift gives the real text
// into a buffer the test wipes after use.
#pragma once

#include <cstddef>
#include <string>

namespace tolvex_test {

// `text` with every byte one higher.
std::string Shift(const std::string& text);
// Writes the real text of `shifted` to `out` (shifted.size() bytes, no terminator).
void Unshift(const std::string& shifted, char* out);
// Places in readable, writable mappings of this process that hold the end of the
// real text of `shifted`: its last kScannedTail bytes, and never its first byte.
// The allocator overwrites the first bytes of a block it takes back, and a short
// string moved from gets a terminator in its first byte, so a copy left unwiped
// keeps only its rest; a whole copy counts at least once.
constexpr size_t kScannedTail = 12;
size_t CountInMemory(const std::string& shifted);

}  // namespace tolvex_test
