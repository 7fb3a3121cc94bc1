// JSON read and write, ours beside nlohmann::json in the same run, on seven
// shapes: a ~1 MB account-server-like reply (a page of friends with Chinese
// names, numbers, flags and nested objects), 1000 small replies, 20 MB
// documents of escaped strings, raw UTF-8 strings, arrays of fractional
// numbers and indented text, and a 1.7 MB catalogue of small objects of
// numbers. "read" is parse + free, "parse" leaves the
// freeing out of the timing, "write" is compact text from the parsed tree.
// At the end the ratios ours/nlohmann of the times are printed: below 1 means
// ours is faster. Every row runs twice: as the heap is when it starts, and
// again right after a large allocation was made and freed, which moves
// malloc's thresholds for mapping and trimming (as a 20 MB text does) and
// with them the cost of every large tree and text that follows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "../ratio_reporter.h"
#include "json/object_json_writing.h"
#include "json/pv_json_writer.h"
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

// Raw bytes of 20 MB documents of one kind each.
constexpr std::size_t kLargeDocument = 20'000'000;

// Strings full of escapes: line breaks, quotes, backslashes, tabs, "\/",
// \u escapes in and outside the basic plane.
std::string escapedStrings() {
    static const char* const kPieces[] = {"plain words ", "\\n", "\\\"quoted\\\"", "C:\\\\path\\\\to", "\\t",
                                          "a\\/b", "caf\\u00e9 ", "\\u4e2d\\u6587", "\\ud83d\\ude00", "\\r\\n",
                                          "tab\\tand more text "};
    Random r;
    std::string text = "[";
    while (text.size() < kLargeDocument) {
        if (text.size() > 1) text += ',';
        text += '"';
        for (int n = 4 + static_cast<int>(r.below(24)); n > 0; --n) text += r.pick(kPieces);
        text += '"';
    }
    return text + "]";
}

// Long strings of raw UTF-8 (Chinese with some ASCII) and no escapes.
std::string rawUtf8Strings() {
    Random r;
    std::string text = "[";
    while (text.size() < kLargeDocument) {
        if (text.size() > 1) text += ',';
        text += '"';
        for (int n = 4 + static_cast<int>(r.below(40)); n > 0; --n) {
            text += r.below(4) ? chineseName(r) : std::string(r.pick(kCities)) + " 2011 ";
            text += r.pick(kGiven);
        }
        text += '"';
    }
    return text + "]";
}

// Arrays of 16 numbers with fractions and exponents.
std::string floatArrays() {
    Random r;
    std::string text = "[";
    char number[48];
    while (text.size() < kLargeDocument) {
        text += text.size() > 1 ? ",[" : "[";
        for (int i = 0; i < 16; ++i) {
            const char* sign = r.below(3) == 0 ? "-" : "";
            const unsigned whole = r.below(4) == 0 ? 0 : r.below(100000);
            int n;
            if (r.below(5) == 0)
                n = std::snprintf(number, sizeof number, "%s%u.%06ue%s%u", sign, 1 + r.below(9), r.below(1000000),
                                  r.below(2) ? "-" : "", r.below(100));
            else
                n = std::snprintf(number, sizeof number, "%s%u.%0*u", sign, whole, 1 + static_cast<int>(r.below(9)),
                                  r.below(1000000000));
            if (i) text += ',';
            text.append(number, static_cast<std::size_t>(n));
        }
        text += ']';
    }
    return text + "]";
}

// A 1.7 MB catalogue of events: many small objects, mostly numbers (ids,
// times, places, prices), a short name each.
std::string eventCatalogue() {
    Random r;
    std::string text = "[";
    char event[256];
    for (unsigned id = 1; text.size() < 1'700'000; ++id) {
        const int n = std::snprintf(
            event, sizeof event,
            "%s{\"id\":%u,\"start\":%u,\"lat\":%u.%06u,\"lng\":%u.%06u,\"price\":%u.%02u,\"seats\":%u,"
            "\"rating\":%u.%u,\"open\":%s,\"tags\":[%u,%u,%u],\"name\":\"%s\"}",
            id > 1 ? "," : "", id, 1'700'000'000 + r.below(10'000'000), 20 + r.below(20), r.below(1000000),
            100 + r.below(30), r.below(1000000), r.below(500), r.below(100), r.below(2000), r.below(5), r.below(10),
            r.below(2) ? "true" : "false", r.below(50), r.below(50), r.below(50), r.pick(kCities));
        text.append(event, static_cast<std::size_t>(n));
    }
    return text + "]";
}

// The friends of the 1 MB reply, many more of them, as readable
// (indented) text.
std::string indentedReply() {
    pv::PVJsonWriter writer;
    writer.setHumanReadable(true);
    auto write = [&](int count) {
        Random r;
        Array friends;
        for (int i = 0; i < count; ++i) friends.push_back(friendEntry(r, i));
        return *writer.stringWithObject(Dictionary{{"error_code", 0}, {"data", Dictionary{{"friends", friends}}}});
    };
    const std::size_t sample = write(1000).size();
    return write(static_cast<int>(1000 * kLargeDocument / sample + 1));
}

// The documents, each made on first use.
struct Shape {
    const char* name;
    std::vector<std::string> (*make)();
};

const Shape kShapes[] = {
    {"1MB", [] { return std::vector<std::string>{largeReply()}; }},
    {"1000-small", smallReplies},
    {"20MB-escaped", [] { return std::vector<std::string>{escapedStrings()}; }},
    {"20MB-utf8", [] { return std::vector<std::string>{rawUtf8Strings()}; }},
    {"20MB-floats", [] { return std::vector<std::string>{floatArrays()}; }},
    {"20MB-indented", [] { return std::vector<std::string>{indentedReply()}; }},
    {"1.7MB-events", [] { return std::vector<std::string>{eventCatalogue()}; }},
};

const std::vector<std::string>& texts(const Shape& shape) {
    static std::map<const Shape*, std::vector<std::string>> made;
    auto it = made.find(&shape);
    if (it == made.end()) it = made.emplace(&shape, shape.make()).first;
    return it->second;
}

std::int64_t totalSize(const std::vector<std::string>& texts) {
    std::int64_t n = 0;
    for (const auto& t : texts) n += static_cast<std::int64_t>(t.size());
    return n;
}

struct Ours {
    using Tree = std::optional<Value>;
    static Tree parse(const std::string& text) { return pv::JSONValue(text); }
    static std::string write(const Tree& tree) { return *pv::JSONRepresentation(*tree); }
};

struct Nlohmann {
    using Tree = nlohmann::json;
    static Tree parse(const std::string& text) { return nlohmann::json::parse(text); }
    static std::string write(const Tree& tree) { return tree.dump(); }
};

// A 30 MB block (below malloc's 32 MB ceiling for raising its mapping
// threshold) and 64 MB of small blocks, touched and freed.
void largeAllocation() {
    {
        std::vector<char> block(30u << 20);
        for (std::size_t i = 0; i < block.size(); i += 4096) block[i] = 1;
        benchmark::DoNotOptimize(block.data());
    }
    std::vector<std::unique_ptr<char[]>> small(1u << 20);
    for (auto& b : small) {
        b.reset(new char[64]);
        b[0] = 1;
    }
    benchmark::DoNotOptimize(small.data());
}

void count(benchmark::State& state, const std::vector<std::string>& docs) {
    state.SetBytesProcessed(state.iterations() * totalSize(docs));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(docs.size()));
}

// Parsing with the trees freed inside the timing.
template <typename Json>
void readAndFree(benchmark::State& state, const Shape* shape) {
    const auto& docs = texts(*shape);
    for (auto _ : state)
        for (const auto& doc : docs) benchmark::DoNotOptimize(Json::parse(doc));
    count(state, docs);
}

// Parsing alone: the trees are freed outside the timing.
template <typename Json>
void parseOnly(benchmark::State& state, const Shape* shape) {
    const auto& docs = texts(*shape);
    std::vector<typename Json::Tree> trees;
    trees.reserve(docs.size());
    for (auto _ : state) {
        for (const auto& doc : docs) trees.push_back(Json::parse(doc));
        benchmark::DoNotOptimize(trees.data());
        state.PauseTiming();
        trees.clear();
        state.ResumeTiming();
    }
    count(state, docs);
}

template <typename Json>
void write(benchmark::State& state, const Shape* shape) {
    const auto& docs = texts(*shape);
    std::vector<typename Json::Tree> trees;
    for (const auto& doc : docs) trees.push_back(Json::parse(doc));
    for (auto _ : state)
        for (const auto& tree : trees) benchmark::DoNotOptimize(Json::write(tree));
    count(state, docs);
}

const char* const kKinds[] = {"read", "parse", "write"};

const char* const kAfter = "/after-large-allocation";

using Row = void (*)(benchmark::State&, const Shape*);

void runAfterLargeAllocation(benchmark::State& state, Row row, const Shape* shape) {
    texts(*shape);  // made first, so that its own allocations do not count
    largeAllocation();
    row(state, shape);
}

void registerPair(const std::string& name, const Shape& shape, Row ours, Row theirs, bool after) {
    const auto unit = std::string(shape.name) == "1000-small" ? benchmark::kMicrosecond : benchmark::kMillisecond;
    for (const auto& [who, row] : {std::pair{"/ours", ours}, std::pair{"/nlohmann", theirs}}) {
        const std::string full = name + (after ? kAfter : "") + who;
        if (after)
            benchmark::RegisterBenchmark(full.c_str(), runAfterLargeAllocation, row, &shape)->Unit(unit);
        else
            benchmark::RegisterBenchmark(full.c_str(), row, &shape)->Unit(unit);
    }
}

void registerAll() {
    for (const bool after : {false, true})
        for (const Shape& shape : kShapes) {
            const std::string s = shape.name;
            registerPair("read/" + s, shape, readAndFree<Ours>, readAndFree<Nlohmann>, after);
            registerPair("parse/" + s, shape, parseOnly<Ours>, parseOnly<Nlohmann>, after);
            registerPair("write/" + s, shape, write<Ours>, write<Nlohmann>, after);
        }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    pv::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nours/nlohmann time ratio (below 1: ours faster; read = parse + free)\n");
    for (const char* after : {"", kAfter})
        for (const char* kind : kKinds)
            for (const Shape& shape : kShapes) {
                const std::string test = std::string(kind) + "/" + shape.name + after;
                reporter.printRatio(test, test + "/ours", test + "/nlohmann");
            }
    benchmark::Shutdown();
    return 0;
}
