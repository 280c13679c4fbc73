#include "db/connection_string.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace {

const char kMask[] = "***";

// One "KEY=VALUE" attribute of a connection string, as views into it: no copy
// of a value is made to find one.
struct CAttribute {
  std::string_view key;       // blanks around it removed
  std::string_view rawValue;  // as it stands, braces included
  // For a value in braces: the string's rest after the opening brace, where the
  // value as the driver reads it begins (see DriverValue).
  std::string_view afterBrace;
  bool braced = false;
};

bool SameKey(std::string_view key, const char* name) {
  return platform::EqualsNoCase(CString(std::string(key)), CString(name));
}

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::string_view();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The end of a braced value that starts at `from` (after the brace): the index
// after its closing brace, or the text's end when it has none. "}}" is a "}" of
// the value.
size_t BracedEnd(std::string_view text, size_t from) {
  for (size_t at = from; at < text.size(); ++at) {
    if (text[at] != '}') continue;
    if (at + 1 < text.size() && text[at + 1] == '}') {
      ++at;
      continue;
    }
    return at + 1;
  }
  return text.size();
}

// The attributes in order. A ";" inside a braced value belongs to it.
std::vector<CAttribute> Attributes(std::string_view text) {
  std::vector<CAttribute> attributes;
  size_t at = 0;
  while (at < text.size()) {
    const size_t equals = text.find('=', at);
    const size_t semicolon = text.find(';', at);
    if (equals == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < equals)) {
      if (semicolon == std::string_view::npos) break;
      at = semicolon + 1;  // no value: not an attribute
      continue;
    }
    CAttribute attribute;
    attribute.key = Trimmed(text.substr(at, equals - at));
    size_t end = equals + 1;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
    if (end < text.size() && text[end] == '{') {
      attribute.braced = true;
      attribute.afterBrace = text.substr(end + 1);
      end = BracedEnd(text, end + 1);
    }
    end = text.find(';', end);
    if (end == std::string_view::npos) end = text.size();
    attribute.rawValue = Trimmed(text.substr(equals + 1, end - equals - 1));
    attributes.push_back(attribute);
    at = end + 1;
  }
  return attributes;
}

bool HasKey(const std::vector<CAttribute>& attributes, const char* name) {
  for (const CAttribute& attribute : attributes)
    if (SameKey(attribute.key, name)) return true;
  return false;
}

// The value as the driver reads it, into `out`'s buffer, which is wiped first
// and sized once: braces removed, "}}" as "}".
void DriverValue(const CAttribute& attribute, CString& out) {
  out.Wipe();
  std::string& value = out.str();
  if (!attribute.braced) {
    value.reserve(attribute.rawValue.size());
    value.append(attribute.rawValue);
    return;
  }
  const std::string_view rest = attribute.afterBrace;
  value.reserve(rest.size());
  for (size_t at = 0; at < rest.size(); ++at) {
    if (rest[at] != '}') {
      value += rest[at];
    } else if (at + 1 < rest.size() && rest[at + 1] == '}') {
      value += '}';
      ++at;
    } else {
      break;
    }
  }
}

// A value in braces when it would otherwise end early or lose its blanks.
bool NeedsBraces(const std::string& value) {
  return value.find_first_of(";{}=") != std::string::npos || Trimmed(value).size() != value.size();
}

size_t QuotedSize(const std::string& value) {
  if (!NeedsBraces(value)) return value.size();
  size_t size = value.size() + 2;
  for (const char c : value) size += c == '}' ? 1 : 0;
  return size;
}

void AppendQuoted(std::string& out, const std::string& value) {
  if (!NeedsBraces(value)) {
    out += value;
    return;
  }
  out += '{';
  for (const char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  out += '}';
}

// Replaces every `from` (not empty) in `text` by the mask, building the result
// in a buffer sized once; the buffer that held `from` is wiped.
void MaskIn(CString& text, const CString& from) {
  const int fromLength = from.GetLength();
  int hits = 0;
  for (int at = text.Find(from); at >= 0; at = text.Find(from, at + fromLength)) ++hits;
  if (hits == 0) return;
  const size_t maskLength = sizeof kMask - 1;
  std::string masked;
  masked.reserve(text.str().size() + static_cast<size_t>(hits) * maskLength);
  int copied = 0;
  for (int at = text.Find(from); at >= 0; at = text.Find(from, at + fromLength)) {
    masked.append(text.str(), static_cast<size_t>(copied), static_cast<size_t>(at - copied));
    masked += kMask;
    copied = at + fromLength;
  }
  masked.append(text.str(), static_cast<size_t>(copied), std::string::npos);
  text.Wipe();
  text.str().swap(masked);  // `masked` now holds the wiped buffer
}

}  // namespace

bool IsConnectionString(const CString& dataSource) { return dataSource.Find('=') >= 0; }

void WithCredentials(const CString& text, const CString& userName, const CString& password, CString& out) {
  const std::vector<CAttribute> attributes = Attributes(text.str());
  const bool addUser = !userName.IsEmpty() && !HasKey(attributes, "UID");
  const bool addPassword = !password.IsEmpty() && !HasKey(attributes, "PWD");
  // Each added key brings at most a ";", its name of three letters and "=".
  constexpr size_t kKeyRoom = 5;
  out.Wipe();
  std::string& result = out.str();
  result.reserve(text.str().size() + (addUser ? kKeyRoom + QuotedSize(userName.str()) : 0) +
                 (addPassword ? kKeyRoom + QuotedSize(password.str()) : 0));
  result += text.str();
  const auto add = [&result](const char* key, const CString& value) {
    if (!result.empty() && result.back() != ';') result += ';';
    result += key;
    result += '=';
    AppendQuoted(result, value.str());
  };
  if (addUser) add("UID", userName);
  if (addPassword) add("PWD", password);
}

void MaskPasswords(CString& message, const CString& connectionString) {
  CString form;
  CWipeOnExit wipeForm(form);
  for (const CAttribute& attribute : Attributes(connectionString.str())) {
    if (!SameKey(attribute.key, "PWD")) continue;
    // The longer form first, so the shorter does not leave pieces of it.
    form.Wipe();
    form.str().reserve(attribute.rawValue.size());
    form.str().assign(attribute.rawValue);
    if (!form.IsEmpty()) MaskIn(message, form);
    DriverValue(attribute, form);
    if (!form.IsEmpty()) MaskIn(message, form);
  }
}
