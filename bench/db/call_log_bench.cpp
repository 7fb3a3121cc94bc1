// 10 000 calls stored through the call-log store with its merge rule, then
// the summary list read back; and the store's queries on a log of 10 000
// calls (the newest row, the summary list, the incoming calls, one row's
// calls). Each beside the same statements on raw prepared sqlite3 in the
// same run, reading the same rows into the same records. The files live on
// tmpfs when there is one, so the figures show the layer's own cost rather
// than the disk's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "db/call_log_mgr.h"
#include "db/init_database.h"
#include "foundation/extensions/date_utilities.h"

#include "../ratio_reporter.h"

namespace {

namespace fs = std::filesystem;

// This is both the number of calls stored in each write benchmark and the size of the log the
// query benchmarks read.
constexpr int kCalls = 10000;

// Numbers come back in short runs, so about half the calls fold.
struct Call {
    std::string number;
    int type;
    double start;
    long duration;
};

// Calls are one second apart and end one second before now. Calls 2k and 2k+1 share a number, and
// the type switches every six calls: i=0 and i=1 give 13800000 with type 1, and i=6 gives 13800003
// with type 2. Numbers repeat every 194 calls.
std::vector<Call> makeCalls() {
    std::vector<Call> calls;
    const double base = pv::dateNow().secondsSince1970 - kCalls;
    for (int i = 0; i < kCalls; ++i)
        calls.push_back({"1380000" + std::to_string((i / 2) % 97), 1 + (i / 6) % 2, base + i, i % 300});
    return calls;
}

// Makes a new directory under /dev/shm, or under the system temp directory when there is none, and
// points PARLAVOX_HOME at it. mkdtemp fills in the XXXXXX in place, and if it fails the run
// aborts.
fs::path freshHome() {
    const fs::path root = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (root / "pv-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    setenv("PARLAVOX_HOME", pattern.c_str(), 1);
    return pattern;
}

// Each call through the store, as the in-call screen records it.
void storeAll(pv::CallLogMgr& store, const std::vector<Call>& calls) {
    for (const Call& c : calls) {
        pv::CallLog log;
        log.phoneNumber = c.number;
        log.type = c.type;
        log.startDate = pv::Date{c.start};
        log.duration = c.duration;
        // wType and wUid take the same values that rawCalls binds, so both sides fold the same
        // calls.
        log.wType = "addr";
        log.wUid = c.number;
        store.createCallLog(log);
    }
}

// Each iteration starts an empty database in a new home with timing paused, so only storing and
// the summary read are measured.
void storeCalls(benchmark::State& state) {
    const auto calls = makeCalls();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path home = freshHome();
        auto db = pv::InitDatabase::openApplicationDatabase();
        pv::CallLogMgr store(db);
        state.ResumeTiming();

        storeAll(store, calls);
        auto rows = store.queryAllCallLogList();
        benchmark::DoNotOptimize(rows);

        state.PauseTiming();
        // The database handle is released before its directory is removed, and timing is paused so
        // the teardown is not counted.
        db.reset();
        fs::remove_all(home);
        state.ResumeTiming();
    }
}

// Hand-written access: one connection and its statements, each prepared once per SQL text and then
// reused.
struct Raw {
    sqlite3* db = nullptr;
    std::map<std::string, sqlite3_stmt*> cache;

    // Looks up the statement by its SQL text, prepares it on first use, and resets it before
    // returning. Reset leaves earlier bindings in place, so each caller binds every parameter
    // again.
    sqlite3_stmt* prepare(const char* sql) {
        auto& s = cache[sql];
        if (!s) sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        sqlite3_reset(s);
        return s;
    }
    // Used for statements that return no rows, such as BEGIN and COMMIT: one step, then a reset so
    // the statement can run again.
    void run(const char* sql) {
        sqlite3_stmt* s = prepare(sql);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    void text(sqlite3_stmt* s, int i, const std::string& v) {
        // SQLITE_STATIC makes sqlite3 read the caller's bytes without copying them, so the string
        // must live until the step that uses it. Each string passed here outlives its step.
        sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    }
    ~Raw() {
        // Statements are finalized before the connection is closed, because sqlite3_close refuses
        // to close while prepared statements remain.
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
        // The application's database is opened and let go at once, so raw sqlite3 opens a file
        // that was set up the same way as the store's.
        pv::InitDatabase::openApplicationDatabase().reset();
        auto raw = std::make_unique<Raw>();
        sqlite3_open(pv::InitDatabase::databasePath().c_str(), &raw->db);
        state.ResumeTiming();

        for (const Call& c : calls) {
            // Each call gets its own exclusive transaction, so reading the newest row and writing
            // after it happen together.
            raw->run("BEGIN EXCLUSIVE TRANSACTION;");
            sqlite3_stmt* top = raw->prepare("select * from kv_call_log order by startDate desc limit 1");
            bool folds = false;
            int topPk = 0, topCount = 0;
            // Columns are read by position in the insert order below: 0 is pk, 1 phoneNumber, 3
            // type, 7 wType and 10 countNum. A call folds when the newest row has the same number,
            // type and wType and the call starts today; null texts never fold.
            if (sqlite3_step(top) == SQLITE_ROW) {
                const auto* number = sqlite3_column_text(top, 1);
                const auto* wType = sqlite3_column_text(top, 7);
                topPk = sqlite3_column_int(top, 0);
                topCount = sqlite3_column_int(top, 10);
                folds = number && c.number == reinterpret_cast<const char*>(number) &&
                        sqlite3_column_int(top, 3) == c.type && pv::isToday(pv::Date{c.start}) && wType &&
                        type == reinterpret_cast<const char*>(wType);
            }
            // Reset before writing, so this read of the table is finished.
            sqlite3_reset(top);
            int pk;
            // Folding moves the newest row to this call's start and duration and raises its count,
            // so a row with countNum 1 becomes 2.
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
                // The next pk is the table's sequence value plus one, for example 41 after pk 40.
                // With no sequence row yet, it is 1.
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
            // A detail row is written for every call, folded or not, under the summary row's pk.
            // So the detail table gains kCalls rows while the summary table gains fewer.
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

        // Rows are read into records of the same fields the store returns, so both sides do the
        // same copying.
        struct Row {
            int pk, type, abUid, abIdentifier, countNum;
            std::string number, name, wUid, wType;
            double start;
            long duration;
        };
        std::vector<Row> rows;
        sqlite3_stmt* all = raw->prepare("select * from kv_call_log order by startDate desc");
        // A null text becomes an empty string.
        auto str = [&](int col) {
            const auto* t = sqlite3_column_text(all, col);
            return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
        };
        // Field order follows Row: pk, type, abUid, abIdentifier and countNum, then the four texts
        // from columns 1, 2, 6 and 7, then startDate and duration.
        while (sqlite3_step(all) == SQLITE_ROW)
            rows.push_back({sqlite3_column_int(all, 0), sqlite3_column_int(all, 3), sqlite3_column_int(all, 8),
                            sqlite3_column_int(all, 9), sqlite3_column_int(all, 10), str(1), str(2), str(6), str(7),
                            sqlite3_column_double(all, 4), static_cast<long>(sqlite3_column_int64(all, 5))});
        sqlite3_reset(all);
        benchmark::DoNotOptimize(rows);

        state.PauseTiming();
        // The statements and the connection are closed before their files are removed.
        raw.reset();
        fs::remove_all(home);
        state.ResumeTiming();
    }
}

// A log of kCalls calls stored through the store once, in its own home,
// for the query benchmarks.
std::optional<fs::path> gFilledHome;

// Fills the log on first use only. Every call points PARLAVOX_HOME back at it, because the write
// benchmarks leave that variable at their own homes, which have since been removed.
const fs::path& filledHome() {
    if (!gFilledHome) {
        gFilledHome = freshHome();
        auto db = pv::InitDatabase::openApplicationDatabase();
        pv::CallLogMgr store(db);
        storeAll(store, makeCalls());
    }
    setenv("PARLAVOX_HOME", gFilledHome->c_str(), 1);
    return *gFilledHome;
}

constexpr int kTopOneQueries = 1000;
// This is the summary pk whose calls the detail-list benchmarks read.
constexpr int kDetailParent = 4000;

// The store is opened outside the loop. Each iteration times kTopOneQueries reads, so the reported
// time covers 1000 queries.
void storeTopOne(benchmark::State& state) {
    filledHome();
    pv::CallLogMgr store(pv::InitDatabase::openApplicationDatabase());
    for (auto _ : state)
        for (int i = 0; i < kTopOneQueries; ++i) benchmark::DoNotOptimize(store.queryTopOneRecord());
}

void storeSummaryList(benchmark::State& state) {
    filledHome();
    pv::CallLogMgr store(pv::InitDatabase::openApplicationDatabase());
    for (auto _ : state) benchmark::DoNotOptimize(store.queryAllCallLogList());
}

// Reads the summary rows of the incoming type, the same filter that rawIncomingList binds.
void storeIncomingList(benchmark::State& state) {
    filledHome();
    pv::CallLogMgr store(pv::InitDatabase::openApplicationDatabase());
    for (auto _ : state) benchmark::DoNotOptimize(store.queryAllCallLogListByType(pv::CallLog::kTypeIncoming));
}

// Reuses kTopOneQueries as the number of detail reads per iteration.
void storeDetailList(benchmark::State& state) {
    filledHome();
    pv::CallLogMgr store(pv::InitDatabase::openApplicationDatabase());
    for (auto _ : state)
        for (int i = 0; i < kTopOneQueries; ++i)
            benchmark::DoNotOptimize(store.queryCallLogDetailListByParentPk(kDetailParent));
}

// The store's records, read by column position as a hand-written reader would.
std::optional<std::string> textColumn(sqlite3_stmt* s, int col) {
    // column_text is called before column_bytes, so the length is that of the returned text. A
    // null column gives nullopt, unlike the empty string rawCalls uses.
    const auto* t = sqlite3_column_text(s, col);
    if (!t) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
}

// Fills a CallLog from either table. For summary rows, the columns start with phoneNumber at 1 and
// end with countNum. Detail rows are shifted by one, so startDate is read from column 4 or 5.
pv::CallLog rawRow(sqlite3_stmt* s, bool summary) {
    pv::CallLog log;
    log.pk = sqlite3_column_int(s, 0);
    const int base = summary ? 1 : 2;  // the detail table has parentPk second
    log.phoneNumber = textColumn(s, base);
    log.compositeName = textColumn(s, base + 1);
    log.type = sqlite3_column_int(s, base + 2);
    // A null startDate stays unset rather than becoming zero.
    log.startDate = sqlite3_column_type(s, base + 3) == SQLITE_NULL
                        ? std::nullopt
                        : std::optional<pv::Date>(pv::Date{sqlite3_column_double(s, base + 3)});
    log.duration = static_cast<long>(sqlite3_column_int64(s, base + 4));
    log.wUid = textColumn(s, base + 5);
    log.wType = textColumn(s, base + 6);
    log.abUid = sqlite3_column_int(s, base + 7);
    log.abIdentifier = sqlite3_column_int(s, base + 8);
    if (summary) log.countNum = sqlite3_column_int(s, base + 9);
    return log;
}

// Steps through every row, then resets so the cached statement can run again.
std::vector<pv::CallLog> rawRows(sqlite3_stmt* s, bool summary) {
    std::vector<pv::CallLog> rows;
    while (sqlite3_step(s) == SQLITE_ROW) rows.push_back(rawRow(s, summary));
    sqlite3_reset(s);
    return rows;
}

// filledHome runs first, so databasePath points into the filled log. The store's database is
// opened and released before the raw connection opens the same file.
std::unique_ptr<Raw> openRaw() {
    filledHome();
    pv::InitDatabase::openApplicationDatabase().reset();
    auto raw = std::make_unique<Raw>();
    sqlite3_open(pv::InitDatabase::databasePath().c_str(), &raw->db);
    return raw;
}

void rawTopOne(benchmark::State& state) {
    auto raw = openRaw();
    for (auto _ : state)
        for (int i = 0; i < kTopOneQueries; ++i) {
            // The statement comes from the cache, so only the first of the 1000 queries prepares
            // it.
            sqlite3_stmt* s = raw->prepare("select * from kv_call_log order by startDate desc limit 1");
            std::optional<pv::CallLog> top;
            if (sqlite3_step(s) == SQLITE_ROW) top = rawRow(s, true);
            sqlite3_reset(s);
            benchmark::DoNotOptimize(top);
        }
}

void rawSummaryList(benchmark::State& state) {
    auto raw = openRaw();
    for (auto _ : state)
        benchmark::DoNotOptimize(rawRows(raw->prepare("select * from kv_call_log order by startDate desc"), true));
}

void rawIncomingList(benchmark::State& state) {
    auto raw = openRaw();
    for (auto _ : state) {
        sqlite3_stmt* s = raw->prepare("select * from kv_call_log where type = ? order by startDate desc");
        // The parameter is bound in every iteration, after prepare's reset.
        sqlite3_bind_int(s, 1, pv::CallLog::kTypeIncoming);
        benchmark::DoNotOptimize(rawRows(s, true));
    }
}

void rawDetailList(benchmark::State& state) {
    auto raw = openRaw();
    for (auto _ : state)
        for (int i = 0; i < kTopOneQueries; ++i) {
            sqlite3_stmt* s = raw->prepare("select * from kv_call_log_detail where parentPk = ? order by startDate desc");
            sqlite3_bind_int(s, 1, kDetailParent);
            benchmark::DoNotOptimize(rawRows(s, false));
        }
}

// Only two iterations, since each one stores kCalls calls into a fresh database. Setting
// Iterations adds /iterations:2 to the names, which main matches.
BENCHMARK(storeCalls)->Name("store/10000_calls_and_summary")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(rawCalls)->Name("raw_sqlite3/10000_calls_and_summary")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(storeTopOne)->Name("store/1000_newest_row")->Unit(benchmark::kMillisecond);
BENCHMARK(rawTopOne)->Name("raw_sqlite3/1000_newest_row")->Unit(benchmark::kMillisecond);
BENCHMARK(storeSummaryList)->Name("store/summary_list")->Unit(benchmark::kMillisecond);
BENCHMARK(rawSummaryList)->Name("raw_sqlite3/summary_list")->Unit(benchmark::kMillisecond);
BENCHMARK(storeIncomingList)->Name("store/incoming_list")->Unit(benchmark::kMillisecond);
BENCHMARK(rawIncomingList)->Name("raw_sqlite3/incoming_list")->Unit(benchmark::kMillisecond);
BENCHMARK(storeDetailList)->Name("store/1000_calls_of_a_row")->Unit(benchmark::kMillisecond);
BENCHMARK(rawDetailList)->Name("raw_sqlite3/1000_calls_of_a_row")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Unknown flags end the run with status 1 before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // CPU time: the work is all on this thread (the files are on tmpfs), and
    // on a shared machine the wall time mostly measures waiting for a core.
    pv::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nstore / raw sqlite3 time ratio (goal: at most 1.20 on the queries)\n");
    // Each ratio is the store's time over the raw time for the pair of benchmarks named here.
    reporter.printRatio("10000 calls and summary", "store/10000_calls_and_summary/iterations:2",
                        "raw_sqlite3/10000_calls_and_summary/iterations:2");
    // The query names carry no iterations suffix, because their benchmarks set none.
    for (const char* query : {"1000_newest_row", "summary_list", "incoming_list", "1000_calls_of_a_row"})
        reporter.printRatio(query, std::string("store/") + query, std::string("raw_sqlite3/") + query);
    // Removes the filled log's home if a query benchmark made it.
    if (gFilledHome) fs::remove_all(*gFilledHome);
    benchmark::Shutdown();
    return 0;
}
