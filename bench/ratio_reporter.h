// The console report plus, at the end, time ratios of pairs of benchmarks
// (ours ÷ a peer's) that can be trusted under --benchmark_repetitions:
// repetition i of ours is divided by repetition i of the peer's, and the
// median of those paired ratios is printed with the smallest and largest.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace pv::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Wall time instead of CPU time (for work that waits on other threads).
    explicit RatioReporter(bool realTime = false) : realTime_(realTime) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            const double time = realTime_ ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
            if (run.run_type == Run::RT_Iteration)
                times_[run.run_name.str()].push_back(time);
            else if (run.aggregate_name == "median")  // all there is with --benchmark_display_aggregates_only
                medians_[run.run_name.str()] = time;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // "label  0.45" or, with repetitions, "label  0.45 (0.41-0.52 over 3)":
    // the median of the paired ratios and their range. With only the
    // aggregates reported, the ratio of the medians, marked so. Prints
    // nothing when either benchmark did not run.
    void printRatio(const std::string& label, const std::string& ours, const std::string& theirs) const {
        const auto a = times_.find(ours);
        const auto b = times_.find(theirs);
        if (a == times_.end() || b == times_.end()) {
            const auto ma = medians_.find(ours);
            const auto mb = medians_.find(theirs);
            if (ma != medians_.end() && mb != medians_.end() && mb->second > 0)
                std::printf("  %-24s %.2f (medians)\n", label.c_str(), ma->second / mb->second);
            return;
        }
        std::vector<double> ratios;
        const std::size_t n = std::min(a->second.size(), b->second.size());
        for (std::size_t i = 0; i < n; ++i)
            if (b->second[i] > 0) ratios.push_back(a->second[i] / b->second[i]);
        if (ratios.empty()) return;
        std::printf("  %-24s %.2f", label.c_str(), median(ratios));
        if (ratios.size() > 1) {
            const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
            std::printf(" (%.2f-%.2f over %zu)", *low, *high, ratios.size());
        }
        std::printf("\n");
    }

private:
    static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    bool realTime_;
    std::map<std::string, std::vector<double>> times_;
    std::map<std::string, double> medians_;
};

}  // namespace pv::bench
