// The checksum run over a generated web tree, next to a pipeline of standard
// tools doing the same work in the same run (bench_filecsm.sh): into SQLite
// through the real ODBC driver and the sqlite3 shell, and into a private
// MariaDB through Connector/ODBC and the mariadb client. FileCsm runs in
// tolvex-host, the installer's stand-in, in a process of its own.
//
//   bench_filecsm [--files N] [--megabytes M] [--no-mariadb] [WORK_DIR]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "odbc_test_env.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using tolvex_test::OdbcSession;
using tolvex_test::OdbcTestEnv;
using tolvex_test::Row;

const char* const kExcludedWords[] = {"tmp", "temp", "log", ".svn"};

struct Outcome {
  double seconds = 0;
  long peakRssKb = 0;
  int status = -1;
  std::string output;
};

// Runs a program without a shell; its time and standard output.
Outcome Spawn(const std::vector<std::string>& argv) {
  const tolvex_test::ProgramResult result = tolvex_test::RunProgram(argv);
  Outcome outcome;
  outcome.seconds = result.seconds;
  outcome.status = result.status;
  outcome.output = result.output;
  return outcome;
}

struct Tree {
  std::string base;  // the PHP directory
  size_t files = 0;
  size_t candidates = 0;
  uint64_t bytes = 0;
};

void WriteFile(const std::string& path, const char* data, size_t size) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
}

bool IsCandidateName(const std::string& relative) {
  static const char* const kScript[] = {".php", ".js", ".tpl", ".inc", ".htm", ".html"};
  std::string lower = relative;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : kExcludedWords)
    if (lower.find(word) != std::string::npos) return false;
  const size_t dot = lower.rfind('.');
  const size_t slash = lower.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return std::find(std::begin(kScript), std::end(kScript), lower.substr(dot)) != std::end(kScript);
}

// A web tree of `count` files and `megabytes` in all: mostly script files of
// log-uniformly spread sizes, some other files, a few excluded directories and
// one whose name only contains an excluded word. Kept between runs when a
// stamp says it has the same shape.
Tree MakeTree(const std::string& workDir, size_t count, double megabytes) {
  Tree tree;
  tree.base = workDir + "/web/htdocs/varellion/varellion_php";
  static const char* const kExtensions[] = {".php", ".php", ".php", ".php", ".php", ".php", ".php", ".php",
                                            ".php", ".php", ".js",  ".js",  ".tpl", ".inc", ".html", ".htm",
                                            ".css", ".png", ".txt", ".php.bak"};
  static const char* const kExcludedAndLookalikeDirs[] = {"tmp", "log", ".svn", "Temp", "templates"};
  std::mt19937_64 random(20004);
  std::vector<double> weights(count);
  double sum = 0;
  for (double& w : weights) sum += (w = std::exp2(std::uniform_real_distribution<double>(0, 7)(random)));
  const double total = megabytes * 1e6;
  std::vector<std::string> names(count);
  std::vector<size_t> sizes(count);
  for (size_t i = 0; i < count; ++i) {
    std::string dir = "mod" + std::to_string(i / 100);
    if ((i / 100) % 20 == 7) dir += std::string("/") + kExcludedAndLookalikeDirs[(i / 2000) % 5];
    else if (i % 7 == 3) dir += "/lib";
    names[i] = dir + "/file" + std::to_string(i) + kExtensions[i % 20];
    sizes[i] = static_cast<size_t>(weights[i] / sum * total);
    tree.bytes += sizes[i];
    if (IsCandidateName(names[i])) ++tree.candidates;
  }
  tree.files = count;

  const std::string stamp = workDir + "/tree.stamp";
  const std::string shape = std::to_string(count) + " " + std::to_string(tree.bytes) + "\n";
  std::ifstream in(stamp);
  std::string existing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (existing == shape && fs::exists(tree.base)) return tree;

  std::printf("generating the tree below %s ...\n", tree.base.c_str());
  std::fflush(stdout);
  fs::remove_all(workDir + "/web");
  const size_t largest = *std::max_element(sizes.begin(), sizes.end());
  std::vector<char> content(largest + count);
  for (char& c : content) c = static_cast<char>(' ' + random() % 95);
  for (size_t i = 0; i < count; ++i) WriteFile(tree.base + "/" + names[i], content.data() + i, sizes[i]);
  std::ofstream(stamp, std::ios::trunc) << shape;
  return tree;
}

void WarmPageCache(const std::string& dir) {
  std::vector<char> buffer(1 << 20);
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    }
  }
}

// The status rows and the number of log rows, for comparing the two results.
struct Recorded {
  std::map<std::string, std::string> status;  // program -> "status erf checksum"
  size_t logRows = 0;
  bool operator==(const Recorded& other) const { return status == other.status && logRows == other.logRows; }
};

Recorded ReadBack(OdbcSession& session, const std::string& schema) {
  Recorded recorded;
  for (const Row& row : session.Query("SELECT CHKPRG, CHKSTA, CHKERF, CHKCHK FROM " + schema + "ZPH000CHK"))
    recorded.status[row[0].value_or("")] = row[1].value_or("") + " " + row[2].value_or("") + " " + row[3].value_or("");
  const std::vector<Row> count = session.Query("SELECT COUNT(*) FROM " + schema + "ZPH000LOG");
  if (!count.empty()) recorded.logRows = std::strtoul(count[0][0].value_or("0").c_str(), nullptr, 10);
  return recorded;
}

// FileCsm in tolvex-host, started by GNU time: a process started straight from
// this one would count this one's memory as its own peak.
Outcome RunFileCsm(const std::string& type, const std::string& dsn, const std::string& user,
                   const std::string& password, const std::string& base, const std::string& log) {
  const std::string rssFile = log + ".rss";
  Outcome outcome =
      Spawn({"/usr/bin/time", "-f", "%M", "-o", rssFile, TOLVEX_HOST, "FileCsm", type, dsn, user, password, base, log});
  if (outcome.status != 0 || outcome.output != "OK\n")
    std::fprintf(stderr, "bench_filecsm: FileCsm answered %s", outcome.output.c_str());
  std::ifstream in(rssFile);
  in >> outcome.peakRssKb;
  fs::remove(rssFile);
  return outcome;
}

Outcome RunPipeline(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"bash", TOLVEX_PIPELINE_SCRIPT};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  Outcome outcome = Spawn(argv);
  if (outcome.status != 0) std::fprintf(stderr, "bench_filecsm: the pipeline failed (%d)\n", outcome.status);
  return outcome;
}

void PrintPair(const char* label, const Outcome& fileCsm, const Outcome& pipeline) {
  std::printf("  %-26s FileCsm %8.2f s   pipeline %8.2f s   ratio pipeline/FileCsm %6.2f\n", label, fileCsm.seconds,
              pipeline.seconds, pipeline.seconds / fileCsm.seconds);
}

void PrintAgreement(const Recorded& a, const Recorded& b) {
  std::printf("  rows: %zu status rows, %zu log rows from FileCsm; the pipeline's %s\n", a.status.size(), a.logRows,
              a == b ? "are the same" : "DIFFER");
}

std::string Scalar(OdbcSession& session, const std::string& query) {
  const std::vector<Row> rows = session.Query(query);
  return rows.empty() || rows[0].empty() ? std::string() : rows[0][0].value_or("");
}

void BenchSqlite(const Tree& tree, const std::string& workDir) {
  OdbcTestEnv& env = OdbcTestEnv::Get();
  auto newDatabase = [&](const std::string& name) {
    const std::string file = workDir + "/" + name + ".db";
    fs::remove(file);
    const std::string dsn = env.AddDsn(OdbcTestEnv::kSqliteDriver, {"Database=" + file});
    OdbcSession session(dsn);
    if (!session.ExecFile(tolvex_test::SourcePath("examples/ddl/sqlite.sql")))
      std::fprintf(stderr, "bench_filecsm: %s: %s\n", file.c_str(), session.Error().c_str());
    return std::make_pair(dsn, file);
  };
  const auto [fileCsmDsn, fileCsmDb] = newDatabase("filecsm");
  const auto [pipelineDsn, pipelineDb] = newDatabase("pipeline");
  // The settings the driver gives its connections, for the shell's connection too.
  OdbcSession probe(fileCsmDsn);
  const std::string synchronous = Scalar(probe, "PRAGMA synchronous");
  const std::string journal = Scalar(probe, "PRAGMA journal_mode");
  std::printf("SQLite (driver settings: synchronous=%s, journal_mode=%s; every statement commits)\n",
              synchronous.c_str(), journal.c_str());

  const std::string log = workDir + "/filecsm-sqlite.log";
  for (const char* pass : {"first run (all inserted)", "second run (all updated)"}) {
    const Outcome fileCsm = RunFileCsm("SQLITE", fileCsmDsn, "", "", tree.base, log);
    const Outcome pipeline = RunPipeline({"sqlite", pipelineDb, synchronous, journal, tree.base});
    PrintPair(pass, fileCsm, pipeline);
    std::printf("  %-26s FileCsm peak RSS %.1f MB\n", "", static_cast<double>(fileCsm.peakRssKb) / 1024);
  }
  OdbcSession a(fileCsmDsn);
  OdbcSession b(pipelineDsn);
  PrintAgreement(ReadBack(a, ""), ReadBack(b, ""));
}

void BenchMariaDb(const Tree& tree, const std::string& workDir) {
  tolvex_test::PrivateMariaDb server;
  if (!server.Start()) {
    std::fprintf(stderr, "bench_filecsm: MariaDB did not start\n");
    return;
  }
  const tolvex_test::MariaDbServer& s = server.Server();
  const std::string dsn = OdbcTestEnv::Get().AddMariaDbDsn(s);
  std::printf("MariaDB (private server on %s; autocommit)\n", s.socket.c_str());
  const std::string log = workDir + "/filecsm-mariadb.log";
  OdbcSession session(dsn, s.user, s.password);
  auto empty = [&] {
    session.Exec("TRUNCATE TABLE ZEPHALIS.ZPH000CHK");
    session.Exec("TRUNCATE TABLE ZEPHALIS.ZPH000LOG");
  };
  struct Pass {
    const char* label;
    Outcome fileCsm;
    Outcome pipeline;
  };
  // Both start from the same state: FileCsm's rows are read and removed before the pipeline writes its own.
  std::vector<Pass> passes = {{"first run (all inserted)", {}, {}}, {"second run (all updated)", {}, {}}};
  for (Pass& pass : passes) pass.fileCsm = RunFileCsm("MYSQL", dsn, s.user, s.password, tree.base, log);
  const Recorded fileCsmRows = ReadBack(session, "ZEPHALIS.");
  empty();
  for (Pass& pass : passes)
    pass.pipeline = RunPipeline({"mysql", s.socket, s.user, s.password, tree.base});
  for (const Pass& pass : passes) {
    PrintPair(pass.label, pass.fileCsm, pass.pipeline);
    std::printf("  %-26s FileCsm peak RSS %.1f MB\n", "", static_cast<double>(pass.fileCsm.peakRssKb) / 1024);
  }
  PrintAgreement(fileCsmRows, ReadBack(session, "ZEPHALIS."));
}

// Peak RSS of FileCsm over a tree of one file of the given size: flat in the
// file's size, since the file is read one block at a time.
void BenchMemory(const std::string& workDir) {
  OdbcTestEnv& env = OdbcTestEnv::Get();
  std::printf("Peak RSS of FileCsm over one file (SQLite):\n");
  for (const size_t megabytes : {0, 64, 1024}) {
    const std::string base = workDir + "/single" + std::to_string(megabytes) + "/htdocs/varellion/varellion_php";
    const std::string file = base + "/big.php";
    const size_t bytes = megabytes == 0 ? 1000 : megabytes << 20;
    std::error_code ignored;
    if (fs::file_size(file, ignored) != bytes) {
      std::vector<char> block(1 << 20, 'x');
      fs::create_directories(base);
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      for (size_t written = 0; written < bytes; written += block.size())
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
    }
    const std::string dsn = env.AddSqliteDsn();
    const Outcome outcome = RunFileCsm("SQLITE", dsn, "", "", base, workDir + "/single.log");
    std::printf("  %10zu bytes: %.1f MB peak RSS, %.2f s\n", bytes, static_cast<double>(outcome.peakRssKb) / 1024,
                outcome.seconds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures as they come
  size_t files = 20000;
  double megabytes = 200;
  bool mariadb = true;
  std::string workDir = TOLVEX_BENCH_WORK_DIR;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--files" && i + 1 < argc) files = std::strtoul(argv[++i], nullptr, 10);
    else if (arg == "--megabytes" && i + 1 < argc) megabytes = std::strtod(argv[++i], nullptr);
    else if (arg == "--no-mariadb") mariadb = false;
    else if (!arg.empty() && arg[0] != '-') workDir = arg;
    else {
      std::fprintf(stderr, "usage: bench_filecsm [--files N] [--megabytes M] [--no-mariadb] [WORK_DIR]\n");
      return 2;
    }
  }
  fs::create_directories(workDir);
  workDir = fs::canonical(workDir).string();
  std::string lower = workDir;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : kExcludedWords) {
    if (lower.find(word) != std::string::npos) {
      std::fprintf(stderr, "bench_filecsm: %s contains \"%s\": nothing below it would be recorded\n",
                   workDir.c_str(), word);
      return 2;
    }
  }

  const Tree tree = MakeTree(workDir, files, megabytes);
  std::printf("Tree: %zu files, %.1f MB, %zu candidates, below %s\n", tree.files,
              static_cast<double>(tree.bytes) / 1e6, tree.candidates, tree.base.c_str());
  WarmPageCache(tree.base);
  BenchSqlite(tree, workDir);
  if (mariadb) BenchMariaDb(tree, workDir);
  BenchMemory(workDir);
  return 0;
}
