// Runs two commands in turn, A B A B ..., and prints for each the median wall
// time, user and system CPU, throughput and the largest and least peak
// resident memory (getrusage of the child), then the A/B wall ratio taken
// pair by pair.
//   tagstamp_measure PAIRS SOURCE_BYTES A... -- B...
// With TAGSTAMP_MEASURE_FRESH=FILE in the environment, FILE is removed before
// each run of A, outside the time measured, so that A always starts without
// it (a fresh output). With TAGSTAMP_MEASURE_STDOUT=FILE, each child's
// standard output is FILE, opened with O_TRUNC in the child inside the time
// measured, so that two commands writing there truncate it alike; with
// TAGSTAMP_MEASURE_NEW_STDOUT=1 as well, FILE is removed before each run of
// either, outside the time, so that each writes a new file, as a shell's >
// gives a program a file it has emptied before the program starts. With
// TAGSTAMP_MEASURE_ALLOW=N, exit status N is taken as success too (the
// checker exits 1 on a file whose layout has problems).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Sample {
  double wall = 0;
  double user = 0;
  double system = 0;
  long peakKiB = 0;
};

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) +
         static_cast<double>(time.tv_usec) / 1e6;
}

Sample RunOnce(const std::vector<char*>& argv, const char* output) {
  const auto begin = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (output != nullptr) {
      const int fd = ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ::dup2(fd, 1) < 0) {
        ::_exit(126);
      }
      ::close(fd);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  const char* allowed = std::getenv("TAGSTAMP_MEASURE_ALLOW");
  if (!WIFEXITED(status) ||
      (WEXITSTATUS(status) != 0 &&
       (allowed == nullptr || WEXITSTATUS(status) != std::atoi(allowed)))) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
  Sample sample;
  sample.wall = std::chrono::duration<double>(end - begin).count();
  sample.user = Seconds(usage.ru_utime);
  sample.system = Seconds(usage.ru_stime);
  sample.peakKiB = usage.ru_maxrss;
  return sample;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Report(const char* name, const std::vector<Sample>& samples,
            double megabytes) {
  std::vector<double> wall;
  std::vector<double> user;
  std::vector<double> system;
  long peak = 0;
  long leastPeak = 0;
  for (const Sample& sample : samples) {
    wall.push_back(sample.wall);
    user.push_back(sample.user);
    system.push_back(sample.system);
    peak = std::max(peak, sample.peakKiB);
    leastPeak =
        leastPeak == 0 ? sample.peakKiB : std::min(leastPeak, sample.peakKiB);
  }
  const double medianWall = Median(wall);
  // The peak moves by a tenth of a MiB from run to run of the same file
  // (pages the kernel maps around a fault), so its range is shown too.
  std::printf("| %-9s | %8.1f | %8.1f | %8.1f | %8.0f | %8.2f | %8.2f |\n",
              name, medianWall * 1e3, Median(user) * 1e3, Median(system) * 1e3,
              megabytes / medianWall, static_cast<double>(peak) / 1024.0,
              static_cast<double>(leastPeak) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s PAIRS SOURCE_BYTES A... -- B...\n",
                 argv[0]);
    return 2;
  }
  const int pairs = std::atoi(argv[1]);
  const double megabytes = std::atof(argv[2]) / (1024.0 * 1024.0);
  std::vector<char*> a;
  std::vector<char*> b;
  bool second = false;
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]) == "--") {
      second = true;
      continue;
    }
    (second ? b : a).push_back(argv[i]);
  }
  a.push_back(nullptr);
  b.push_back(nullptr);

  const char* fresh = std::getenv("TAGSTAMP_MEASURE_FRESH");
  const char* output = std::getenv("TAGSTAMP_MEASURE_STDOUT");
  std::vector<Sample> samplesA;
  std::vector<Sample> samplesB;
  std::vector<double> ratios;
  const bool newOutput = output != nullptr &&
                         std::getenv("TAGSTAMP_MEASURE_NEW_STDOUT") != nullptr;
  for (int i = 0; i < pairs; ++i) {
    if (fresh != nullptr) {
      ::unlink(fresh);
    }
    if (newOutput) {
      ::unlink(output);
    }
    samplesA.push_back(RunOnce(a, output));
    if (newOutput) {
      ::unlink(output);
    }
    samplesB.push_back(RunOnce(b, output));
    ratios.push_back(samplesA.back().wall / samplesB.back().wall);
  }
  std::printf(
      "| program   | wall ms  | user ms  | sys ms   | MB/s     |"
      " peak MiB | least MiB|\n");
  std::printf(
      "|-----------|----------|----------|----------|----------|"
      "----------|----------|\n");
  Report("converter", samplesA, megabytes);
  Report("floor", samplesB, megabytes);
  std::printf(
      "converter/floor wall ratio over %d pairs: median %.3f, range "
      "%.3f to %.3f\n",
      pairs, Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
      *std::max_element(ratios.begin(), ratios.end()));
  return 0;
}
