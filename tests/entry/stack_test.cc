// The installer's string stack: nodes of global memory as the installer builds
// them, popped and pushed through the per-call state. Built twice: with the
// 8-bit stack of ANSI installers and with the UTF-16 stack of Unicode ones.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "entry/stack.h"
#include "platform/platform.h"
#include "plugin_stack.h"

namespace {

using plugin::stack_t;
using plugin::StackChar;
using NodeString = std::basic_string<StackChar>;

// The node text of a test text. Outside 0x80..0x9F a Windows-1252 byte and its
// UTF-16 unit have the same number, so the tests' texts widen byte by byte;
// the letters of that range have tests of their own below.
NodeString NodeText(const std::string& text) {
  NodeString node;
  for (const char c : text) node += static_cast<StackChar>(static_cast<unsigned char>(c));
  return node;
}

std::string FromNodeText(const StackChar* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) out += static_cast<char>(text[i]);
  return out;
}

// A stack as the installer holds it: nodes of sizeof(next) + stringSize characters.
class InstallerStack {
 public:
  explicit InstallerStack(int32_t stringSize) : stringSize_(stringSize) {
    plugin::StoreCallState(stringSize, variables_, &top_);
  }
  ~InstallerStack() {
    tolvex_test::TakeStack(&top_, stringSize_);
    plugin::StoreCallState(0, nullptr, nullptr);
  }

  // Pushes the texts so that the first ends up on top, as the installer pushes
  // a plug-in's parameters.
  void PushParameters(const std::vector<std::string>& texts) { tolvex_test::PushParameters(&top_, stringSize_, texts); }

  // A node whose buffer is filled with `text`; without a NUL when the text fills
  // the whole buffer.
  void PushNode(const NodeString& text) {
    ASSERT_LE(text.size(), static_cast<size_t>(stringSize_));
    tolvex_test::PushNode(&top_, stringSize_, text);
  }

  // The node texts from the top down.
  std::vector<NodeString> Nodes() const {
    std::vector<NodeString> nodes;
    for (const stack_t* node = top_; node != nullptr; node = node->next) nodes.emplace_back(node->text);
    return nodes;
  }

  // The same as test texts (see NodeText).
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const NodeString& node : Nodes()) texts.push_back(FromNodeText(node.data(), node.size()));
    return texts;
  }

  stack_t* top_ = nullptr;

 private:
  int32_t stringSize_;
  char variables_[16] = {};
};

TEST(Stack, PopStringTakesTheTopNode) {
  InstallerStack stack(1024);
  stack.PushParameters({"MYSQL", "dsn", "user"});
  CString value;
  EXPECT_TRUE(plugin::PopString(value));
  EXPECT_EQ(value, "MYSQL");
  EXPECT_TRUE(plugin::PopString(value));
  EXPECT_EQ(value, "dsn");
  EXPECT_EQ(stack.Texts(), std::vector<std::string>{"user"});
}

TEST(Stack, PopStringOnEmptyOrMissingStackChangesNothing) {
  InstallerStack stack(1024);
  CString value = "before";
  EXPECT_FALSE(plugin::PopString(value));
  EXPECT_EQ(value, "before");
  EXPECT_EQ(plugin::PopInt(), 0);

  plugin::StoreCallState(1024, nullptr, nullptr);
  EXPECT_FALSE(plugin::PopString(value));
  EXPECT_EQ(value, "before");
  EXPECT_EQ(plugin::PopInt(), 0);
  plugin::PushString("OK");  // no stack: nothing happens
  plugin::StoreCallState(1024, nullptr, &stack.top_);
  EXPECT_TRUE(stack.Texts().empty());
}

TEST(Stack, PopStringReadsNoFurtherThanTheNode) {
  const int32_t stringSize = 16;
  InstallerStack stack(stringSize);
  const std::string full(stringSize, 'A');
  stack.PushNode(NodeText(full));  // no NUL anywhere in the buffer
  CString value;
  ASSERT_TRUE(plugin::PopString(value));
  EXPECT_EQ(value.str(), full);
  EXPECT_EQ(stack.top_, nullptr);
}

TEST(Stack, PopStringKeepsLongAndNonAsciiTexts) {
  const int32_t stringSize = 8192;
  InstallerStack stack(stringSize);
  const std::string longText(stringSize - 1, 'x');
  stack.PushParameters({longText, "C:\\Programme\\M\374ller"});
  CString value;
  ASSERT_TRUE(plugin::PopString(value));
  EXPECT_EQ(value.str(), longText);
  ASSERT_TRUE(plugin::PopString(value));
  EXPECT_EQ(value, "C:\\Programme\\M\374ller");
}

struct DecimalCase {
  const char* text;
  int32_t value;
};

TEST(Stack, DecimalToIntConvertsLikeTheRuntimeWithoutOverflowCheck) {
  const DecimalCase cases[] = {
      {"1", 1},
      {"01", 1},
      {"+1", 1},
      {" 1", 1},
      {"\t\n\v\f\r 1", 1},
      {"2", 2},
      {"-1", -1},
      {"true", 0},
      {"", 0},
      {"0x1", 0},
      {"010", 10},
      {"12abc", 12},
      {"1 2", 1},
      {"+-1", 0},
      {"- 1", 0},
      {"-", 0},
      {"2147483647", 2147483647},
      {"2147483648", INT32_MIN},
      {"-2147483648", INT32_MIN},
      {"4294967297", 1},
      {"99999999999", 1215752191},  // 99999999999 mod 2^32
      {"-4294967295", 1},
  };
  for (const DecimalCase& c : cases) EXPECT_EQ(plugin::DecimalToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(Stack, PopIntConvertsTheTopNode) {
  InstallerStack stack(1024);
  stack.PushParameters({"1", " 01", "-7", "x"});
  EXPECT_EQ(plugin::PopInt(), 1);
  EXPECT_EQ(plugin::PopInt(), 1);
  EXPECT_EQ(plugin::PopInt(), -7);
  EXPECT_EQ(plugin::PopInt(), 0);
  EXPECT_EQ(plugin::PopInt(), 0);  // empty stack
  EXPECT_EQ(stack.top_, nullptr);
}

TEST(Stack, PushStringLinksOnTop) {
  InstallerStack stack(1024);
  stack.PushParameters({"below"});
  stack_t* below = stack.top_;
  plugin::PushString("OK");
  ASSERT_NE(stack.top_, below);
  EXPECT_EQ(stack.top_->next, below);
  EXPECT_EQ(stack.Texts(), (std::vector<std::string>{"OK", "below"}));
}

TEST(Stack, PushStringCutsToStringSizeMinusOne) {
  InstallerStack stack(8);
  plugin::PushString("ERROR: Abbruch");
  plugin::PushString("1234567");
  plugin::PushString("");
  EXPECT_EQ(stack.Texts(), (std::vector<std::string>{"", "1234567", "ERROR: "}));
}

// A call that pops fewer parameters than lie on the stack leaves the rest below
// its result; one that pops more reads "" and 0 and leaves only its result.
TEST(Stack, ParametersFewerOrMoreThanPopped) {
  {
    InstallerStack stack(1024);
    stack.PushParameters({"a", "1", "extra1", "extra2"});
    CString text;
    plugin::PopString(text);
    EXPECT_EQ(text, "a");
    EXPECT_EQ(plugin::PopInt(), 1);
    plugin::PushString("OK");
    EXPECT_EQ(stack.Texts(), (std::vector<std::string>{"OK", "extra1", "extra2"}));
  }
  {
    InstallerStack stack(1024);
    stack.PushParameters({"a"});
    CString first;
    CString second;
    CString third;
    plugin::PopString(first);
    plugin::PopString(second);
    const int32_t number = plugin::PopInt();
    plugin::PopString(third);
    EXPECT_EQ(first, "a");
    EXPECT_EQ(second, "");
    EXPECT_EQ(number, 0);
    EXPECT_EQ(third, "");
    plugin::PushString("ERROR: Abbruch");
    EXPECT_EQ(stack.Texts(), std::vector<std::string>{"ERROR: Abbruch"});
  }
}

// The installer's layout: the next pointer, then the text in its characters.
TEST(Stack, NodeLayoutIsTheInstallers) {
  EXPECT_EQ(offsetof(stack_t, text), sizeof(void*));
#if defined(TOLVEX_UNICODE_STACK)
  EXPECT_EQ(sizeof(StackChar), 2u);
#else
  EXPECT_EQ(sizeof(StackChar), 1u);
#endif
}

// The fifth argument: null from an old caller, or flags without extra parameters.
TEST(Stack, ErrorFlagAndSilentFlagThroughTheExtraParameters) {
  InstallerStack stack(1024);
  plugin::SetErrorFlag();  // none given: nothing happens
  EXPECT_FALSE(plugin::IsSilent());
  plugin::extra_parameters noFlags{};
  plugin::StoreCallState(1024, nullptr, &stack.top_, &noFlags);
  plugin::SetErrorFlag();
  EXPECT_FALSE(plugin::IsSilent());

  plugin::exec_flags_t flags{};
  plugin::extra_parameters extra{&flags, nullptr, nullptr, nullptr};
  plugin::StoreCallState(1024, nullptr, &stack.top_, &extra);
  EXPECT_FALSE(plugin::IsSilent());
  flags.silent = 1;
  EXPECT_TRUE(plugin::IsSilent());
  plugin::SetErrorFlag();
  EXPECT_EQ(flags.exec_error, 1);
  // The installer's layout: exec_error is the third int, silent the ninth, fourteen in all.
  EXPECT_EQ(offsetof(plugin::exec_flags_t, exec_error), 2 * sizeof(int));
  EXPECT_EQ(offsetof(plugin::exec_flags_t, silent), 8 * sizeof(int));
  EXPECT_EQ(sizeof(plugin::exec_flags_t), 14 * sizeof(int));
  EXPECT_EQ(offsetof(plugin::extra_parameters, exec_flags), 0u);
}

// A Unicode installer calling the 8-bit build: its nodes hold UTF-16, which reads
// as the first letter. One-letter texts read the same in both and stay usable.
TEST(Stack, Utf16NodesAreRecognisedOnlyByThe8BitBuild) {
  struct Case {
    const char* name;
    std::vector<char16_t> units;
    bool recognised;
  } cases[] = {
      {"a word", {u'S', u'Q', u'L'}, true},
      {"two letters", {u'a', u'b'}, true},
      {"an umlaut after the first letter", {u'M', u'\u00fc'}, true},
      {"one digit", {u'1'}, false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerStack stack(1024);
    // The node's bytes as a Unicode installer writes them, little-endian.
    NodeString text;
    std::string bytes;
    for (const char16_t unit : c.units) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
    text.resize((bytes.size() + sizeof(StackChar) - 1) / sizeof(StackChar));
    std::memcpy(text.data(), bytes.data(), bytes.size());
    stack.PushNode(text);
    stack.PushParameters({"0", "SQLITE"});
    CString value;
    for (int i = 0; i < 3; ++i) plugin::PopString(value);
#if defined(TOLVEX_UNICODE_STACK)
    EXPECT_FALSE(plugin::PoppedUtf16Parameters());
#else
    EXPECT_EQ(plugin::PoppedUtf16Parameters(), c.recognised);
    // The result goes back in the text the installer reads.
    plugin::PushString("ERROR: F\374");
    const std::string pushed(stack.top_->text, 20);
    EXPECT_EQ(pushed, c.recognised ? std::string("E\0R\0R\0O\0R\0:\0 \0F\0\374\0\0\0", 20)
                                   : std::string("ERROR: F\374\0\0\0\0\0\0\0\0\0\0\0", 20));
#endif
    // The next call starts afresh.
    plugin::StoreCallState(1024, nullptr, &stack.top_);
    EXPECT_FALSE(plugin::PoppedUtf16Parameters());
  }
}

// An ANSI installer calling a Unicode build: a node's 8-bit text reads as two
// letters a UTF-16 character. Recognised by the database type on top, which
// read as 8-bit text is a keyword; the call's other nodes are then popped, and
// its result pushed, as 8-bit text.
TEST(Stack, AnsiNodesAreRecognisedOnlyByTheUnicodeBuilds) {
  const auto isKeyword = [](const CString& word) { return word == "MYSQL" || word == "SQLITE"; };
  struct Case {
    const char* name;
    std::string bytes;  // the top node's, as the installer wrote them
    bool recognised;
  } cases[] = {
      {"a keyword", "MYSQL", true},
      {"a keyword in lower case", "sqlite", true},
      {"another word", "INFORMIX", false},
      {"the keyword as UTF-16", std::string("M\0Y\0S\0Q\0L\0", 10), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerStack stack(1024);
    // Below the type: a path with letters of the code page, as 8-bit bytes.
    const std::string path = "C:\\Gr\374\337e.sql";
    for (const std::string& bytes : {path, c.bytes}) {
      NodeString text((bytes.size() + sizeof(StackChar)) / sizeof(StackChar), 0);
      std::memcpy(text.data(), bytes.data(), bytes.size());
      stack.PushNode(text);
    }
#if defined(TOLVEX_UNICODE_STACK)
    EXPECT_EQ(plugin::TopIsAnsiKeyword(isKeyword), c.recognised);
    EXPECT_EQ(plugin::PoppedAnsiParameters(), c.recognised);
    CString value;
    plugin::PopString(value);
    plugin::PopString(value);
    if (c.recognised) {
      EXPECT_EQ(value, path.c_str());
      plugin::PushString("ERROR: F\374");
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(stack.top_->text), 10), std::string("ERROR: F\374\0", 10));
    }
#else
    EXPECT_FALSE(plugin::TopIsAnsiKeyword(isKeyword));
    EXPECT_FALSE(plugin::PoppedAnsiParameters());
#endif
    plugin::StoreCallState(1024, nullptr, &stack.top_);
    EXPECT_FALSE(plugin::PoppedAnsiParameters());
  }
}

#if defined(TOLVEX_UNICODE_STACK)
// Unicode installers: the popped text comes in the ANSI code page, the pushed
// text goes back in UTF-16, and the cut counts UTF-16 characters.
TEST(UnicodeStack, PopStringConvertsToTheAnsiCodePage) {
  InstallerStack stack(1024);
  stack.PushNode(u"C:\\Gr\u00fc\u00dfe\\\u20ac\u201a\u0152\u2122.sql");
  stack.PushNode(u"Schema\u4e2dA");  // a letter Windows-1252 lacks
  CString value;
  ASSERT_TRUE(plugin::PopString(value));
  EXPECT_EQ(value, "Schema?A");
  ASSERT_TRUE(plugin::PopString(value));
  EXPECT_EQ(value, "C:\\Gr\374\337e\\\200\202\214\231.sql");
  EXPECT_EQ(stack.top_, nullptr);
}

TEST(UnicodeStack, PushStringConvertsToUtf16AndCutsInItsCharacters) {
  InstallerStack stack(8);
  plugin::PushString("\200 \374\337");
  plugin::PushString("\200\200\200\200\200\200\200\200\200\200");
  EXPECT_EQ(stack.Nodes(),
            (std::vector<NodeString>{u"\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac", u"\u20ac \u00fc\u00df"}));
}
#endif

}  // namespace

// $LANGUAGE is the installer's variable 24, in the installer's own characters.
TEST(Stack, InstallerLanguageIdIsReadFromTheLanguageVariable) {
  const struct {
    int32_t stringSize;
    int32_t languageId;
  } kCases[] = {{1024, 1031}, {1024, 1033}, {8, 2055}, {8192, 5127}};
  for (const auto& c : kCases) {
    tolvex_test::CInstallerVariables variables(c.stringSize, c.languageId);
    plugin::StoreCallState(c.stringSize, variables.Data(), nullptr);
    EXPECT_EQ(plugin::InstallerLanguageId(), c.languageId) << c.stringSize;
  }
  // No variables (an old caller) or a variable without a number: no language.
  plugin::StoreCallState(1024, nullptr, nullptr);
  EXPECT_EQ(plugin::InstallerLanguageId(), 0);
  std::vector<char> empty(25 * 1024 * sizeof(plugin::StackChar), '\0');
  plugin::StoreCallState(1024, empty.data(), nullptr);
  EXPECT_EQ(plugin::InstallerLanguageId(), 0);
  plugin::StoreCallState(0, nullptr, nullptr);
}
