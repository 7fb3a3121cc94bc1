// 10 000 calls stored through the call-log store with its merge rule, then
// the summary list read back, beside the same statements on raw sqlite3 in
// the same run. The files live on tmpfs when there is one, so the figures
// show the layer's own cost rather than the disk's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "db/call_log_mgr.h"
#include "db/init_database.h"
#include "foundation/extensions/date_utilities.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCalls = 10000;

// Numbers come back in short runs, so about half the calls fold.
struct Call {
    std::string number;
    int type;
    double start;
    long duration;
};

std::vector<Call> makeCalls() {
    std::vector<Call> calls;
    const double base = pv::dateNow().secondsSince1970 - kCalls;
    for (int i = 0; i < kCalls; ++i)
        calls.push_back({"1380000" + std::to_string((i / 2) % 97), 1 + (i / 6) % 2, base + i, i % 300});
    return calls;
}

fs::path freshHome() {
    const fs::path root = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (root / "pv-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    setenv("PARLAVOX_HOME", pattern.c_str(), 1);
    return pattern;
}

void storeCalls(benchmark::State& state) {
    const auto calls = makeCalls();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path home = freshHome();
        auto db = pv::InitDatabase::openApplicationDatabase();
        pv::CallLogMgr store(db);
        state.ResumeTiming();

        for (const Call& c : calls) {
            pv::CallLog log;
            log.phoneNumber = c.number;
            log.type = c.type;
            log.startDate = pv::Date{c.start};
            log.duration = c.duration;
            log.wType = "addr";
            log.wUid = c.number;
            store.createCallLog(log);
        }
        auto rows = store.queryAllCallLogList();
        benchmark::DoNotOptimize(rows);

        state.PauseTiming();
        db.reset();
        fs::remove_all(home);
        state.ResumeTiming();
    }
}

struct Raw {
    sqlite3* db = nullptr;
    std::map<std::string, sqlite3_stmt*> cache;

    sqlite3_stmt* prepare(const char* sql) {
        auto& s = cache[sql];
        if (!s) sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        sqlite3_reset(s);
        return s;
    }
    void run(const char* sql) {
        sqlite3_stmt* s = prepare(sql);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    void text(sqlite3_stmt* s, int i, const std::string& v) {
        sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    }
    ~Raw() {
        for (auto& [sql, s] : cache) sqlite3_finalize(s);
        sqlite3_close(db);
    }
};

// The store's statements and merge rule, written straight against sqlite3.
void rawCalls(benchmark::State& state) {
    const auto calls = makeCalls();
    const std::string type = "addr";
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path home = freshHome();
        pv::InitDatabase::openApplicationDatabase().reset();
        auto raw = std::make_unique<Raw>();
        sqlite3_open(pv::InitDatabase::databasePath().c_str(), &raw->db);
        state.ResumeTiming();

        for (const Call& c : calls) {
            raw->run("BEGIN EXCLUSIVE TRANSACTION;");
            sqlite3_stmt* top = raw->prepare("select * from kv_call_log order by startDate desc limit 1");
            bool folds = false;
            int topPk = 0, topCount = 0;
            if (sqlite3_step(top) == SQLITE_ROW) {
                const auto* number = sqlite3_column_text(top, 1);
                const auto* wType = sqlite3_column_text(top, 7);
                topPk = sqlite3_column_int(top, 0);
                topCount = sqlite3_column_int(top, 10);
                folds = number && c.number == reinterpret_cast<const char*>(number) &&
                        sqlite3_column_int(top, 3) == c.type && pv::isToday(pv::Date{c.start}) && wType &&
                        type == reinterpret_cast<const char*>(wType);
            }
            sqlite3_reset(top);
            int pk;
            if (folds) {
                pk = topPk;
                sqlite3_stmt* u = raw->prepare(
                    "UPDATE kv_call_log set compositeName = ?, startDate = ? , duration = ? , countNum = ?where pk = ? ");
                sqlite3_bind_null(u, 1);
                sqlite3_bind_double(u, 2, c.start);
                sqlite3_bind_int64(u, 3, c.duration);
                sqlite3_bind_int(u, 4, topCount + 1);
                sqlite3_bind_int(u, 5, pk);
                sqlite3_step(u);
                sqlite3_reset(u);
            } else {
                sqlite3_stmt* next =
                    raw->prepare("SELECT seq+1 next_pk FROM sqlite_sequence where name = 'kv_call_log'");
                pk = sqlite3_step(next) == SQLITE_ROW ? sqlite3_column_int(next, 0) : 1;
                sqlite3_reset(next);
                sqlite3_stmt* i = raw->prepare(
                    "INSERT INTO kv_call_log (pk, phoneNumber, compositeName, type, startDate, duration, wUid, wType, "
                    "abUid, abIdentifier, countNum) VALUES (?,?,?,?,?,?,?,?,?,?,?) ");
                sqlite3_bind_int(i, 1, pk);
                raw->text(i, 2, c.number);
                sqlite3_bind_null(i, 3);
                sqlite3_bind_int(i, 4, c.type);
                sqlite3_bind_double(i, 5, c.start);
                sqlite3_bind_int64(i, 6, c.duration);
                raw->text(i, 7, c.number);
                raw->text(i, 8, type);
                sqlite3_bind_int(i, 9, -1);
                sqlite3_bind_int(i, 10, -1);
                sqlite3_bind_int(i, 11, 1);
                sqlite3_step(i);
                sqlite3_reset(i);
            }
            sqlite3_stmt* d = raw->prepare(
                "INSERT INTO kv_call_log_detail (parentPk, phoneNumber, compositeName, type, startDate, duration, wUid, "
                "wType, abUid, abIdentifier) VALUES (?,?,?,?,?,?,?,?,?,?) ");
            sqlite3_bind_int(d, 1, pk);
            raw->text(d, 2, c.number);
            sqlite3_bind_null(d, 3);
            sqlite3_bind_int(d, 4, c.type);
            sqlite3_bind_double(d, 5, c.start);
            sqlite3_bind_int64(d, 6, c.duration);
            raw->text(d, 7, c.number);
            raw->text(d, 8, type);
            sqlite3_bind_int(d, 9, -1);
            sqlite3_bind_int(d, 10, -1);
            sqlite3_step(d);
            sqlite3_reset(d);
            raw->run("COMMIT TRANSACTION;");
        }

        struct Row {
            int pk, type, abUid, abIdentifier, countNum;
            std::string number, name, wUid, wType;
            double start;
            long duration;
        };
        std::vector<Row> rows;
        sqlite3_stmt* all = raw->prepare("select * from kv_call_log order by startDate desc");
        auto str = [&](int col) {
            const auto* t = sqlite3_column_text(all, col);
            return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
        };
        while (sqlite3_step(all) == SQLITE_ROW)
            rows.push_back({sqlite3_column_int(all, 0), sqlite3_column_int(all, 3), sqlite3_column_int(all, 8),
                            sqlite3_column_int(all, 9), sqlite3_column_int(all, 10), str(1), str(2), str(6), str(7),
                            sqlite3_column_double(all, 4), static_cast<long>(sqlite3_column_int64(all, 5))});
        sqlite3_reset(all);
        benchmark::DoNotOptimize(rows);

        state.PauseTiming();
        raw.reset();
        fs::remove_all(home);
        state.ResumeTiming();
    }
}

BENCHMARK(storeCalls)->Name("store/10000_calls_and_summary")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(rawCalls)->Name("raw_sqlite3/10000_calls_and_summary")->Unit(benchmark::kMillisecond)->Iterations(2);

// Keeps each run's time per iteration so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto store = reporter.times.find("store/10000_calls_and_summary/iterations:2");
    const auto raw = reporter.times.find("raw_sqlite3/10000_calls_and_summary/iterations:2");
    if (store != reporter.times.end() && raw != reporter.times.end() && raw->second > 0)
        std::printf("store / raw sqlite3 time ratio: %.2f (goal: at most 1.50)\n", store->second / raw->second);
    benchmark::Shutdown();
    return 0;
}
