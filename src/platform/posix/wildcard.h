#pragma once

namespace platform {

// Windows wildcard matching of a file name, case-insensitive in Windows-1252:
// "*" stands for any run of characters, "?" for one; "*.*" matches every name.
// Costs at most the product of the two lengths, whatever the pattern.
bool WildcardMatch(const char* pattern, const char* name);

}  // namespace platform
