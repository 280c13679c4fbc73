// Paired rounds for the benchmarks: every round measures both sides, the order
// alternating from round to round, and the verdict is the median of the per-round
// ratios with their spread. A ratio of one round compares two runs made seconds
// apart, so a machine that drifts (frequency, caches, other load) moves both sides
// of it alike; a min against a min would compare the luckiest moment of each.
//
//   PairedRounds rounds("Tolvex", "plain loop");
//   for (int round = 0; round < 10; ++round)
//     rounds.Run(round, [&] { return MeasureCall([&] { RunTolvex(); }); },
//                       [&] { return MeasureCall([&] { RunLoop(); }); });
//   rounds.Print(stdout, statements, "statement");
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

// Wall time and CPU time (user + system, all threads of the process and of the
// children it waited for: a client run as a program counts too) of one run.
struct RunCost {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  bool workDone = false;  // the side checked that its work was really done
};

inline double ProcessCpuSeconds() {
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  double total = 0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    getrusage(who, &usage);
    total += seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }
  return total;
}

// Runs `work` (returning whether its work was done) and measures it.
template <typename Work>
RunCost MeasureCall(Work work) {
  const double cpuBefore = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  RunCost cost;
  cost.workDone = work();
  cost.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cost.cpuSeconds = ProcessCpuSeconds() - cpuBefore;
  return cost;
}

// The median and the spread of a set of figures.
struct Spread {
  double median = 0;
  double min = 0;
  double max = 0;

  static Spread Of(std::vector<double> values) {
    Spread out;
    if (values.empty()) return out;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    out.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    out.min = values.front();
    out.max = values.back();
    return out;
  }
};

class PairedRounds {
 public:
  PairedRounds(std::string measured, std::string baseline)
      : measured_(std::move(measured)), baseline_(std::move(baseline)) {}

  // One round: both sides, the baseline first in every other round. False when a
  // side did not do its work (the round is then not counted).
  template <typename Measured, typename Baseline>
  bool Run(int round, Measured measured, Baseline baseline) {
    RunCost a;
    RunCost b;
    if (round % 2 == 0) {
      a = measured();
      b = baseline();
    } else {
      b = baseline();
      a = measured();
    }
    if (!a.workDone || !b.workDone) return false;
    measuredRuns_.push_back(a);
    baselineRuns_.push_back(b);
    std::printf("round %2d: %s %.3f s (cpu %.3f s), %s %.3f s (cpu %.3f s), ratio %.3f\n", round + 1, measured_.c_str(),
                a.wallSeconds, a.cpuSeconds, baseline_.c_str(), b.wallSeconds, b.cpuSeconds,
                a.wallSeconds / b.wallSeconds);
    std::fflush(stdout);
    return true;
  }

  Spread WallRatio() const {
    return Ratios([](const RunCost& c) { return c.wallSeconds; });
  }
  Spread CpuRatio() const {
    return Ratios([](const RunCost& c) { return c.cpuSeconds; });
  }

  // One goal's verdict: the median of the paired `figure` ("wall" or "cpu") ratio
  // against `limit`, met or not met.
  void PrintGoal(std::FILE* out, const char* figure, double limit) const {
    const Spread ratio = std::string(figure) == "cpu" ? CpuRatio() : WallRatio();
    std::fprintf(out, "goal: %s %s / %s <= %.2f: median %.3f, %s\n", figure, measured_.c_str(), baseline_.c_str(),
                 limit, ratio.median, ratio.median <= limit ? "met" : "not met");
  }

  // The summary: per side the median wall and CPU time (and per `unit` of `units`),
  // then the paired ratios of both with their spread.
  void Print(std::FILE* out, long units, const char* unit) const {
    std::fprintf(out, "rounds: %zu (sides alternating), %ld %ss a run\n", measuredRuns_.size(), units, unit);
    PrintSide(out, measured_, measuredRuns_, units, unit);
    PrintSide(out, baseline_, baselineRuns_, units, unit);
    const Spread wall = WallRatio();
    const Spread cpu = CpuRatio();
    std::fprintf(out, "wall %s / %s: median %.3f (min %.3f, max %.3f)\n", measured_.c_str(), baseline_.c_str(),
                 wall.median, wall.min, wall.max);
    std::fprintf(out, "cpu  %s / %s: median %.3f (min %.3f, max %.3f)\n", measured_.c_str(), baseline_.c_str(),
                 cpu.median, cpu.min, cpu.max);
  }

 private:
  template <typename Figure>
  Spread Ratios(Figure figure) const {
    std::vector<double> ratios;
    for (size_t i = 0; i < measuredRuns_.size(); ++i)
      ratios.push_back(figure(measuredRuns_[i]) / figure(baselineRuns_[i]));
    return Spread::Of(ratios);
  }

  static void PrintSide(std::FILE* out, const std::string& name, const std::vector<RunCost>& runs, long units,
                        const char* unit) {
    std::vector<double> wall;
    std::vector<double> cpu;
    for (const RunCost& run : runs) {
      wall.push_back(run.wallSeconds);
      cpu.push_back(run.cpuSeconds);
    }
    const double medianWall = Spread::Of(wall).median;
    const double medianCpu = Spread::Of(cpu).median;
    std::fprintf(out, "%-12s median wall %.3f s (%.2f us/%s), cpu %.3f s (%.2f us/%s, %.2f cores)\n", name.c_str(),
                 medianWall, medianWall * 1e6 / static_cast<double>(units), unit, medianCpu,
                 medianCpu * 1e6 / static_cast<double>(units), unit, medianWall > 0 ? medianCpu / medianWall : 0);
  }

  std::string measured_;
  std::string baseline_;
  std::vector<RunCost> measuredRuns_;
  std::vector<RunCost> baselineRuns_;
};
