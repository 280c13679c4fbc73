// MD5 message digest as RFC 1321 defines it. The rounds are written out step
// by step and the message words are loaded once per block, so the compiler can
// keep the whole block in registers: the digest of a large tree is dominated
// by this loop.
#include "base/md5.h"

#include <cstring>

namespace {

inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Little-endian word load; memcpy keeps it free of alignment and aliasing
// assumptions and compiles to one load on little-endian machines.
inline uint32_t LoadWord(const unsigned char* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
#else
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
#endif
}

inline void StoreWord(unsigned char* p, uint32_t word) {
  p[0] = static_cast<unsigned char>(word);
  p[1] = static_cast<unsigned char>(word >> 8);
  p[2] = static_cast<unsigned char>(word >> 16);
  p[3] = static_cast<unsigned char>(word >> 24);
}

}  // namespace

// The four auxiliary functions of RFC 1321, arranged for a short dependency
// chain: in each step `b` is the word computed last, so everything that does
// not need it (the message word, the constant, the terms of c and d alone) is
// added first. F uses a form with one operation less than the RFC's; G's
// two terms never have a bit in common, so their OR equals their sum and each
// is added on its own. All give the RFC's bits.
#define MD5_STEP_F(a, b, c, d, x, s, ac) \
  a += (x) + static_cast<uint32_t>(ac);  \
  a += (d) ^ ((b) & ((c) ^ (d)));        \
  a = RotateLeft(a, s) + (b)
#define MD5_STEP_G(a, b, c, d, x, s, ac) \
  a += (x) + static_cast<uint32_t>(ac);  \
  a += (c) & ~(d);                       \
  a += (b) & (d);                        \
  a = RotateLeft(a, s) + (b)
#define MD5_STEP_H(a, b, c, d, x, s, ac) \
  a += (x) + static_cast<uint32_t>(ac);  \
  a += (b) ^ ((c) ^ (d));                \
  a = RotateLeft(a, s) + (b)
#define MD5_STEP_I(a, b, c, d, x, s, ac) \
  a += (x) + static_cast<uint32_t>(ac);  \
  a += (c) ^ ((b) | ~(d));               \
  a = RotateLeft(a, s) + (b)

void CMd5::Init() {
  state[0] = 0x67452301u;
  state[1] = 0xefcdab89u;
  state[2] = 0x98badcfeu;
  state[3] = 0x10325476u;
  count[0] = 0;
  count[1] = 0;
}

void CMd5::Update(const unsigned char* input, size_t length) {
  size_t index = (count[0] >> 3) & 0x3F;
  const uint32_t addedBits = static_cast<uint32_t>(length << 3);
  count[0] += addedBits;
  if (count[0] < addedBits) ++count[1];
  count[1] += static_cast<uint32_t>(length >> 29);

  size_t used = 0;
  if (index != 0) {
    const size_t free = 64 - index;
    if (length < free) {
      std::memcpy(buffer + index, input, length);
      return;
    }
    std::memcpy(buffer + index, input, free);
    Transform(buffer);
    used = free;
  }
  // Whole blocks straight from the input: copying them into the buffer first
  // gives the same digest and only costs time.
  for (; used + 64 <= length; used += 64) Transform(input + used);
  if (used < length) std::memcpy(buffer, input + used, length - used);
}

void CMd5::Final(unsigned char digest[16]) {
  const size_t index = (count[0] >> 3) & 0x3F;
  buffer[index] = 0x80;
  const size_t free = 63 - index;
  if (free < 8) {
    std::memset(buffer + index + 1, 0, free);
    Transform(buffer);
    std::memset(buffer, 0, 56);
  } else {
    std::memset(buffer + index + 1, 0, free - 8);
  }
  StoreWord(buffer + 56, count[0]);
  StoreWord(buffer + 60, count[1]);
  Transform(buffer);
  for (int i = 0; i < 4; ++i) StoreWord(digest + 4 * i, state[i]);
}

void CMd5::Transform(const unsigned char block[64]) {
  const uint32_t x0 = LoadWord(block + 0), x1 = LoadWord(block + 4), x2 = LoadWord(block + 8),
                 x3 = LoadWord(block + 12), x4 = LoadWord(block + 16), x5 = LoadWord(block + 20),
                 x6 = LoadWord(block + 24), x7 = LoadWord(block + 28), x8 = LoadWord(block + 32),
                 x9 = LoadWord(block + 36), x10 = LoadWord(block + 40), x11 = LoadWord(block + 44),
                 x12 = LoadWord(block + 48), x13 = LoadWord(block + 52), x14 = LoadWord(block + 56),
                 x15 = LoadWord(block + 60);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  // Round 1
  MD5_STEP_F(a, b, c, d, x0, 7, 0xd76aa478);
  MD5_STEP_F(d, a, b, c, x1, 12, 0xe8c7b756);
  MD5_STEP_F(c, d, a, b, x2, 17, 0x242070db);
  MD5_STEP_F(b, c, d, a, x3, 22, 0xc1bdceee);
  MD5_STEP_F(a, b, c, d, x4, 7, 0xf57c0faf);
  MD5_STEP_F(d, a, b, c, x5, 12, 0x4787c62a);
  MD5_STEP_F(c, d, a, b, x6, 17, 0xa8304613);
  MD5_STEP_F(b, c, d, a, x7, 22, 0xfd469501);
  MD5_STEP_F(a, b, c, d, x8, 7, 0x698098d8);
  MD5_STEP_F(d, a, b, c, x9, 12, 0x8b44f7af);
  MD5_STEP_F(c, d, a, b, x10, 17, 0xffff5bb1);
  MD5_STEP_F(b, c, d, a, x11, 22, 0x895cd7be);
  MD5_STEP_F(a, b, c, d, x12, 7, 0x6b901122);
  MD5_STEP_F(d, a, b, c, x13, 12, 0xfd987193);
  MD5_STEP_F(c, d, a, b, x14, 17, 0xa679438e);
  MD5_STEP_F(b, c, d, a, x15, 22, 0x49b40821);

  // Round 2
  MD5_STEP_G(a, b, c, d, x1, 5, 0xf61e2562);
  MD5_STEP_G(d, a, b, c, x6, 9, 0xc040b340);
  MD5_STEP_G(c, d, a, b, x11, 14, 0x265e5a51);
  MD5_STEP_G(b, c, d, a, x0, 20, 0xe9b6c7aa);
  MD5_STEP_G(a, b, c, d, x5, 5, 0xd62f105d);
  MD5_STEP_G(d, a, b, c, x10, 9, 0x02441453);
  MD5_STEP_G(c, d, a, b, x15, 14, 0xd8a1e681);
  MD5_STEP_G(b, c, d, a, x4, 20, 0xe7d3fbc8);
  MD5_STEP_G(a, b, c, d, x9, 5, 0x21e1cde6);
  MD5_STEP_G(d, a, b, c, x14, 9, 0xc33707d6);
  MD5_STEP_G(c, d, a, b, x3, 14, 0xf4d50d87);
  MD5_STEP_G(b, c, d, a, x8, 20, 0x455a14ed);
  MD5_STEP_G(a, b, c, d, x13, 5, 0xa9e3e905);
  MD5_STEP_G(d, a, b, c, x2, 9, 0xfcefa3f8);
  MD5_STEP_G(c, d, a, b, x7, 14, 0x676f02d9);
  MD5_STEP_G(b, c, d, a, x12, 20, 0x8d2a4c8a);

  // Round 3
  MD5_STEP_H(a, b, c, d, x5, 4, 0xfffa3942);
  MD5_STEP_H(d, a, b, c, x8, 11, 0x8771f681);
  MD5_STEP_H(c, d, a, b, x11, 16, 0x6d9d6122);
  MD5_STEP_H(b, c, d, a, x14, 23, 0xfde5380c);
  MD5_STEP_H(a, b, c, d, x1, 4, 0xa4beea44);
  MD5_STEP_H(d, a, b, c, x4, 11, 0x4bdecfa9);
  MD5_STEP_H(c, d, a, b, x7, 16, 0xf6bb4b60);
  MD5_STEP_H(b, c, d, a, x10, 23, 0xbebfbc70);
  MD5_STEP_H(a, b, c, d, x13, 4, 0x289b7ec6);
  MD5_STEP_H(d, a, b, c, x0, 11, 0xeaa127fa);
  MD5_STEP_H(c, d, a, b, x3, 16, 0xd4ef3085);
  MD5_STEP_H(b, c, d, a, x6, 23, 0x04881d05);
  MD5_STEP_H(a, b, c, d, x9, 4, 0xd9d4d039);
  MD5_STEP_H(d, a, b, c, x12, 11, 0xe6db99e5);
  MD5_STEP_H(c, d, a, b, x15, 16, 0x1fa27cf8);
  MD5_STEP_H(b, c, d, a, x2, 23, 0xc4ac5665);

  // Round 4
  MD5_STEP_I(a, b, c, d, x0, 6, 0xf4292244);
  MD5_STEP_I(d, a, b, c, x7, 10, 0x432aff97);
  MD5_STEP_I(c, d, a, b, x14, 15, 0xab9423a7);
  MD5_STEP_I(b, c, d, a, x5, 21, 0xfc93a039);
  MD5_STEP_I(a, b, c, d, x12, 6, 0x655b59c3);
  MD5_STEP_I(d, a, b, c, x3, 10, 0x8f0ccc92);
  MD5_STEP_I(c, d, a, b, x10, 15, 0xffeff47d);
  MD5_STEP_I(b, c, d, a, x1, 21, 0x85845dd1);
  MD5_STEP_I(a, b, c, d, x8, 6, 0x6fa87e4f);
  MD5_STEP_I(d, a, b, c, x15, 10, 0xfe2ce6e0);
  MD5_STEP_I(c, d, a, b, x6, 15, 0xa3014314);
  MD5_STEP_I(b, c, d, a, x13, 21, 0x4e0811a1);
  MD5_STEP_I(a, b, c, d, x4, 6, 0xf7537e82);
  MD5_STEP_I(d, a, b, c, x11, 10, 0xbd3af235);
  MD5_STEP_I(c, d, a, b, x2, 15, 0x2ad7d2bb);
  MD5_STEP_I(b, c, d, a, x9, 21, 0xeb86d391);

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

#undef MD5_STEP_F
#undef MD5_STEP_G
#undef MD5_STEP_H
#undef MD5_STEP_I

char* ToHex(const unsigned char* bytes, size_t count, char* out) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < count; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  out[2 * count] = '\0';
  return out;
}
