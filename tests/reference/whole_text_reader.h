// The script reader's rules read plainly: a reader of a string that, after every
// line, rescans the whole text for literals and tests a trimmed copy for the
// terminator. The reference for the reader's tests and its fuzz target.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace script_reference {

// What one NextStatement call left in the record.
struct Outcome {
  bool complete = false;
  bool unterminated = false;
  int32_t line = 0;
  std::string text;
  std::vector<std::string> ignoreCodes;
  std::string terminator = ";";  // the settings in force when the statement ended
  bool abortOnError = false;
  std::string clientCommand = {};  // the client tool's command the text is, "" for SQL

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The text with line ends and bytes outside printable ASCII escaped.
inline std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c >= 0x7F) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << "{complete=" << o.complete << " unterminated=" << o.unterminated << " line=" << o.line << " text=\""
     << Printable(o.text.size() > 200 ? o.text.substr(0, 200) + "..." : o.text) << "\" ignore=[";
  for (const std::string& code : o.ignoreCodes) os << "\"" << Printable(code) << "\" ";
  return os << "] terminator=\"" << Printable(o.terminator) << "\" abortOnError=" << o.abortOnError
            << " clientCommand=\"" << Printable(o.clientCommand) << "\"}";
}

// Reads from a string and, after every line, rescans the whole text for
// literals and tests a trimmed copy for the terminator, ";" or the one the last
// "--pragma delimiter:" line set.
class WholeTextReader {
 public:
  // A UTF-8 byte order mark at the start declares the encoding and is no text.
  explicit WholeTextReader(std::string data) : data_(std::move(data)) {
    if (data_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
  }

  std::vector<Outcome> ReadAll() {
    std::vector<Outcome> outcomes;
    for (;;) {
      Next();
      if (!record_.complete && !record_.unterminated) return outcomes;
      outcomes.push_back(record_);
    }
  }

 private:
  bool ReadLine(std::string& line) {
    if (pos_ >= data_.size()) return false;
    const size_t lf = data_.find('\n', pos_);
    const size_t end = lf == std::string::npos ? data_.size() : lf;
    line = data_.substr(pos_, end - pos_);
    pos_ = lf == std::string::npos ? data_.size() : lf + 1;
    return true;
  }

  // The whole text from its start: whether a literal is open at its end, and
  // where its last character other than blank, tab, CR and LF outside literals'
  // remarks ends (a "--" outside a literal begins a remark that runs to the next LF).
  struct Scan {
    bool open = false;
    size_t textEnd = 0;
    bool hasText = false;
    size_t lastRemark = std::string::npos;  // where the last remark begins
  };
  static Scan ScanText(const std::string& text) {
    Scan scan;
    bool remark = false;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (remark) {
        remark = c != '\n';
        continue;
      }
      if (!scan.open && c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
        remark = true;
        scan.lastRemark = i;
        continue;
      }
      if (c == '\'') {
        if (!scan.open)
          scan.open = true;
        else if (i + 1 < text.size() && text[i + 1] == '\'')
          ++i;
        else
          scan.open = false;
      }
      if (!In(c, " \t\r\n")) {
        scan.hasText = true;
        scan.textEnd = i + 1;
      }
    }
    return scan;
  }
  static bool LiteralOpenAtEnd(const std::string& text) { return ScanText(text).open; }

  static bool In(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

  static std::string TrimRight(std::string text, const char* set) {
    while (!text.empty() && In(text.back(), set)) text.pop_back();
    return text;
  }

  static std::string TrimLeft(const std::string& text, const char* set) {
    size_t i = 0;
    while (i < text.size() && In(text[i], set)) ++i;
    return text.substr(i);
  }

  static int32_t Lines(const std::string& line) {
    int32_t crs = 0;
    for (char c : line) crs += c == '\r';
    return (!line.empty() && line.back() == '\r') ? crs : crs + 1;
  }

  void Next() {
    std::string text;
    bool open = false;
    bool remarkLine = false;  // the line appended last holds a remark
    std::string line;
    for (;;) {
      if (!ReadLine(line)) {
        record_.complete = false;
        record_.unterminated = ScanText(text).hasText;
        return;
      }
      counter_ += Lines(line);
      if (open) {
        text += "\n" + line;
      } else {
        if (line.compare(0, 2, "--") == 0) {
          ReadSetting(line);
          continue;
        }
        if (text.empty())
          record_.line = counter_;
        else
          text += remarkLine ? "\n" : " ";
        text += line;
      }
      const Scan scan = ScanText(text);
      open = scan.open;
      // After a line with a remark the next is joined by LF, so the remark ends where its line does.
      remarkLine = scan.lastRemark != std::string::npos && scan.lastRemark >= text.size() - line.size();
      if (open) continue;
      const std::string copy = text.substr(0, scan.textEnd);
      if (terminator_ == ";") {
        // Or, as before remarks counted, the line's own last character, inside its remark.
        const std::string whole = TrimRight(text, " \t\r\n");
        const bool remarkEnds = remarkLine && !whole.empty() && whole.back() == ';';
        if (!copy.empty() && copy.back() == ';') {
          text = copy;
          break;
        }
        if (remarkEnds) {
          text = whole;
          break;
        }
        continue;
      }
      // Ends with the terminator, every byte of which lies outside a literal.
      if (copy.size() < terminator_.size() ||
          copy.compare(copy.size() - terminator_.size(), std::string::npos, terminator_) != 0)
        continue;
      const std::string before = copy.substr(0, copy.size() - terminator_.size());
      if (!LiteralOpenAtEnd(before) && terminator_.find('\'') == std::string::npos) {
        text = before;
        break;
      }
    }
    record_.text = terminator_ == ";" ? TrimRight(text, "; \t\r\n") : text;
    record_.terminator = terminator_;
    record_.abortOnError = abortOnError_;
    record_.complete = true;
    record_.unterminated = false;

    record_.ignoreCodes.clear();
    const size_t mark = pos_;
    if (!ReadLine(line)) return;
    if (line.compare(0, 8, "--pragma") != 0) {
      pos_ = mark;
      return;
    }
    std::string rest = TrimLeft(line.substr(8), " \t");
    if (rest.compare(0, 7, "ignore:") != 0) {
      pos_ = mark;
      return;
    }
    ++counter_;
    rest = TrimRight(rest.substr(7), " \t\r");
    do {
      rest = TrimLeft(rest, " \t");
      const size_t blank = rest.find(' ');
      record_.ignoreCodes.push_back(rest.substr(0, blank));
      rest = blank == std::string::npos ? std::string() : rest.substr(blank);
    } while (!rest.empty());
  }

  // A "--pragma delimiter:" or "--pragma onerror:" line sets its value; any other
  // comment line sets nothing.
  void ReadSetting(const std::string& line) {
    if (line.compare(0, 8, "--pragma") != 0) return;
    const std::string rest = TrimLeft(line.substr(8), " \t");
    const auto value = [&](size_t length) { return TrimRight(TrimLeft(rest.substr(length), " \t"), " \t\r"); };
    if (rest.compare(0, 10, "delimiter:") == 0) {
      if (!value(10).empty()) terminator_ = value(10);
    } else if (rest.compare(0, 8, "onerror:") == 0) {
      if (value(8) == "abort") abortOnError_ = true;
      if (value(8) == "continue") abortOnError_ = false;
    }
  }

  std::string data_;
  size_t pos_ = 0;
  int32_t counter_ = 0;
  std::string terminator_ = ";";
  bool abortOnError_ = false;
  Outcome record_;
};

}  // namespace script_reference
