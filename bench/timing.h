#pragma once

// Timing of the in-process document benchmarks (bench/labels.cpp, bench/pdf.cpp).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

/// The median wall-clock and processor times of the work over the runs, in milliseconds: on a shared machine the
/// processor time tells the cost of the work itself, the wall-clock time what a user would wait.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

inline double thread_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

inline Timing median_ms(int runs, const std::function<std::size_t()>& work, std::size_t& bytes)
{
    std::vector<double> walls;
    std::vector<double> cpus;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = thread_cpu_ms();
        bytes = work();
        cpus.push_back(thread_cpu_ms() - cpu_start);
        walls.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return Timing{.wall = walls[walls.size() / 2], .cpu = cpus[cpus.size() / 2]};
}

inline void print(const char* what, const Timing& timing, std::size_t bytes, const Timing& reference, const char* goal = "")
{
    std::printf("%-36s wall %8.2f ms  cpu %8.2f ms  %7zu bytes  cpu x%.1f reference  %s\n", what, timing.wall, timing.cpu,
        bytes, timing.cpu / reference.cpu, goal);
}

} // namespace
