// Input that used to cost too much: (a) many placeholders in one statement,
// next to the plain normalisation; (b) a pragma line of many codes through the
// script reader; (c) the file search's wildcard pattern with many stars against
// a long name, next to the plain recursion. Each figure is the median of paired
// rounds; each round checks that both sides give the same result.
//
// usage: bench_bad_input [ROUNDS]   (default 5)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/wildcard.h"
#include "script/placeholder_case.h"
#include "script/script_reader.h"
#include "wildcard_reference.h"
#include "placeholder_case_reference.h"

namespace {

// The steady clock never runs backwards, so a change of the system time cannot skew a figure. Only
// the call of `work` is timed: callers prepare texts, files and readers outside the lambda.
double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy, so the caller's rounds keep their order. The index is size / 2: of 5 values
// the third smallest, of 4 also the third, with no averaging. Needs at least one value, which main
// ensures by running at least one round.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The checks call this before the row for their count or length is printed, so no figure appears
// for a result that failed.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "bench_bad_input: %s\n", what);
  std::exit(1);
}

// Cycles through six spellings of two placeholders: Statement(2) gives "GRANT SELECT ON T TO
// %schema%.x0,%Schema%.x1,". The running number keeps the text between placeholders distinct.
std::string Statement(int placeholders) {
  static const char* const kSpellings[] = {"%schema%", "%Schema%", "%SCHEMA%", "%user%", "%User%", "%uSeR%"};
  std::string text = "GRANT SELECT ON T TO ";
  for (int i = 0; i < placeholders; ++i) text += std::string(kSpellings[i % 6]) + ".x" + std::to_string(i) + ",";
  return text;
}

// Rewrites the text in place, one call per placeholder, so both sides do the same two calls.
void Normalise(CString& text, void (*normalise)(CString&, const char*)) {
  normalise(text, "%SCHEMA%");
  normalise(text, "%USER%");
}

void Placeholders(int rounds) {
  std::printf("placeholders in one statement     plain s   one pass s   ratio\n");
  for (int count : {2500, 5000, 10000, 40000}) {
    const std::string statement = Statement(count);
    const bool withPlain = count <= 10000;  // 40,000 take the plain way a minute a round
    std::vector<double> plain, onePass;
    for (int round = 0; round < rounds; ++round) {
      // Fresh copies each round: a text already normalised would leave the next round different
      // work to do.
      CString a = statement, b = statement;
      if (withPlain) plain.push_back(Seconds([&] { Normalise(a, PlainNormalisePlaceholderCase); }));
      onePass.push_back(Seconds([&] {
        // Must stay without captures, or it no longer converts to the function pointer that
        // Normalise takes.
        Normalise(b, [](CString& text, const char* placeholder) { NormalisePlaceholderCase(text, placeholder); });
      }));
      if (withPlain && a.str() != b.str()) Fail("placeholders: the results differ");
      // The only check at 40,000, where there is no plain result to compare. The statement's first
      // placeholder is "%schema%", so an untouched text fails here.
      if (b.str().find("%schema%") != std::string::npos) Fail("placeholders: one left in lower case");
    }
    if (withPlain)
      std::printf("%8d                        %9.4f   %10.6f   %6.0f\n", count, Median(plain), Median(onePass),
                  Median(plain) / Median(onePass));
    else
      std::printf("%8d                              -   %10.6f\n", count, Median(onePass));
  }
}

void PragmaCodes(int rounds, const std::filesystem::path& dir) {
  std::printf("pragma codes on one line          reader s   per code us\n");
  for (int count : {20000, 80000, 320000}) {
    std::string script = "DROP TABLE t;\n--pragma ignore:";
    for (int i = 0; i < count; ++i) script += " " + std::to_string(-i);
    const std::string path = (dir / "codes.sql").string();
    // The temporary stream closes at the end of this statement, so the script is completely
    // written before a reader opens it.
    std::ofstream(path, std::ios::binary) << script << "\n";
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
      CScriptReader reader;
      if (!reader.Open(path.c_str())) Fail("pragma: cannot open the script");
      CScriptStatement* statement = nullptr;
      times.push_back(Seconds([&] { reader.NextStatement(&statement); }));
      // The codes run from 0 down to 1 - count: 20,000 of them end in -19999. Checking the number
      // and the last one shows that the line was read to its end.
      if (!statement->complete || statement->ignoreCodes.size() != static_cast<size_t>(count) ||
          statement->ignoreCodes.back() != std::to_string(1 - count).c_str())
        Fail("pragma: wrong codes");
    }
    // Time per code stays level across the counts if the reader's cost is linear: 0.08 s for
    // 80,000 codes is 1 us each.
    std::printf("%8d                          %9.4f   %8.3f\n", count, Median(times), Median(times) * 1e6 / count);
  }
}

void Wildcards(int rounds) {
  // The final b never occurs in a name made of a's, so the match must fail, and the recursion
  // tries the ways to share out the a's among the stars before it gives up.
  const char kPattern[] = "*a*a*a*a*a*a*b";
  std::printf("\"%s\" against a...a   plain s     greedy s   ratio\n", kPattern);
  for (size_t length : {20u, 30u, 40u, 250u, 100000u}) {
    const std::string name(length, 'a');
    const bool withPlain = length <= 40;  // 60 take the recursion 13 s a round, 250 years
    std::vector<double> plain, greedy;
    for (int round = 0; round < rounds; ++round) {
      // `b` starts as the wrong answer, so only a matcher that really returned false passes the
      // check below.
      bool a = false, b = true;
      if (withPlain) plain.push_back(Seconds([&] { a = RecursiveWildcardMatch(kPattern, name.c_str()); }));
      greedy.push_back(Seconds([&] { b = platform::WildcardMatch(kPattern, name.c_str()); }));
      if (b || (withPlain && a != b)) Fail("wildcard: wrong result");
    }
    if (withPlain)
      std::printf("%8zu                   %9.4f   %10.7f   %6.0f\n", length, Median(plain), Median(greedy),
                  Median(plain) / Median(greedy));
    else
      std::printf("%8zu                           -   %10.7f\n", length, Median(greedy));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is no number gives 0 from atoi and is raised to one round.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string pattern = (std::filesystem::temp_directory_path() / "tolvex-bench-bad-XXXXXX").string();
  // mkdtemp writes the directory's real name over the X's in `pattern`, so `dir` may be taken from
  // it only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) Fail("no temp dir");
  const std::filesystem::path dir = pattern;
  Placeholders(rounds);
  PragmaCodes(rounds, dir);
  Wildcards(rounds);
  std::filesystem::remove_all(dir);
  return 0;
}
