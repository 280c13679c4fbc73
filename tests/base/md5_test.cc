#include "base/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

std::string Digest(const std::string& input) {
  CMd5 md5;
  md5.Init();
  md5.Update(reinterpret_cast<const unsigned char*>(input.data()), input.size());
  unsigned char digest[16];
  md5.Final(digest);
  char hex[33];
  return ToHex(digest, sizeof digest, hex);
}

struct Vector {
  std::string input;
  const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Vector kRfcSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, GivesTheResultsOfTheRfcTestSuite) {
  for (const Vector& v : kRfcSuite) EXPECT_EQ(Digest(v.input), v.digest) << '"' << v.input << '"';
}

// Lengths around the padding decisions (55 and 56 bytes free or not in the
// last block), against digests from Python's hashlib.
TEST(Md5, PadsEveryLengthAroundTheBlockEnd) {
  const Vector kPadding[] = {
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(57, 'a'), "652b906d60af96844ebd21b674f35e93"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
      {std::string(119, 'a'), "8a7bd0732ed6a28ce75f6dabc90e1613"},
      {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537"},
      {std::string(128, 'a'), "e510683b3f5ffe4093d021808bc6ff70"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const Vector& v : kPadding) EXPECT_EQ(Digest(v.input), v.digest) << v.input.size() << " bytes";
}

TEST(Md5, DigestDoesNotDependOnHowTheInputIsSplit) {
  const std::string input = kRfcSuite[6].input + kRfcSuite[5].input;
  const std::string whole = Digest(input);
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  for (size_t piece = 1; piece <= input.size(); ++piece) {
    CMd5 md5;
    md5.Init();
    for (size_t at = 0; at < input.size(); at += piece) md5.Update(bytes + at, std::min(piece, input.size() - at));
    unsigned char digest[16];
    md5.Final(digest);
    char hex[33];
    EXPECT_EQ(ToHex(digest, sizeof digest, hex), whole) << "pieces of " << piece;
  }
}

TEST(ToHex, KeepsLeadingZerosAndEndsTheText) {
  const unsigned char bytes[] = {0x0a, 0x00, 0xff, 0x01, 0x9c};
  char out[2 * sizeof bytes + 2];
  std::memset(out, 'X', sizeof out);
  EXPECT_EQ(ToHex(bytes, sizeof bytes, out), out);
  EXPECT_STREQ(out, "0a00ff019c");
  EXPECT_EQ(out[sizeof out - 1], 'X');  // nothing written past the terminator
  char empty[1] = {'X'};
  EXPECT_STREQ(ToHex(bytes, 0, empty), "");
}

}  // namespace
