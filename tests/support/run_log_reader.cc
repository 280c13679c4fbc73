/*
 * Turns a run log back into entries that tests can compare. ReadRunLog cuts the text at each CR LF
 * and has ParseLogStamp judge each line; RunLogTexts keeps only the texts of that result. Format
 * errors are non-fatal gtest expectations, so the lines are still returned.
 */
#include "run_log_reader.h"

#include <gtest/gtest.h>

#include <regex>

#include "test_files.h"

namespace tolvex_test {

namespace {

const std::regex kStampShape(R"(^(\d\d)\.(\d\d)\.(\d{4}) (\d\d):(\d\d):(\d\d) )");
// Date, space, time, space: 10 + 1 + 8 + 1. It must change together with kStampShape.
constexpr size_t kStampLength = 20;

}  // namespace

std::optional<std::time_t> ParseLogStamp(const std::string& line) {
  std::smatch parts;
  if (!std::regex_search(line, parts, kStampShape)) return std::nullopt;
  std::tm local{};
  local.tm_mday = std::stoi(parts[1]);
  // tm counts months from 0 and years from 1900: 03.2024 becomes 2 and 124.
  local.tm_mon = std::stoi(parts[2]) - 1;
  local.tm_year = std::stoi(parts[3]) - 1900;
  local.tm_hour = std::stoi(parts[4]);
  local.tm_min = std::stoi(parts[5]);
  local.tm_sec = std::stoi(parts[6]);
  // Lets mktime decide on daylight saving; a fixed 0 would move summer stamps by an hour, and the
  // comparison below would reject them.
  local.tm_isdst = -1;
  std::tm normalised = local;
  const std::time_t time = std::mktime(&normalised);
  // mktime carries an impossible field over (31.02. becomes 03.03.): a stamp is
  // real only when nothing moved.
  if (time == static_cast<std::time_t>(-1) || normalised.tm_mday != local.tm_mday ||
      normalised.tm_mon != local.tm_mon || normalised.tm_year != local.tm_year || normalised.tm_hour != local.tm_hour ||
      normalised.tm_min != local.tm_min || normalised.tm_sec != local.tm_sec)
    return std::nullopt;
  return time;
}

std::vector<LogLine> ReadRunLog(const std::string& path) {
  const std::string text = ReadFile(path);
  std::vector<LogLine> lines;
  // A UTF-8 log begins with the mark; its texts stay UTF-8.
  size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    EXPECT_NE(end, std::string::npos) << "the last line of " << path << " has no CR LF: " << line;
    LogLine parsed{ParseLogStamp(line), line};
    if (parsed.stamp) {
      parsed.text = line.substr(kStampLength);
    } else {
      EXPECT_FALSE(std::regex_search(line, kStampShape)) << "a stamp that is no date and time: " << line;
    }
    lines.push_back(std::move(parsed));
    // The unterminated line is already kept; going on, npos + 2 would wrap to 1 and read the text
    // again.
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return lines;
}

std::vector<std::string> RunLogTexts(const std::string& path) {
  std::vector<std::string> texts;
  for (const LogLine& line : ReadRunLog(path)) texts.push_back(line.text);
  return texts;
}

}  // namespace tolvex_test
