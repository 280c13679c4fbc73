// Throughput of the script reader on (a) a script of short statements, (b) one
// INSERT statement of a million lines, (c) one literal of a million lines.
// The reader's time must grow with the script's size only, so (b) and (c) are
// to stay within a factor of 2 of (a). Then tolvex-check's reading of (a), the
// reader and every check, against the plug-in's own reading with the same type's
// forms, in paired rounds: the checker is to read at least 0.8 times as fast.
//
// usage: bench_reader [MEGABYTES] [ROUNDS]   (default 100 and 6; the scripts go to a temp dir)
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "check/script_check.h"
#include "paired_rounds.h"
#include "script/script_reader.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

struct Script {
  const char* label;
  std::string path;
  uint64_t bytes = 0;
};

bool WriteAll(std::FILE* file, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

// Short statements as an update script has them: inserts, updates with
// doubled apostrophes, comment lines, now and then a pragma line.
bool WriteShortStatements(const std::string& path, uint64_t target) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  uint64_t written = 0;
  bool ok = true;
  char line[256];
  for (uint64_t i = 0; ok && written < target; ++i) {
    int n = 0;
    switch (i % 8) {
      case 0:
        n = std::snprintf(line, sizeof line, "-- Schritt %llu\n", static_cast<unsigned long long>(i));
        break;
      case 3:
        n = std::snprintf(line, sizeof line, "UPDATE t SET name = 'It''s %llu' WHERE id = %llu;\n",
                          static_cast<unsigned long long>(i), static_cast<unsigned long long>(i));
        break;
      case 5:
        n = std::snprintf(line, sizeof line, "DROP TABLE old_%llu;\n--pragma ignore:-204 942\n",
                          static_cast<unsigned long long>(i));
        break;
      default:
        n = std::snprintf(line, sizeof line, "INSERT INTO t (id, name) VALUES (%llu, 'name %llu');\n",
                          static_cast<unsigned long long>(i), static_cast<unsigned long long>(i));
        break;
    }
    ok = std::fwrite(line, 1, static_cast<size_t>(n), file) == static_cast<size_t>(n);
    written += static_cast<uint64_t>(n);
  }
  return std::fclose(file) == 0 && ok;
}

// One statement over `lines` lines of about `target / lines` bytes each: the
// rows of one INSERT, or (literal) the lines of one multi-line text.
bool WriteOneStatement(const std::string& path, uint64_t target, uint64_t lines, bool literal) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const size_t lineBytes = static_cast<size_t>(target / lines);
  bool ok = WriteAll(file, literal ? "INSERT INTO t (note) VALUES ('\n" : "INSERT INTO t (id, name, note) VALUES\n");
  std::string line;
  for (uint64_t i = 0; ok && i < lines; ++i) {
    const bool last = i + 1 == lines;
    char start[64];
    std::snprintf(start, sizeof start, literal ? "Zeile %07llu; -- ''x'' " : "(%07llu, 'a; b -- c', '",
                  static_cast<unsigned long long>(i));
    line = start;
    const char* end = literal ? (last ? "');\n" : "\n") : (last ? "');\n" : "'),\n");
    const size_t endBytes = std::char_traits<char>::length(end);
    if (line.size() + endBytes < lineBytes) line.append(lineBytes - line.size() - endBytes, 'x');
    line += end;
    ok = WriteAll(file, line);
  }
  return std::fclose(file) == 0 && ok;
}

struct Result {
  uint64_t statements = 0;
  uint64_t unterminated = 0;
  double seconds = 0;
};

Result ReadScript(const std::string& path, DbType type = DbType::COMMON) {
  Result result;
  CScriptReader reader;
  reader.SetDbType(type);
  if (!reader.Open(path.c_str())) return result;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    CScriptStatement* statement = nullptr;
    reader.NextStatement(&statement);
    if (statement->complete)
      ++result.statements;
    else if (statement->unterminated)
      ++result.unterminated;
    else
      break;
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 6;
  if (megabytes == 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: bench_reader [MEGABYTES] [ROUNDS]\n");
    return 2;
  }
  const uint64_t target = megabytes * 1000 * 1000;
  const uint64_t lines = 1000 * 1000;

  const tolvex_test::TempDir folder;
  const fs::path dir = folder.Path();
  Script scripts[] = {
      {"(a) short statements", (dir / "short.sql").string()},
      {"(b) one INSERT of 1M lines", (dir / "rows.sql").string()},
      {"(c) one literal of 1M lines", (dir / "literal.sql").string()},
  };
  bool ok = WriteShortStatements(scripts[0].path, target) && WriteOneStatement(scripts[1].path, target, lines, false) &&
            WriteOneStatement(scripts[2].path, target, lines, true);
  if (!ok) {
    std::fprintf(stderr, "bench_reader: cannot write the scripts in %s\n", dir.c_str());
    return 1;
  }

  double throughput[3] = {};
  int status = 0;
  for (int i = 0; i < 3; ++i) {
    Script& script = scripts[i];
    script.bytes = fs::file_size(script.path);
    // Best of three: the first pass also warms the page cache.
    Result best;
    for (int pass = 0; pass < 3; ++pass) {
      const Result result = ReadScript(script.path);
      if (pass == 0 || result.seconds < best.seconds) best = result;
    }
    throughput[i] = static_cast<double>(script.bytes) / 1e6 / best.seconds;
    std::printf("%-30s %8.1f MB  %9llu statements  %7.3f s  %8.1f MB/s\n", script.label,
                static_cast<double>(script.bytes) / 1e6, static_cast<unsigned long long>(best.statements), best.seconds,
                throughput[i]);
    if (i > 0 && (best.statements != 1 || best.unterminated != 0)) {
      std::fprintf(stderr, "bench_reader: %s read as %llu statements\n", script.label,
                   static_cast<unsigned long long>(best.statements));
      status = 1;
    }
  }
  for (int i = 1; i < 3; ++i) {
    const double ratio = throughput[0] / throughput[i];
    std::printf("time per MB %s / (a): %.2f  (limit 2.00: %s)\n", i == 1 ? "(b)" : "(c)", ratio,
                ratio <= 2.0 ? "met" : "NOT met");
  }

  // The work of each side checked: the reader's statements, the checker's findings
  // (the same in every round).
  const uint64_t statements = ReadScript(scripts[0].path).statements;
  for (const DbType type : {DbType::COMMON, DbType::MSSQL}) {
    // The plug-in's run with that type reads with its forms too.
    std::printf("\ntolvex-check%s%s against the plug-in's reader, script (a):\n", *DbTypeName(type) ? " --type " : "",
                DbTypeName(type));
    PairedRounds paired("checker", "reader");
    size_t findings = static_cast<size_t>(-1);
    for (int round = 0; round < rounds; ++round)
      paired.Run(
          round,
          [&] {
            return MeasureCall([&] {
              CScriptCheck check;
              if (!check.Check(scripts[0].path.c_str(), CListSettings{}, type)) return false;
              if (findings == static_cast<size_t>(-1)) findings = check.Findings().size();
              return check.Findings().size() == findings;
            });
          },
          [&] { return MeasureCall([&] { return ReadScript(scripts[0].path, type).statements == statements; }); });
    paired.Print(stdout, static_cast<long>(statements), "statement");
    const double speed = 1 / paired.WallRatio().median;
    std::printf("checker's speed / reader's: %.2f  (goal at least 0.80: %s)\n", speed,
                speed >= 0.8 ? "met" : "NOT met");
  }
  return status;
}
