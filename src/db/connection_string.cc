#include "db/connection_string.h"

#include <cstring>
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
  bool unclosed = false;  // braced, and the string ends before its closing brace
};

bool SameKey(std::string_view key, const char* name) {
  return platform::EqualsNoCase(CString(std::string(key)), CString(name));
}

// A key or value without the spaces and tabs around it.
std::string_view WithoutSpacesAndTabs(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::string_view();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The end of a braced value that starts at `from` (after the brace): the index
// after its closing brace, or npos when it has none. "}}" is a "}" of the value.
size_t BracedEnd(std::string_view text, size_t from) {
  for (size_t at = from; at < text.size(); ++at) {
    if (text[at] != '}') continue;
    if (at + 1 < text.size() && text[at + 1] == '}') {
      ++at;
      continue;
    }
    return at + 1;
  }
  return std::string_view::npos;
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
    attribute.key = WithoutSpacesAndTabs(text.substr(at, equals - at));
    size_t end = equals + 1;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
    if (end < text.size() && text[end] == '{') {
      attribute.braced = true;
      attribute.afterBrace = text.substr(end + 1);
      end = BracedEnd(text, end + 1);
      attribute.unclosed = end == std::string_view::npos;
      if (attribute.unclosed) end = text.size();
    }
    end = text.find(';', end);
    if (end == std::string_view::npos) end = text.size();
    attribute.rawValue = WithoutSpacesAndTabs(text.substr(equals + 1, end - equals - 1));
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
  return value.find_first_of(";{}=") != std::string::npos || WithoutSpacesAndTabs(value).size() != value.size();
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

bool IsPasswordKey(std::string_view key) { return SameKey(key, "PWD") || SameKey(key, "PASSWORD"); }

// Every form in which a password may stand in a text: the password parameter,
// and each PWD or PASSWORD value of the connection string as it stands and as
// the driver reads it, found by the braced parse and by a plain split at ";" (a
// driver manager that reads braces otherwise may take another value for one).
// Views into the two texts, or into unescaped copies this object holds and wipes.
class CPasswordForms {
 public:
  CPasswordForms(std::string_view connectionString, std::string_view password) {
    Add(password);
    const std::vector<CAttribute> attributes = Attributes(connectionString);
    size_t braced = 0;
    for (const CAttribute& attribute : attributes) braced += IsPasswordKey(attribute.key) && attribute.braced;
    // Sized once: a copy never moves, so no buffer is left behind holding one.
    unescaped.reserve(braced);
    for (const CAttribute& attribute : attributes) {
      if (!IsPasswordKey(attribute.key)) continue;
      Add(attribute.rawValue);
      if (!attribute.braced) continue;
      unescaped.emplace_back();
      DriverValue(attribute, unescaped.back());
      Add(unescaped.back().str());
    }
    for (size_t at = 0; at <= connectionString.size();) {
      size_t end = connectionString.find(';', at);
      if (end == std::string_view::npos) end = connectionString.size();
      const std::string_view piece = connectionString.substr(at, end - at);
      const size_t equals = piece.find('=');
      if (equals != std::string_view::npos && IsPasswordKey(WithoutSpacesAndTabs(piece.substr(0, equals))))
        Add(WithoutSpacesAndTabs(piece.substr(equals + 1)));
      at = end + 1;
    }
  }
  ~CPasswordForms() {
    for (CString& copy : unescaped) copy.Wipe();
  }
  CPasswordForms(const CPasswordForms&) = delete;
  CPasswordForms& operator=(const CPasswordForms&) = delete;

  // The length of the longest form that begins at `at` in `text`; 0 for none.
  size_t MatchAt(std::string_view text, size_t at) const {
    size_t longest = 0;
    for (const std::string_view form : forms)
      if (form.size() > longest && text.substr(at, form.size()) == form) longest = form.size();
    return longest;
  }

 private:
  void Add(std::string_view form) {
    if (!form.empty()) forms.push_back(form);
  }

  std::vector<std::string_view> forms;
  std::vector<CString> unescaped;
};

// Walks `text` once from its start: `mask` for each password form found (the
// longest at that place), `keep` for each character between them. What was
// masked is never looked at again, so a mask that is itself a password's form
// cannot be masked once more.
template <typename Mask, typename Keep>
void ScanForPasswords(std::string_view text, const CPasswordForms& forms, Mask mask, Keep keep) {
  for (size_t at = 0; at < text.size();) {
    const size_t matched = forms.MatchAt(text, at);
    if (matched != 0) {
      mask();
      at += matched;
      continue;
    }
    const size_t step = platform::CharStep(text.data() + at, text.data() + text.size());
    keep(text.substr(at, step));
    at += step;
  }
}

}  // namespace

bool IsConnectionString(const CString& dataSource) { return dataSource.Find('=') >= 0; }

void WithCredentials(const CString& text, const CString& userName, const CString& password, CString& out,
                     const char* last) {
  const std::vector<CAttribute> attributes = Attributes(text.str());
  const bool addUser = !userName.IsEmpty() && !HasKey(attributes, "UID");
  const bool addPassword = !password.IsEmpty() && !HasKey(attributes, "PWD");
  // Each added key brings at most a ";", its name of three letters and "=".
  constexpr size_t kKeyRoom = 5;
  out.Wipe();
  std::string& result = out.str();
  result.reserve(text.str().size() + (addUser ? kKeyRoom + QuotedSize(userName.str()) : 0) +
                 (addPassword ? kKeyRoom + QuotedSize(password.str()) : 0) +
                 (last != nullptr ? 1 + std::strlen(last) : 0));
  result += text.str();
  const auto add = [&result](const char* key, const CString& value) {
    if (!result.empty() && result.back() != ';') result += ';';
    result += key;
    result += '=';
    AppendQuoted(result, value.str());
  };
  if (addUser) add("UID", userName);
  if (addPassword) add("PWD", password);
  if (last == nullptr) return;
  if (!result.empty() && result.back() != ';') result += ';';
  result += last;
}

CString DataSourceAttribute(const CString& name) {
  std::string text = "DSN=";
  AppendQuoted(text, name.str());
  return CString(std::move(text));
}

bool FindAttribute(const CString& connectionString, const char* key, CString& value) {
  bool found = false;
  for (const CAttribute& attribute : Attributes(connectionString.str())) {
    if (!SameKey(attribute.key, key)) continue;
    DriverValue(attribute, value);
    found = true;
  }
  return found;
}

bool FindUnclosedBrace(const CString& connectionString, CString& key) {
  for (const CAttribute& attribute : Attributes(connectionString.str())) {
    if (!attribute.unclosed) continue;
    key = CString(std::string(attribute.key));
    return true;
  }
  return false;
}

void MaskPasswords(CString& message, const CString& connectionString, const CString& password) {
  const CPasswordForms forms(connectionString.str(), password.str());
  const size_t maskLength = sizeof kMask - 1;
  size_t maskedSize = 0;
  bool found = false;
  ScanForPasswords(
      message.str(), forms,
      [&] {
        maskedSize += maskLength;
        found = true;
      },
      [&](std::string_view kept) { maskedSize += kept.size(); });
  if (!found) return;
  // Built in a buffer sized once; the one that held the password is wiped.
  std::string masked;
  masked.reserve(maskedSize);
  ScanForPasswords(
      message.str(), forms, [&] { masked += kMask; }, [&](std::string_view kept) { masked += kept; });
  message.Wipe();
  message.str().swap(masked);  // `masked` now holds the wiped buffer
}

CString ShownDataSource(const CString& dataSource, const CString& password) {
  CString shown = dataSource;
  // The copy's buffer is wiped there whenever it held a password.
  MaskPasswords(shown, dataSource, password);
  return shown;
}
