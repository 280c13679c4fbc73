// The installer's string stack: nodes of global memory as the installer builds
// them, popped and pushed through the per-call state.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "entry/stack.h"
#include "platform/platform.h"

namespace {

using plugin::stack_t;

// A stack as the installer holds it: nodes of sizeof(next) + stringSize bytes.
class InstallerStack {
 public:
  explicit InstallerStack(int32_t stringSize) : stringSize_(stringSize) {
    plugin::StoreCallState(stringSize, variables_, &top_);
  }
  ~InstallerStack() {
    while (top_ != nullptr) {
      stack_t* next = top_->next;
      platform::GlobalFreeBlock(top_);
      top_ = next;
    }
    plugin::StoreCallState(0, nullptr, nullptr);
  }

  // Pushes the texts so that the first ends up on top, as the installer pushes
  // a plug-in's parameters.
  void PushParameters(const std::vector<std::string>& texts) {
    for (auto it = texts.rbegin(); it != texts.rend(); ++it) PushRaw(it->data(), it->size());
  }

  // A node whose buffer is filled with `length` bytes; without a NUL when the
  // text fills the whole buffer.
  void PushRaw(const char* text, size_t length) {
    ASSERT_LE(length, static_cast<size_t>(stringSize_));
    auto* node = static_cast<stack_t*>(platform::GlobalAllocZeroed(offsetof(stack_t, text) + stringSize_));
    ASSERT_NE(node, nullptr);
    std::memcpy(node->text, text, length);
    node->next = top_;
    top_ = node;
  }

  // The texts from the top down.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const stack_t* node = top_; node != nullptr; node = node->next) texts.emplace_back(node->text);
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
  stack.PushRaw(full.data(), full.size());  // no NUL anywhere in the buffer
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

}  // namespace
