#pragma once

#include <cstddef>
#include <cstdint>

// MD5 message digest (RFC 1321).
struct CMd5 {
  uint32_t state[4];
  uint32_t count[2];  // bits so far, low word first
  unsigned char buffer[64];

  void Init();
  void Update(const unsigned char* input, size_t length);
  void Final(unsigned char digest[16]);
  void Transform(const unsigned char block[64]);
};

// Writes `count` bytes as lower-case hexadecimal ("%02x" each) and a terminating
// zero into `out` (at least 2 * count + 1 characters); returns `out`.
char* ToHex(const unsigned char* bytes, size_t count, char* out);
