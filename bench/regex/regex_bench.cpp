// Compares, on the same strings in the same run:
//   - a cached match against compiling the expression for every call;
//   - the cached path against a bare uregex_find loop that already holds its
//     compiled expression and the subjects' UTF-16 text.
// Prints each ratio at the end; the cached path aims to stay within 1.2x of
// the bare loop.
//
// What each side starts from: the callers hand the cached path UTF-8, and it
// keeps UTF-16 copies of recent subjects that it finds again by their text.
// With a few subjects in turn (Short, Matches, Search) both sides therefore
// match UTF-16 already converted, and the cached path pays for recognising
// the subject, the lock and its bookkeeping. With more subjects than it keeps
// (Fresh) it converts on every call (leading ASCII by its own loop, the rest
// through ICU), and the bare loop converts the same UTF-8 through ICU. The
// bare loops bind with uregex_setText; the cached path binds a whole subject
// through a UText kept with its copy, so a bare loop doing the same
// (BareIcuKeptUText) is shown too, as the floor of what binding can cost.
#include <benchmark/benchmark.h>
#include <unicode/uregex.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/text.h"
#include "regex/string_regex_additions.h"
#include "regex/regex_text.h"

namespace {

std::string makeSubject(int seed) {
    std::string s;
    for (int i = 0; i < 120; ++i) {
        s += "第" + std::to_string(i + seed) + "条: 张三 138" + std::to_string(10000000 + i * 7919 + seed) +
             " zhang.san@example.com 😀 备注 ";
    }
    return s;
}

const std::string kSubjects[2] = {makeSubject(0), makeSubject(1)};
const std::u16string kSubjects16[2] = {pv::text::utf8ToUtf16(kSubjects[0]), pv::text::utf8ToUtf16(kSubjects[1])};

const std::string kPhone = "1[3-9]\\d{9}";                   // about 120 matches per subject
const std::string kAbsent = "[a-z]+@example\\.org";           // scans the whole subject, no match

URegularExpression* open(const std::string& regex) {
    const std::u16string pattern = pv::text::utf8ToUtf16(regex);
    UErrorCode status = U_ZERO_ERROR;
    UParseError pe;
    return uregex_open(reinterpret_cast<const UChar*>(pattern.data()), static_cast<int32_t>(pattern.size()), 0, &pe,
                       &status);
}

// What componentsMatchedByRegex gives, straight from ICU.
std::vector<std::string> bareMatches(URegularExpression* re, const std::u16string& subject) {
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(re, reinterpret_cast<const UChar*>(subject.data()), static_cast<int32_t>(subject.size()), &status);
    std::vector<std::string> out;
    while (uregex_findNext(re, &status)) {
        const int32_t start = uregex_start(re, 0, &status);
        const int32_t end = uregex_end(re, 0, &status);
        out.push_back(pv::pvr_utf8Substring(subject.data(), pv::NSMakeRange(start, end - start)));
    }
    return out;
}

// Short subjects: checking that a text is a mobile number.
const std::string kShort[2] = {"13812345678", "+86 138-1234-5678"};
const std::u16string kShort16[2] = {pv::text::utf8ToUtf16(kShort[0]), pv::text::utf8ToUtf16(kShort[1])};
const std::string kMobile = "^(?:\\+86)?1[3-9]\\d{9}$";

void BM_Short_Cached(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(pv::isMatchedByRegex(kShort[i++ & 1], kMobile));
}
BENCHMARK(BM_Short_Cached);

void BM_Short_BareIcu(benchmark::State& state) {
    URegularExpression* re = open(kMobile);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::u16string& s = kShort16[i++ & 1];
        UErrorCode status = U_ZERO_ERROR;
        uregex_setText(re, reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()), &status);
        benchmark::DoNotOptimize(uregex_find(re, 0, &status));
    }
    uregex_close(re);
}
BENCHMARK(BM_Short_BareIcu);

void BM_Short_BareIcuKeptUText(benchmark::State& state) {
    URegularExpression* re = open(kMobile);
    UText texts[2] = {UTEXT_INITIALIZER, UTEXT_INITIALIZER};
    UErrorCode opened = U_ZERO_ERROR;
    for (int k = 0; k < 2; ++k)
        utext_openUChars(&texts[k], reinterpret_cast<const UChar*>(kShort16[k].data()),
                         static_cast<int64_t>(kShort16[k].size()), &opened);
    std::size_t i = 0;
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        uregex_setUText(re, &texts[i++ & 1], &status);
        benchmark::DoNotOptimize(uregex_find(re, 0, &status));
    }
    uregex_close(re);
    for (UText& t : texts) utext_close(&t);
}
BENCHMARK(BM_Short_BareIcuKeptUText);

// The cached path and the bare loop in alternating batches within one
// benchmark, so that other work on the machine slows both alike; reports the
// median of the per-round ratios as "ratio".
void BM_Short_Paired(benchmark::State& state) {
    URegularExpression* re = open(kMobile);
    constexpr int kBatch = 2000;
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < kBatch; ++k) benchmark::DoNotOptimize(pv::isMatchedByRegex(kShort[k & 1], kMobile));
        const auto t1 = std::chrono::steady_clock::now();
        for (int k = 0; k < kBatch; ++k) {
            const std::u16string& s = kShort16[k & 1];
            UErrorCode status = U_ZERO_ERROR;
            uregex_setText(re, reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()), &status);
            benchmark::DoNotOptimize(uregex_find(re, 0, &status));
        }
        const auto t2 = std::chrono::steady_clock::now();
        ratios.push_back(std::chrono::duration<double>(t1 - t0).count() / std::chrono::duration<double>(t2 - t1).count());
    }
    uregex_close(re);
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    state.counters["ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
}
BENCHMARK(BM_Short_Paired);

// More short subjects than the cached path keeps copies of: it converts every
// subject, and the bare loop converts the same UTF-8 each time as well.
std::vector<std::string> makeFresh() {
    std::vector<std::string> out;
    for (int i = 0; i < 16; ++i) out.push_back(i % 2 ? "+86 139" + std::to_string(10000000 + 7919 * i) : "13" + std::to_string(800000000 + 104729 * i));
    return out;
}
const std::vector<std::string> kFresh = makeFresh();

void BM_Fresh_Cached(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(pv::isMatchedByRegex(kFresh[i++ % kFresh.size()], kMobile));
}
BENCHMARK(BM_Fresh_Cached);

void BM_Fresh_BareIcu(benchmark::State& state) {
    URegularExpression* re = open(kMobile);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& s = kFresh[i++ % kFresh.size()];
        UChar units[64];
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(units, 64, &length, s.data(), static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
        uregex_setText(re, units, length, &status);
        benchmark::DoNotOptimize(uregex_find(re, 0, &status));
    }
    uregex_close(re);
}
BENCHMARK(BM_Fresh_BareIcu);

void BM_Short_CompileEachTime(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        URegularExpression* re = open(kMobile);
        const std::u16string s = pv::text::utf8ToUtf16(kShort[i++ & 1]);
        UErrorCode status = U_ZERO_ERROR;
        uregex_setText(re, reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()), &status);
        benchmark::DoNotOptimize(uregex_find(re, 0, &status));
        uregex_close(re);
    }
}
BENCHMARK(BM_Short_CompileEachTime);

void BM_Matches_Cached(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(pv::componentsMatchedByRegex(kSubjects[i++ & 1], kPhone));
}
BENCHMARK(BM_Matches_Cached);

void BM_Matches_BareIcu(benchmark::State& state) {
    URegularExpression* re = open(kPhone);
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(bareMatches(re, kSubjects16[i++ & 1]));
    uregex_close(re);
}
BENCHMARK(BM_Matches_BareIcu);

void BM_Matches_CompileEachTime(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        URegularExpression* re = open(kPhone);
        benchmark::DoNotOptimize(bareMatches(re, pv::text::utf8ToUtf16(kSubjects[i++ & 1])));
        uregex_close(re);
    }
}
BENCHMARK(BM_Matches_CompileEachTime);

void BM_Search_Cached(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(pv::isMatchedByRegex(kSubjects[i++ & 1], kAbsent));
}
BENCHMARK(BM_Search_Cached);

void BM_Search_BareIcu(benchmark::State& state) {
    URegularExpression* re = open(kAbsent);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::u16string& s = kSubjects16[i++ & 1];
        UErrorCode status = U_ZERO_ERROR;
        uregex_setText(re, reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()), &status);
        benchmark::DoNotOptimize(uregex_find(re, 0, &status));
    }
    uregex_close(re);
}
BENCHMARK(BM_Search_BareIcu);

void BM_Search_CompileEachTime(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        URegularExpression* re = open(kAbsent);
        const std::u16string s = pv::text::utf8ToUtf16(kSubjects[i++ & 1]);
        UErrorCode status = U_ZERO_ERROR;
        uregex_setText(re, reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()), &status);
        benchmark::DoNotOptimize(uregex_find(re, 0, &status));
        uregex_close(re);
    }
}
BENCHMARK(BM_Search_CompileEachTime);

// Keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // The median of the repetitions when there are several.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
                perIteration[run.run_name.function_name] = run.GetAdjustedRealTime();
                if (auto ratio = run.counters.find("ratio"); ratio != run.counters.end())
                    pairedRatio[run.run_name.function_name] = ratio->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perIteration;
    std::map<std::string, double> pairedRatio;
};

}  // namespace

int main(int argc, char** argv) {
    URegularExpression* phone = open(kPhone);
    const bool same = pv::componentsMatchedByRegex(kSubjects[0], kPhone) == bareMatches(phone, kSubjects16[0]);
    uregex_close(phone);
    if (!same) {
        std::fprintf(stderr, "cached and bare results differ\n");
        return 1;
    }
    // Other work on the machine skews one benchmark against the next:
    // repeat, interleave and compare medians unless told otherwise.
    std::vector<char*> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=15";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    bool chosen = false;
    for (int i = 1; i < argc; ++i) chosen |= std::string(argv[i]).starts_with("--benchmark_repetitions");
    if (!chosen) args.insert(args.end(), {repetitions, interleave, aggregates});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* what, const std::string& a, const std::string& b) {
        if (reporter.perIteration.count(a) && reporter.perIteration.count(b))
            std::printf("%-44s %.2fx\n", what, reporter.perIteration[a] / reporter.perIteration[b]);
    };
    std::printf("\n");
    ratio("short subjects: cached / bare ICU", "BM_Short_Cached", "BM_Short_BareIcu");
    if (reporter.pairedRatio.count("BM_Short_Paired"))
        std::printf("%-44s %.2fx\n", "short subjects, paired: cached / bare ICU", reporter.pairedRatio["BM_Short_Paired"]);
    ratio("short subjects: cached / bare ICU, kept UText", "BM_Short_Cached", "BM_Short_BareIcuKeptUText");
    ratio("fresh subjects, both convert: cached / bare", "BM_Fresh_Cached", "BM_Fresh_BareIcu");
    ratio("short subjects: compile each time / cached", "BM_Short_CompileEachTime", "BM_Short_Cached");
    ratio("all matches: cached / bare ICU", "BM_Matches_Cached", "BM_Matches_BareIcu");
    ratio("all matches: compile each time / cached", "BM_Matches_CompileEachTime", "BM_Matches_Cached");
    ratio("whole-subject search: cached / bare ICU", "BM_Search_Cached", "BM_Search_BareIcu");
    ratio("whole-subject search: compile each time / cached", "BM_Search_CompileEachTime", "BM_Search_Cached");
    benchmark::Shutdown();
    return 0;
}
