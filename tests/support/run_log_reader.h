// The run log as the tests read it: entries "DD.MM.YYYY hh:mm:ss text", each line
// ending in CR LF; the entry of a failed statement goes on in lines without a stamp.
// run_log.py reads it the same way for the Python tests.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace tolvex_test {

struct LogLine {
  std::optional<std::time_t> stamp;  // none: the line goes on the entry above it
  std::string text;                  // without the stamp
  bool operator==(const LogLine&) const = default;
};

// The stamp at the start of `line` as local time; none when the line does not start
// with one or its digits are no date and time (31.02., 24:00:00).
std::optional<std::time_t> ParseLogStamp(const std::string& line);

// The file's lines, split at CR LF, with their stamps taken off (and the UTF-8
// byte order mark a UTF-8 log begins with; the texts are then UTF-8); empty when there is
// no file. Fails the test for a line that starts like a stamp but holds no date and
// time, and for a file whose last line has no CR LF.
std::vector<LogLine> ReadRunLog(const std::string& path);
// The same, the texts only.
std::vector<std::string> RunLogTexts(const std::string& path);

}  // namespace tolvex_test
