// JSON read and write of a ~1 MB account-server-like reply (a page of
// friends with Chinese names, numbers, flags and nested objects) and of many
// small replies, ours beside nlohmann::json in the same run. At the end the
// ratio ours/nlohmann of the times is printed: below 1 means ours is faster.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "json/object_json_writing.h"
#include "json/string_json_parsing.h"

namespace {

using pv::Array;
using pv::Dictionary;
using pv::Value;

// A small deterministic generator, so every run measures the same texts.
class Random {
public:
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<std::uint32_t>(state_);
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }
    template <std::size_t N>
    const char* pick(const char* const (&items)[N]) { return items[below(N)]; }

private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱", "胡", "郭", "欧阳", "司马"};
const char* const kGiven[] = {"伟", "芳", "娜", "秀英", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "娟", "涛", "明", "超", "秀兰", "霞"};
const char* const kCities[] = {"北京", "上海", "广州", "深圳", "杭州", "成都", "武汉", "西安", "南京", "重庆"};
const char* const kRemarks[] = {"", "同事", "大学同学", "老板", "家人", "朋友 \"小王\"", "客户/供应商", "邻居"};

std::string chineseName(Random& r) { return std::string(r.pick(kSurnames)) + r.pick(kGiven) + (r.below(2) ? r.pick(kGiven) : ""); }

std::string digits(Random& r, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + r.below(10));
    return s;
}

Value friendEntry(Random& r, int i) {
    Array bound;
    bound.push_back(Dictionary{{"accountType", "addr"}, {"userId", "1" + digits(r, 10)}});
    if (r.below(2))
        bound.push_back(Dictionary{{"accountType", "sina"},
                                   {"userId", digits(r, 10)},
                                   {"screenName", chineseName(r)},
                                   {"verified", r.below(5) == 0}});
    return Dictionary{
        {"sid", std::to_string(100000 + i)},
        {"uid", static_cast<std::int64_t>(r.below(900000000)) + 100000000},
        {"name", chineseName(r)},
        {"remark", r.pick(kRemarks)},
        {"mobile", "13" + digits(r, 9)},
        {"lineNumber", "8" + digits(r, 7)},
        {"online", r.below(3) == 0},
        {"pushSupported", r.below(2) == 0},
        {"sex", static_cast<int>(r.below(3))},
        {"score", pv::Decimal{std::to_string(r.below(1000)) + "." + std::to_string(r.below(10))}},
        {"missedCalls", -static_cast<int>(r.below(3))},
        {"avatar", "http://tp" + std::to_string(1 + r.below(4)) + ".sinaimg.cn/" + digits(r, 10) + "/50/0/1"},
        {"lastCall", "2011-0" + std::to_string(1 + r.below(9)) + "-1" + std::to_string(r.below(10)) + " 12:3" +
                         std::to_string(r.below(10)) + ":00"},
        {"boundAccounts", bound},
        {"profile", Dictionary{{"city", r.pick(kCities)},
                               {"followers", static_cast<int>(r.below(100000))},
                               {"description", std::string("喜欢打电话，") + r.pick(kCities) + "人。\n欢迎加我！"},
                               {"invitedBy", r.below(4) ? Value() : Value(chineseName(r))}}},
    };
}

std::string largeReply() {
    Random r;
    Array friends;
    std::string text;
    for (int i = 0; text.size() < 1'000'000; ++i) {
        for (int k = 0; k < 100; ++k) friends.push_back(friendEntry(r, i * 100 + k));
        text = *pv::JSONRepresentation(Dictionary{
            {"error_code", 0},
            {"error_message", ""},
            {"data", Dictionary{{"total", static_cast<int>(friends.size())}, {"page", 1}, {"friends", friends}}}});
    }
    return text;
}

std::vector<std::string> smallReplies() {
    Random r;
    std::vector<std::string> replies;
    for (int i = 0; i < 1000; ++i) {
        Value reply;
        switch (i % 4) {
        case 0:
            reply = Dictionary{{"error_code", 0},
                               {"error_message", ""},
                               {"data", Dictionary{{"sid", digits(r, 8)},
                                                   {"checkToken", digits(r, 32)},
                                                   {"lineNumber", "8" + digits(r, 7)},
                                                   {"linePassword", digits(r, 12)}}}};
            break;
        case 1: reply = Dictionary{{"error_code", 1003}, {"error_message", "验证码错误，请重新获取"}}; break;
        case 2: reply = Dictionary{{"error_code", 0}, {"error_message", ""}, {"data", Array{friendEntry(r, i)}}}; break;
        default:
            reply = Dictionary{{"error_code", 0},
                               {"data", Dictionary{{"missed", Array{Dictionary{{"caller", "13" + digits(r, 9)},
                                                                               {"time", "2011-03-04 12:30:00"},
                                                                               {"count", 2}}}}}}};
            break;
        }
        replies.push_back(*pv::JSONRepresentation(reply));
    }
    return replies;
}

const std::string& large() {
    static const std::string text = largeReply();
    return text;
}

const std::vector<std::string>& smalls() {
    static const std::vector<std::string> texts = smallReplies();
    return texts;
}

std::int64_t totalSize(const std::vector<std::string>& texts) {
    std::int64_t n = 0;
    for (const auto& t : texts) n += static_cast<std::int64_t>(t.size());
    return n;
}

void readLargeOurs(benchmark::State& state) {
    const std::string& text = large();
    for (auto _ : state) benchmark::DoNotOptimize(pv::JSONValue(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void readLargeNlohmann(benchmark::State& state) {
    const std::string& text = large();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void writeLargeOurs(benchmark::State& state) {
    const Value value = *pv::JSONValue(large());
    for (auto _ : state) benchmark::DoNotOptimize(pv::JSONRepresentation(value));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(large().size()));
}

void writeLargeNlohmann(benchmark::State& state) {
    const nlohmann::json value = nlohmann::json::parse(large());
    for (auto _ : state) benchmark::DoNotOptimize(value.dump());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(large().size()));
}

void readSmallOurs(benchmark::State& state) {
    const auto& texts = smalls();
    for (auto _ : state)
        for (const auto& t : texts) benchmark::DoNotOptimize(pv::JSONValue(t));
    state.SetBytesProcessed(state.iterations() * totalSize(texts));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}

void readSmallNlohmann(benchmark::State& state) {
    const auto& texts = smalls();
    for (auto _ : state)
        for (const auto& t : texts) benchmark::DoNotOptimize(nlohmann::json::parse(t));
    state.SetBytesProcessed(state.iterations() * totalSize(texts));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}

void writeSmallOurs(benchmark::State& state) {
    std::vector<Value> values;
    for (const auto& t : smalls()) values.push_back(*pv::JSONValue(t));
    for (auto _ : state)
        for (const auto& v : values) benchmark::DoNotOptimize(pv::JSONRepresentation(v));
    state.SetBytesProcessed(state.iterations() * totalSize(smalls()));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

void writeSmallNlohmann(benchmark::State& state) {
    std::vector<nlohmann::json> values;
    for (const auto& t : smalls()) values.push_back(nlohmann::json::parse(t));
    for (auto _ : state)
        for (const auto& v : values) benchmark::DoNotOptimize(v.dump());
    state.SetBytesProcessed(state.iterations() * totalSize(smalls()));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

BENCHMARK(readLargeOurs)->Name("read/1MB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(readLargeNlohmann)->Name("read/1MB/nlohmann")->Unit(benchmark::kMillisecond);
BENCHMARK(writeLargeOurs)->Name("write/1MB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(writeLargeNlohmann)->Name("write/1MB/nlohmann")->Unit(benchmark::kMillisecond);
BENCHMARK(readSmallOurs)->Name("read/1000-small/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(readSmallNlohmann)->Name("read/1000-small/nlohmann")->Unit(benchmark::kMicrosecond);
BENCHMARK(writeSmallOurs)->Name("write/1000-small/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(writeSmallNlohmann)->Name("write/1000-small/nlohmann")->Unit(benchmark::kMicrosecond);

// The console report, plus each run's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // One run's time, or with repetitions their median.
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Iteration && !medians_.count(name))
                times_[name] = run.GetAdjustedCPUTime();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times_[name] = run.GetAdjustedCPUTime();
                medians_.insert(name);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const {
        std::printf("\nours/nlohmann time ratio (below 1: ours faster)\n");
        for (const char* test : {"read/1MB", "write/1MB", "read/1000-small", "write/1000-small"}) {
            const auto ours = times_.find(std::string(test) + "/ours");
            const auto theirs = times_.find(std::string(test) + "/nlohmann");
            if (ours == times_.end() || theirs == times_.end() || theirs->second <= 0) continue;
            std::printf("  %-18s %.2f\n", test, ours->second / theirs->second);
        }
    }

private:
    std::map<std::string, double> times_;
    std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("large reply: %zu bytes; small replies: %zu, %lld bytes in all\n", large().size(), smalls().size(),
                static_cast<long long>(totalSize(smalls())));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
