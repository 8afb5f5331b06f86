#pragma once

// CPU time and wake-ups of processes, from /proc, for the idle benchmarks.
// schedstat gives each thread's time on a CPU in nanoseconds (finer than the
// 10 ms clock ticks of stat); a thread's context switches count its
// wake-ups: each sleep that ends is one.

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace corvalt::bench {

struct Usage {
  double cpu_ns = 0;
  long long switches = 0;
};

// Every thread of process `pid`; `skip_tid` (e.g. the benchmark's own main
// thread) is left out.
inline Usage process_usage(pid_t pid, pid_t skip_tid = -1) {
  Usage u;
  const std::string task = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(task.c_str());
  if (!d) return u;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.' || std::atoi(e->d_name) == skip_tid) continue;
    const std::string dir = task + "/" + e->d_name;
    if (FILE* f = std::fopen((dir + "/schedstat").c_str(), "r")) {
      unsigned long long ns = 0;
      if (std::fscanf(f, "%llu", &ns) == 1) u.cpu_ns += static_cast<double>(ns);
      std::fclose(f);
    }
    if (FILE* f = std::fopen((dir + "/status").c_str(), "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, f)) {
        long long n = 0;
        if (std::sscanf(line, "voluntary_ctxt_switches: %lld", &n) == 1 ||
            std::sscanf(line, "nonvoluntary_ctxt_switches: %lld", &n) == 1)
          u.switches += n;
      }
      std::fclose(f);
    }
  }
  closedir(d);
  return u;
}

// The Xvfb serving `display` (":N"): a child of this process (a private
// server) or one whose command line names the display; -1 if none.
inline pid_t xvfb_pid(const std::string& display) {
  pid_t found = -1;
  DIR* d = opendir("/proc");
  if (!d) return found;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    FILE* f = std::fopen((dir + "/cmdline").c_str(), "r");
    if (!f) continue;
    std::string cmd(4096, '\0');
    cmd.resize(std::fread(cmd.data(), 1, cmd.size(), f));
    std::fclose(f);
    if (cmd.rfind("Xvfb", 0) != 0 && cmd.find("/Xvfb") == std::string::npos) continue;
    int ppid = -1;
    if (FILE* s = std::fopen((dir + "/stat").c_str(), "r")) {
      char buf[512];
      buf[std::fread(buf, 1, sizeof buf - 1, s)] = 0;
      std::fclose(s);
      if (const char* p = std::strrchr(buf, ')')) std::sscanf(p + 2, "%*c %d", &ppid);
    }
    const bool names_display = cmd.find(std::string("\0", 1) + display + '\0') != std::string::npos;
    if (ppid == getpid() || names_display) found = std::atoi(e->d_name);
  }
  closedir(d);
  return found;
}

inline std::string fmt(const char* format, double a, double b = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, format, a, b);
  return buf;
}

// What a process (skipping one thread) and the X server cost while idle for
// `seconds`: prints a line and returns the figure for the table.
inline std::string measure_idle(const char* label, const char* who, pid_t pid, pid_t skip_tid,
                                pid_t server, int seconds) {
  const auto t0 = std::chrono::steady_clock::now();
  const Usage a0 = process_usage(pid, skip_tid), s0 = process_usage(server);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const Usage a1 = process_usage(pid, skip_tid), s1 = process_usage(server);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = (a1.cpu_ns - a0.cpu_ns + s1.cpu_ns - s0.cpu_ns) / 1e7 / wall;
  const double wakes = (a1.switches - a0.switches) / wall;
  const double server_wakes = (s1.switches - s0.switches) / wall;
  std::printf(
      "idle %s over %.0f s: %s + Xvfb %.3f %% of one core; wake-ups/s: %s %.1f, Xvfb %.1f\n", label,
      wall, who, cpu, who, wakes, server_wakes);
  std::fflush(stdout);  // before a later fork copies the buffer
  return fmt("%.3f %% of a core, %.1f wake-ups/s", cpu, wakes + server_wakes);
}

// One row of the table that scripts/bench prints.
inline void table_row(const std::string& figure, const std::string& result,
                      const std::string& reference, const std::string& goal) {
  std::printf("TABLE|%s|%s|%s|%s\n", figure.c_str(), result.c_str(), reference.c_str(),
              goal.c_str());
  std::fflush(stdout);
}

}  // namespace corvalt::bench
