#include "db/connection_string.h"

#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

const char kMask[] = "***";

// One "KEY=VALUE" attribute of a connection string.
struct CAttribute {
  std::string key;       // blanks around it removed
  std::string rawValue;  // as it stands, braces included
  std::string value;     // as the driver reads it: braces removed, "}}" as "}"
};

bool SameKey(const std::string& key, const char* name) { return platform::EqualsNoCase(CString(key), CString(name)); }

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The attributes in order. A ";" inside a braced value belongs to it.
std::vector<CAttribute> Attributes(const std::string& text) {
  std::vector<CAttribute> attributes;
  size_t at = 0;
  while (at < text.size()) {
    const size_t equals = text.find('=', at);
    const size_t semicolon = text.find(';', at);
    if (equals == std::string::npos || (semicolon != std::string::npos && semicolon < equals)) {
      if (semicolon == std::string::npos) break;
      at = semicolon + 1;  // no value: not an attribute
      continue;
    }
    CAttribute attribute;
    attribute.key = Trimmed(text.substr(at, equals - at));
    size_t end = equals + 1;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
    if (end < text.size() && text[end] == '{') {
      for (++end; end < text.size(); ++end) {
        if (text[end] != '}') {
          attribute.value += text[end];
        } else if (end + 1 < text.size() && text[end + 1] == '}') {
          attribute.value += '}';
          ++end;
        } else {
          ++end;
          break;
        }
      }
      end = text.find(';', end);
      if (end == std::string::npos) end = text.size();
    } else {
      end = text.find(';', end);
      if (end == std::string::npos) end = text.size();
      attribute.value = Trimmed(text.substr(equals + 1, end - equals - 1));
    }
    attribute.rawValue = Trimmed(text.substr(equals + 1, end - equals - 1));
    attributes.push_back(std::move(attribute));
    at = end + 1;
  }
  return attributes;
}

bool HasKey(const std::vector<CAttribute>& attributes, const char* name) {
  for (const CAttribute& attribute : attributes)
    if (SameKey(attribute.key, name)) return true;
  return false;
}

// A value as the string must hold it: in braces when it would otherwise end early
// or lose its blanks.
std::string Quoted(const std::string& value) {
  const bool plain = value.find_first_of(";{}=") == std::string::npos && value == Trimmed(value);
  if (plain) return value;
  std::string quoted = "{";
  for (const char c : value) {
    quoted += c;
    if (c == '}') quoted += '}';
  }
  return quoted + "}";
}

}  // namespace

bool IsConnectionString(const CString& dataSource) { return dataSource.Find('=') >= 0; }

CString WithCredentials(const CString& text, const CString& userName, const CString& password) {
  const std::vector<CAttribute> attributes = Attributes(text.str());
  std::string result = text.str();
  const auto add = [&result](const char* key, const CString& value) {
    if (!result.empty() && result.back() != ';') result += ';';
    result += std::string(key) + "=" + Quoted(value.str());
  };
  if (!userName.IsEmpty() && !HasKey(attributes, "UID")) add("UID", userName);
  if (!password.IsEmpty() && !HasKey(attributes, "PWD")) add("PWD", password);
  return result;
}

CString MaskPasswords(const CString& message, const CString& connectionString) {
  CString masked = message;
  for (const CAttribute& attribute : Attributes(connectionString.str())) {
    if (!SameKey(attribute.key, "PWD")) continue;
    // The longer form first, so the shorter does not leave pieces of it.
    masked.Replace(attribute.rawValue.c_str(), kMask);
    masked.Replace(attribute.value.c_str(), kMask);
  }
  return masked;
}
