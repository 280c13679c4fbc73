// The text conversions every statement, window text and log line goes through:
// UTF-8's own rules, UTF-16 with its surrogate pairs, Windows-1252 as Windows
// maps it, and the conversions that must replace nothing.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {

struct SequenceCase {
  const char* bytes;
  size_t length;  // of the character at the start; 0 for none
};

class Utf8Sequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(Utf8Sequence, IsMeasuredByUtf8sRules) {
  const std::string bytes = GetParam().bytes;
  EXPECT_EQ(platform::Utf8SequenceLength(bytes.data(), bytes.data() + bytes.size()), GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(
    Platform, Utf8Sequence,
    ::testing::Values(SequenceCase{"A", 1}, SequenceCase{"\xC3\xA4", 2}, SequenceCase{"\xE2\x82\xAC", 3},
                      SequenceCase{"\xF0\x9F\x98\x80", 4}, SequenceCase{"\xF4\x8F\xBF\xBF", 4},
                      SequenceCase{"\xED\x9F\xBF", 3},  // U+D7FF, the last letter before the surrogates
                      SequenceCase{"\xED\xA0\x80", 0},  // U+D800: a surrogate has no UTF-8 form
                      SequenceCase{"\xED\xBF\xBF", 0}, SequenceCase{"\xC0\x80", 0}, SequenceCase{"\xC1\xBF", 0},
                      SequenceCase{"\xE0\x80\x80", 0}, SequenceCase{"\xF0\x8F\xBF\xBF", 0},
                      SequenceCase{"\xF4\x90\x80\x80", 0}, SequenceCase{"\xF5\x80\x80\x80", 0}, SequenceCase{"\x80", 0},
                      SequenceCase{"\xC3", 0}, SequenceCase{"\xE2\x82", 0}, SequenceCase{"\xC3\x28", 0},
                      SequenceCase{"\xFF", 0}));

TEST(TextConversion, LettersOutsideTheBasicPlaneTravelAsSurrogatePairs) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600
  EXPECT_EQ(platform::Utf8ToUtf16(emoji), std::u16string({0xD83D, 0xDE00}));
  const std::u16string pair = {0xD83D, 0xDE00};
  EXPECT_EQ(platform::Utf16ToUtf8(pair.data(), pair.size()), emoji);
  const std::u16string highest = {0xDBFF, 0xDFFF};  // U+10FFFF
  EXPECT_EQ(platform::Utf16ToUtf8(highest.data(), highest.size()), "\xF4\x8F\xBF\xBF");
  EXPECT_EQ(platform::Utf8ToUtf16("\xF4\x8F\xBF\xBF"), highest);
  const std::u16string lone = {u'a', 0xD83D, u'b'};
  EXPECT_EQ(platform::Utf16ToUtf8(lone.data(), lone.size()),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(TextConversion, Windows1252MapsItsHighBytesAsWindowsDoes) {
  struct Case {
    char byte;
    char16_t unit;
  };
  for (const Case& c : {Case{'\x80', 0x20AC}, Case{'\x81', 0x0081}, Case{'\x8A', 0x0160}, Case{'\x9D', 0x009D},
                        Case{'\x9F', 0x0178}, Case{'\xA0', 0x00A0}, Case{'\xFC', 0x00FC}, Case{'\xFF', 0x00FF}}) {
    const char text[] = {c.byte, '\0'};
    EXPECT_EQ(platform::AnsiToUtf16(text), std::u16string(1, c.unit)) << static_cast<int>(c.byte & 0xFF);
    const std::u16string unit(1, c.unit);
    EXPECT_EQ(platform::Utf16ToAnsi(unit.data(), unit.size()).str(), std::string(1, c.byte));
  }
  EXPECT_EQ(platform::AnsiToUtf8(CString("M\xFCller \x80")).str(), "M\xC3\xBCller \xE2\x82\xAC");
}

struct ForeignCase {
  const char* text;
  size_t offset;  // of the first byte that is no UTF-8 character
};

class FirstInvalidUtf8 : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(FirstInvalidUtf8, FindsTheFirstByteThatIsNoCharacter) {
  const CString text(GetParam().text);
  EXPECT_EQ(platform::FirstInvalidUtf8(text.GetString(), text.str().size()), GetParam().offset);
  EXPECT_EQ(platform::FirstForeignByte(text, TEXT_UTF8), GetParam().offset);
}

INSTANTIATE_TEST_SUITE_P(Platform, FirstInvalidUtf8,
                         ::testing::Values(ForeignCase{"", platform::kAllCarried},
                                           ForeignCase{"SELECT 1", platform::kAllCarried},
                                           ForeignCase{"Gr\xC3\xBC\xC3\x9F"
                                                       "e \xF0\x9F\x98\x80",
                                                       platform::kAllCarried},
                                           ForeignCase{"x'\xFF\xAB'", 2}, ForeignCase{"\xC3\xBC\xFF", 2},
                                           ForeignCase{"M\xFCller", 1}, ForeignCase{"ab\xC3", 2},
                                           ForeignCase{"\xED\xA0\x80", 0},
                                           ForeignCase{"a\xE2\x82"
                                                       "b",
                                                       1}));

TEST(TextConversion, EveryByteIsACharacterOfWindows1252) {
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
  EXPECT_EQ(platform::FirstForeignByte(CString(all), TEXT_CODE_PAGE), platform::kAllCarried);
  EXPECT_EQ(platform::ToUtf16(CString(all), TEXT_CODE_PAGE), platform::AnsiToUtf16(all.c_str()));
}

TEST(TextConversion, UTF8ReachesTheCodePageOnlyWhenEveryLetterIsInIt) {
  struct Case {
    const char* utf8;
    bool exact;
    const char* codePage;
  };
  for (const Case& c : {Case{"", true, ""}, Case{"M\xC3\xBCller", true, "M\xFCller"},
                        Case{"\xC5\xB8\xE2\x82\xAC?", true, "\x9F\x80?"},  // Ÿ € and a real question mark
                        Case{"\xC5\x82", false, nullptr},                  // ł
                        Case{"\xCE\xA9", false, nullptr},                  // Ω, which best fit would make O
                        Case{"\xF0\x9F\x98\x80", false, nullptr}, Case{"a\xFF", false, nullptr}}) {
    CString codePage;
    EXPECT_EQ(platform::Utf8ToCodePageExactly(CString(c.utf8), codePage), c.exact) << c.utf8;
    if (c.exact) {
      EXPECT_EQ(codePage.str(), c.codePage);
    }
  }
}

}  // namespace
