// The checksum run over a generated web tree, in paired rounds against
// baselines measured in the same run: on SQLite with the driver's default
// syncing against the same run with syncing off, and against a pipeline of
// standard tools doing the same work (bench_filecsm.sh) through the sqlite3
// shell; on a private MariaDB against the pipeline through the mariadb client.
// FileCsm runs in tolvex-host, the installer's stand-in, in a process of its
// own. The sides alternate which goes first; every run starts from empty
// tables and is checked for its rows.
//
//   bench_filecsm [--files N] [--megabytes M] [--rounds R] [--no-pipeline] [--no-mariadb] [--cold] [WORK_DIR]
//
// --no-pipeline leaves out the comparisons with the pipeline (and so MariaDB).
// --cold drops the tree's pages from the cache before every run. The goal: FileCsm
// at most as long as the pipeline, warm and cold.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
  double cpuSeconds = 0;  // user and system time of the process and its children
  long peakRssKb = 0;
  int status = -1;
  std::string output;
};

// Runs a program without a shell; its time and standard output.
Outcome Spawn(const std::vector<std::string>& argv) {
  const tolvex_test::ProgramResult result = tolvex_test::RunProgram(argv);
  Outcome outcome;
  outcome.seconds = result.seconds;
  outcome.cpuSeconds = result.cpuSeconds;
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
  static const char* const kExtensions[] = {".php",  ".php", ".php", ".php", ".php", ".php",    ".php",
                                            ".php",  ".php", ".php", ".js",  ".js",  ".tpl",    ".inc",
                                            ".html", ".htm", ".css", ".png", ".txt", ".php.bak"};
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
    if ((i / 100) % 20 == 7)
      dir += std::string("/") + kExcludedAndLookalikeDirs[(i / 2000) % 5];
    else if (i % 7 == 3)
      dir += "/lib";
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

std::string Scalar(OdbcSession& session, const std::string& query) {
  const std::vector<Row> rows = session.Query(query);
  return rows.empty() || rows[0].empty() ? std::string() : rows[0][0].value_or("");
}

// One side of a comparison: empties its tables, runs, and says whether the
// rows are there (one status and one log row per candidate).
struct Side {
  std::string label;
  std::function<void()> empty;
  std::function<Outcome()> run;
  std::function<Recorded()> readBack;
};

// Drops the tree's files from the page cache (clean pages go without root), so
// that a run reads them from the disk: the cold case.
void EvictPageCache(const std::string& dir) {
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const int fd = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
  }
}

// Runs with the tree's pages evicted before each run (false: warm, as the
// generation left them).
bool coldRuns = false;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// `rounds` pairs, the side that goes first alternating; prints the median of the
// paired ratios b/a with their spread, wall and CPU time of each side, and
// whether every run did the work. Returns the rows of a's and b's last runs.
std::pair<Recorded, Recorded> PairedRounds(const char* title, const Tree& tree, int rounds, const Side& a,
                                           const Side& b, double goal = 0) {
  std::vector<double> ratios, wallA, wallB, cpuA, cpuB;
  long peakRssKb = 0;
  int incomplete = 0;
  Recorded lastA, lastB;
  auto once = [&](const Side& side, std::vector<double>& wall, std::vector<double>& cpu, Recorded& last) {
    side.empty();
    if (coldRuns) EvictPageCache(tree.base);
    const Outcome outcome = side.run();
    last = side.readBack();
    if (last.status.size() != tree.candidates || last.logRows != tree.candidates) {
      ++incomplete;
      std::fprintf(stderr, "bench_filecsm: %s wrote %zu status and %zu log rows, not %zu\n", side.label.c_str(),
                   last.status.size(), last.logRows, tree.candidates);
    }
    wall.push_back(outcome.seconds);
    cpu.push_back(outcome.cpuSeconds);
    if (&side == &a) peakRssKb = std::max(peakRssKb, outcome.peakRssKb);
  };
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      once(a, wallA, cpuA, lastA);
      once(b, wallB, cpuB, lastB);
    } else {
      once(b, wallB, cpuB, lastB);
      once(a, wallA, cpuA, lastA);
    }
    ratios.push_back(wallB.back() / wallA.back());
  }
  std::printf("%s, %d paired rounds:\n", title, rounds);
  std::printf("  %-34s wall median %8.2f s (min %.2f, max %.2f)   CPU median %8.2f s\n", a.label.c_str(), Median(wallA),
              *std::min_element(wallA.begin(), wallA.end()), *std::max_element(wallA.begin(), wallA.end()),
              Median(cpuA));
  std::printf("  %-34s wall median %8.2f s (min %.2f, max %.2f)   CPU median %8.2f s\n", b.label.c_str(), Median(wallB),
              *std::min_element(wallB.begin(), wallB.end()), *std::max_element(wallB.begin(), wallB.end()),
              Median(cpuB));
  std::printf("  ratio %s / %s: median %.2f, spread %.2f to %.2f\n", b.label.c_str(), a.label.c_str(), Median(ratios),
              *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
  if (goal > 0) {
    std::vector<double> inverse;
    for (const double ratio : ratios) inverse.push_back(1 / ratio);
    const double median = Median(inverse);
    std::printf("  goal (%s): wall %s / %s <= %.2f: median %.2f, %s\n", coldRuns ? "cold" : "warm", a.label.c_str(),
                b.label.c_str(), goal, median, median <= goal ? "met" : "not met");
  }
  std::printf("  %s peak RSS %.1f MB; rows: %s\n", a.label.c_str(), static_cast<double>(peakRssKb) / 1024,
              incomplete == 0 ? "every run wrote one status and one log row per candidate"
                              : (std::to_string(incomplete) + " runs INCOMPLETE").c_str());
  return {lastA, lastB};
}

// The pipeline's checksums leave out the program name that FileCsm's digest
// starts with, so the rows agree in their programs, statuses and recorders.
void PrintAgreement(const Recorded& a, const Recorded& b) {
  auto withoutChecksums = [](const Recorded& recorded) {
    std::map<std::string, std::string> rows;
    for (const auto& [program, row] : recorded.status) rows[program] = row.substr(0, row.rfind(' '));
    return rows;
  };
  const bool same = withoutChecksums(a) == withoutChecksums(b) && a.logRows == b.logRows;
  std::printf("  rows: %zu status rows, %zu log rows from FileCsm; the pipeline's %s\n", a.status.size(), a.logRows,
              same ? "are the same but for the checksums" : "DIFFER");
}

void BenchSqlite(const Tree& tree, const std::string& workDir, int rounds, bool withPipeline) {
  OdbcTestEnv& env = OdbcTestEnv::Get();
  auto newDatabase = [&](const std::string& name, const std::vector<std::string>& options) {
    const std::string file = workDir + "/" + name + ".db";
    fs::remove(file);
    std::vector<std::string> lines = {"Database=" + file};
    lines.insert(lines.end(), options.begin(), options.end());
    const std::string dsn = env.AddDsn(OdbcTestEnv::kSqliteDriver, lines);
    OdbcSession session(dsn);
    if (!session.ExecFile(tolvex_test::SourcePath("examples/ddl/sqlite.sql")))
      std::fprintf(stderr, "bench_filecsm: %s: %s\n", file.c_str(), session.Error().c_str());
    return std::make_pair(dsn, file);
  };
  const auto [fileCsmDsn, fileCsmDb] = newDatabase("filecsm", {});
  const auto [unsyncedDsn, unsyncedDb] = newDatabase("filecsm-unsynced", {"SyncPragma=OFF"});
  const auto [pipelineDsn, pipelineDb] = newDatabase("pipeline", {});
  // The settings the driver gives its connections, for the shell's connection too.
  OdbcSession probe(fileCsmDsn);
  const std::string synchronous = Scalar(probe, "PRAGMA synchronous");
  const std::string journal = Scalar(probe, "PRAGMA journal_mode");
  OdbcSession unsyncedProbe(unsyncedDsn);
  std::printf(
      "SQLite (driver settings: synchronous=%s, journal_mode=%s; syncing off: synchronous=%s; one "
      "transaction per run)\n",
      synchronous.c_str(), journal.c_str(), Scalar(unsyncedProbe, "PRAGMA synchronous").c_str());

  const std::string log = workDir + "/filecsm-sqlite.log";
  auto fileCsmSide = [&](const std::string& label, const std::string& dsn) {
    return Side{label,
                [dsn] {
                  OdbcSession session(dsn);
                  session.Exec("DELETE FROM ZPH000CHK");
                  session.Exec("DELETE FROM ZPH000LOG");
                },
                [&tree, dsn, log] { return RunFileCsm("SQLITE", dsn, "", "", tree.base, log); },
                [dsn] {
                  OdbcSession session(dsn);
                  return ReadBack(session, "");
                }};
  };
  const Side synced = fileCsmSide("FileCsm, default syncing", fileCsmDsn);
  const Side unsynced = fileCsmSide("FileCsm, syncing off", unsyncedDsn);
  PairedRounds("SQLite: FileCsm with the driver's default syncing against syncing off", tree, rounds, unsynced, synced);

  if (!withPipeline) return;
  Side pipeline = fileCsmSide("pipeline, default syncing", pipelineDsn);
  pipeline.run = [&] { return RunPipeline({"sqlite", pipelineDb, synchronous, journal, tree.base}); };
  const auto [fileCsmRows, pipelineRows] = PairedRounds(
      "SQLite: FileCsm against the pipeline, both with default syncing", tree, rounds, synced, pipeline, 1.0);
  PrintAgreement(fileCsmRows, pipelineRows);
}

void BenchMariaDb(const Tree& tree, const std::string& workDir, int rounds) {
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
  auto readBack = [&] { return ReadBack(session, "ZEPHALIS."); };
  const Side fileCsm{"FileCsm", empty, [&] { return RunFileCsm("MYSQL", dsn, s.user, s.password, tree.base, log); },
                     readBack};
  const Side pipeline{"pipeline", empty,
                      [&] {
                        return RunPipeline({"mysql", s.socket, s.user, s.password, tree.base});
                      },
                      readBack};
  const auto [fileCsmRows, pipelineRows] =
      PairedRounds("MariaDB: FileCsm against the pipeline", tree, rounds, fileCsm, pipeline);
  PrintAgreement(fileCsmRows, pipelineRows);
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
  int rounds = 10;
  bool mariadb = true;
  bool pipeline = true;
  std::string workDir = TOLVEX_BENCH_WORK_DIR;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--files" && i + 1 < argc)
      files = std::strtoul(argv[++i], nullptr, 10);
    else if (arg == "--megabytes" && i + 1 < argc)
      megabytes = std::strtod(argv[++i], nullptr);
    else if (arg == "--rounds" && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--no-mariadb")
      mariadb = false;
    else if (arg == "--no-pipeline")
      pipeline = false;
    else if (arg == "--cold")
      coldRuns = true;
    else if (!arg.empty() && arg[0] != '-')
      workDir = arg;
    else {
      std::fprintf(
          stderr,
          "usage: bench_filecsm [--files N] [--megabytes M] [--rounds R] [--no-pipeline] [--no-mariadb] [--cold] "
          "[WORK_DIR]\n");
      return 2;
    }
  }
  fs::create_directories(workDir);
  workDir = fs::canonical(workDir).string();
  std::string lower = workDir;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : kExcludedWords) {
    if (lower.find(word) != std::string::npos) {
      std::fprintf(stderr, "bench_filecsm: %s contains \"%s\": nothing below it would be recorded\n", workDir.c_str(),
                   word);
      return 2;
    }
  }

  const Tree tree = MakeTree(workDir, files, megabytes);
  std::printf("Tree: %zu files, %.1f MB, %zu candidates, below %s\n", tree.files, static_cast<double>(tree.bytes) / 1e6,
              tree.candidates, tree.base.c_str());
  WarmPageCache(tree.base);
  BenchSqlite(tree, workDir, rounds, pipeline);
  if (mariadb && pipeline) BenchMariaDb(tree, workDir, rounds);
  BenchMemory(workDir);
  return 0;
}
