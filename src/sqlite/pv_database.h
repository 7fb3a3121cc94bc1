// A connection to one SQLite database file: opening and closing, queries and
// updates with bound arguments, busy retries, transactions and a cache of
// prepared statements keyed by their SQL text. Failures are logged and answer
// the empty result (nullptr, false, 0); nothing is thrown.
//
// Every value reaches SQL as a bound parameter, one argument per "?":
//   db.executeUpdate("delete from t where name = ?", name);
//   auto rs = db.executeQuery("select * from t where type = ?", 3);
// Main thread only; the connection takes no locks.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "sqlite/pv_result_set.h"
#include "sqlite/pv_statement.h"
#include "core/error.h"
#include "core/paths.h"
#include "core/value.h"

struct sqlite3;

namespace pv {

namespace detail {
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class... A> struct FirstIsErrorSlot : std::false_type {};
template <class F, class... R>
struct FirstIsErrorSlot<F, R...>
    : std::bool_constant<std::is_same_v<std::remove_cvref_t<F>, Error*> ||
                         std::is_same_v<std::remove_cvref_t<F>, std::nullptr_t>> {};
template <class... A>
concept NotOneArray = !(sizeof...(A) == 1 && (std::is_same_v<std::remove_cvref_t<A>, Array> && ...));
template <class... A>
concept SqlArgumentList = NotOneArray<A...> && !FirstIsErrorSlot<A...>::value;
}  // namespace detail

// One argument as the value that binds it: an empty optional or a null C
// string binds NULL.
template <class T>
Value sqlArgument(T&& v) {
    using U = std::remove_cvref_t<T>;
    if constexpr (detail::IsOptional<U>::value) {
        return v ? sqlArgument(*v) : Value();
    } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
        return v ? Value(v) : Value();
    } else {
        return Value(std::forward<T>(v));
    }
}

class PVDatabase {
public:
    // An unopened connection; no path means an in-memory database.
    static std::shared_ptr<PVDatabase> databaseWithPath(std::optional<std::string> path);
    explicit PVDatabase(std::optional<std::string> path);
    ~PVDatabase();
    PVDatabase(const PVDatabase&) = delete;
    PVDatabase& operator=(const PVDatabase&) = delete;

    static std::string sqliteLibVersion();

    const std::optional<std::string>& databasePath() const { return databasePath_; }
    sqlite3* sqliteHandle() const { return db_; }

    bool open();
    bool openWithFlags(int flags);
    // The file the last open opened: the one its path named both before and
    // after it (none for a memory database, after a failed open, or when the
    // path came to name another file meanwhile). What is kept aside for the
    // connection must be this file, not whatever its path names later.
    const std::optional<Paths::FileIdentity>& openedFile() const { return openedFile_; }
    // Whether writing was asked for but the file could only be opened for
    // reading (SQLite falls back to that when the file cannot be opened for
    // writing: an immutable file, one without write permission), and keeps
    // the connection so. Such a connection, and one whose write was refused
    // as read-only (a journal opened for reading only), opens the file again
    // before its next write outside a transaction, so that a file that can
    // be written again is written. Settings a statement made on the
    // connection (PRAGMA synchronous, …) are then those of a new one.
    bool openedReadOnly() const;
    // How many times the connection was opened; what it read under an
    // earlier opening (PRAGMA data_version, for one) does not compare with
    // what it reads now.
    int timesOpened() const { return timesOpened_; }
    bool close();
    bool goodConnection();

    // Queries. The result set is not stepped yet.
    template <class... A>
        requires detail::SqlArgumentList<A...>
    std::unique_ptr<PVResultSet> executeQuery(std::string_view sql, A&&... args) {
        return executeQuery(sql, Array{sqlArgument(std::forward<A>(args))...});
    }
    std::unique_ptr<PVResultSet> executeQuery(std::string_view sql, const Array& withArgumentsInArray);
    // printf-style specifiers become "?" and their arguments bound values.
    template <class... A>
    std::unique_ptr<PVResultSet> executeQueryWithFormat(std::string_view format, A&&... args) {
        std::string sql;
        Array bound;
        if (!formatToArguments(format, Array{sqlArgument(std::forward<A>(args))...}, sql, bound)) return nullptr;
        return executeQuery(sql, bound);
    }

    // Updates: true when the statement ran to its end.
    template <class... A>
        requires detail::SqlArgumentList<A...>
    bool executeUpdate(std::string_view sql, A&&... args) {
        return executeUpdate(sql, nullptr, Array{sqlArgument(std::forward<A>(args))...});
    }
    bool executeUpdate(std::string_view sql, const Array& withArgumentsInArray) {
        return executeUpdate(sql, nullptr, withArgumentsInArray);
    }
    template <class... A>
    bool executeUpdateWithFormat(std::string_view format, A&&... args) {
        std::string sql;
        Array bound;
        if (!formatToArguments(format, Array{sqlArgument(std::forward<A>(args))...}, sql, bound)) return false;
        return executeUpdate(sql, nullptr, bound);
    }
    // A failed preparation fills the error slot (when given).
    template <class... A>
    bool update(std::string_view sql, Error* error, A&&... bind) {
        return executeUpdate(sql, error, Array{sqlArgument(std::forward<A>(bind))...});
    }
    bool executeUpdate(std::string_view sql, Error* error, const Array& withArgumentsInArray);

    bool beginTransaction();
    bool beginDeferredTransaction();
    bool commit();
    bool rollback();

    // Without an open handle, why the last open failed (its message and code).
    std::string lastErrorMessage() const;
    int lastErrorCode() const;
    bool hadError() const;
    long long lastInsertRowId();
    int changes();

    // No encryption support: always false.
    bool rekey(std::string_view key);
    bool setKey(std::string_view key);

    // Binds one value to the 1-based parameter index.
    void bindObject(const Value& obj, int toColumn, sqlite3_stmt* inStatement);

    std::shared_ptr<PVStatement> cachedStatementForQuery(std::string_view query) const;
    void setCachedStatement(std::shared_ptr<PVStatement> statement, std::string_view forQuery);
    void clearCachedStatements();
    void closeOpenResultSets();
    void resultSetDidClose(PVResultSet* resultSet);
    void compainAboutInUse();

    // Caching on creates an empty cache; caching off drops it.
    void setShouldCacheStatements(bool value);
    bool shouldCacheStatements() const { return shouldCacheStatements_; }
    const std::unordered_map<std::string, std::shared_ptr<PVStatement>>& cachedStatements() const {
        return cachedStatements_;
    }

    // True while an operation runs or a transaction is open.
    bool inUse() const { return inUse_ || inTransaction_; }
    void setInUse(bool value) { inUse_ = value; }
    bool inTransaction() const { return inTransaction_; }
    void setInTransaction(bool value) { inTransaction_ = value; }
    bool logsErrors() const { return logsErrors_; }
    void setLogsErrors(bool value) { logsErrors_ = value; }
    bool crashOnErrors() const { return crashOnErrors_; }
    void setCrashOnErrors(bool value) { crashOnErrors_ = value; }
    bool traceExecution() const { return traceExecution_; }
    void setTraceExecution(bool value) { traceExecution_ = value; }
    bool checkedOut() const { return checkedOut_; }
    void setCheckedOut(bool value) { checkedOut_ = value; }
    // 0 retries a busy database until it frees; n gives up on the (n + 2)-th busy answer in a row.
    int busyRetryTimeout() const { return busyRetryTimeout_; }
    void setBusyRetryTimeout(int value) { busyRetryTimeout_ = value; }

    // For a file other programs use too: each operation (a query's
    // preparation, a step, an update, a close) waits at most this long for a
    // busy database, whichever answers busy: SQLite's own wait for a lock, or
    // the retry of a statement SQLite answered busy at once (it does so when
    // a statement that began reading must then write, as switching a new
    // file to WAL does, since waiting could deadlock; the statement has let
    // go of its locks, so trying again is sound). Inside a transaction such
    // an answer is not retried: the transaction must be rolled back.
    // Zero does not wait at all; none keeps the retry count above.
    void setBusyWaitLimit(std::optional<std::chrono::milliseconds> limit);
    const std::optional<std::chrono::milliseconds>& busyWaitLimit() const { return busyWaitLimit_; }

    std::string description() const;

private:
    friend class PVResultSet;
    // Runs op while it answers busy or locked, within the retry limit;
    // gaveUp tells whether the limit was passed.
    template <class Op> int retryWhileBusy(Op op, bool& gaveUp) const;
    template <class Open> bool openNoting(Open openFile);
    void reopenIfNowWritable();
    bool waitBeforeRetry(int& retries) const;
    // The wait of one operation under a busy wait limit: starts its clock,
    // and pauses before the attempt-th retry unless its time is up.
    void startBusyWait() const;
    bool pauseWhileBusy(int attempt) const;
    static int busyHandler(void* database, int attempt);
    void logBusyGiveUp(const char* operation, int line) const;
    void installBusyHandler();

    // Prepares (or takes from the cache) and binds; nullptr after logging.
    std::shared_ptr<PVStatement> prepareAndBind(std::string_view sql, const Array& args, bool forQuery,
                                                int* failureCode, bool& cached);
    bool bindArguments(sqlite3_stmt* statement, const Array& args, std::string_view sql);
    void logPrepareFailure(std::string_view sql);
    void logFailedQuery(std::string_view sql) const;
    static bool formatToArguments(std::string_view format, const Array& args, std::string& sql, Array& bound);
    bool runTransactionStatement(std::string_view sql, bool inTransactionAfter);

    sqlite3* db_ = nullptr;
    std::optional<std::string> databasePath_;
    std::string openFailure_;  // why the last open failed
    int openFailureCode_ = 0;  // SQLITE_OK
    std::optional<Paths::FileIdentity> openedFile_;
    int openFlags_ = 0;  // as asked by the last open
    bool writeRefused_ = false;  // a write was refused as read-only since the last opening
    int timesOpened_ = 0;
    bool logsErrors_ = false;
    bool crashOnErrors_ = false;
    bool inUse_ = false;
    bool inTransaction_ = false;
    bool traceExecution_ = false;
    bool checkedOut_ = false;
    int busyRetryTimeout_ = 0;
    std::optional<std::chrono::milliseconds> busyWaitLimit_;
    mutable std::chrono::steady_clock::time_point busyDeadline_;
    mutable bool busyWaitSaid_ = false;
    bool shouldCacheStatements_ = false;
    std::unordered_map<std::string, std::shared_ptr<PVStatement>> cachedStatements_;
    std::unordered_set<PVResultSet*> openResultSets_;
};

}  // namespace pv
