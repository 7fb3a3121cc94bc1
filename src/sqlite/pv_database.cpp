/*
 * Wraps one sqlite3 connection: it opens it (first creating a missing file readable by the owner
 * only, and noting which file was reached), closes it, prepares and binds statements, runs queries
 * into tracked result sets and runs updates to completion. Prepared statements may be cached by
 * their exact SQL text and reused while no result set is stepping them. Busy handling has two
 * modes: a per-call time limit, served by a SQLite busy handler and by pauseWhileBusy against a
 * deadline that startBusyWait sets at the start of each call, or a count of 20 µs spins. inUse_
 * refuses a call made while another call on the same connection is still running. A read-only
 * handle is swapped for a writable one before an update when that can be done without disturbing
 * anything in flight.
 */
#include "sqlite/pv_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "core/log.h"

namespace pv {

namespace {

// SQLITE_LOCKED, a conflict within the same connection or shared cache, is retried like
// SQLITE_BUSY.
bool isBusy(int rc) { return rc == SQLITE_BUSY || rc == SQLITE_LOCKED; }

// The library hands out a handle even on failure; keeping it would make the
// next open() answer YES on a dead connection.
bool dropHandleUnlessOpened(int rc, sqlite3*& db, std::string& failure, int& failureCode) {
    failure.clear();
    failureCode = rc;
    if (rc == SQLITE_OK) return true;
    log::writef(log::Level::Error, "error opening!: %d", rc);
    // sqlite3_errmsg needs a handle; with none, for example when memory ran out, the generic text
    // for the code stands in.
    failure = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // "unable to open database file" alone does not say what is in the way.
    if (const int systemError = db ? sqlite3_system_errno(db) : 0)
        failure += std::string(" (") + std::strerror(systemError) + ")";
    // sqlite3_close on a null handle does nothing, so this also covers an open that handed out
    // none.
    sqlite3_close(db);
    db = nullptr;
    return false;
}

}  // namespace

std::shared_ptr<PVDatabase> PVDatabase::databaseWithPath(std::optional<std::string> path) {
    return std::make_shared<PVDatabase>(std::move(path));
}

PVDatabase::PVDatabase(std::optional<std::string> path) : databasePath_(std::move(path)) {}

// close() also closes cached statements and open result sets, which must go before the handle
// itself.
PVDatabase::~PVDatabase() { close(); }

std::string PVDatabase::sqliteLibVersion() { return sqlite3_libversion(); }

std::string PVDatabase::description() const {
    char text[48];
    std::snprintf(text, sizeof text, "<PVDatabase: %p>", static_cast<const void*>(this));
    return text;
}

// With a time limit, retries is the attempt number that sets the pause length. Without one,
// busyRetryTimeout_ counts the spins and 0 means no limit: with 3, the calls with retries 0 to 3
// each wait 20 µs and the fifth call gives up.
bool PVDatabase::waitBeforeRetry(int& retries) const {
    if (busyWaitLimit_) {
        // In a transaction SQLite answers busy at once only where waiting
        // could deadlock: that transaction has to be rolled back, not retried.
        if (db_ && !sqlite3_get_autocommit(db_)) return false;
        return pauseWhileBusy(retries++);
    }
    if (busyRetryTimeout_ != 0 && retries++ > busyRetryTimeout_) return false;
    usleep(20);
    return true;
}

// Waiting for a busy database, bounded in time

void PVDatabase::setBusyWaitLimit(std::optional<std::chrono::milliseconds> limit) {
    // On a closed connection the handler is installed at the next open, since openNoting calls
    // installBusyHandler.
    busyWaitLimit_ = limit;
    installBusyHandler();
}

void PVDatabase::installBusyHandler() {
    // With a handler, SQLite waits inside its own call; without one, busy comes back at once and
    // the loops here retry.
    if (db_) sqlite3_busy_handler(db_, busyWaitLimit_ ? &PVDatabase::busyHandler : nullptr, this);
}

void PVDatabase::logBusyGiveUp(const char* operation, int line) const {
    // A caller that asked not to wait tries again itself; that is no failure yet.
    if (busyWaitLimit_ && busyWaitLimit_->count() == 0) return;
    log::writef(log::Level::Error, "%s:%d Database busy (%s)", operation, line,
                databasePath_ ? databasePath_->c_str() : "(null)");
    log::error("Database busy");
}

// The user-data pointer is the PVDatabase; returning 0 makes SQLite give up with SQLITE_BUSY.
int PVDatabase::busyHandler(void* database, int attempt) {
    return static_cast<const PVDatabase*>(database)->pauseWhileBusy(attempt) ? 1 : 0;
}

// Each executeQuery, executeUpdate and close starts a new deadline, so the limit bounds each call,
// not the connection's life; the wait is logged once per call.
void PVDatabase::startBusyWait() const {
    if (!busyWaitLimit_) return;
    busyDeadline_ = std::chrono::steady_clock::now() + *busyWaitLimit_;
    busyWaitSaid_ = false;
}

// Pauses double with each attempt, 1, 2, 4, 8, 16 and then 32 ms from attempt 5 on, and the last
// one is cut to the time left before the deadline.
bool PVDatabase::pauseWhileBusy(int attempt) const {
    const auto now = std::chrono::steady_clock::now();
    if (!busyWaitLimit_ || now >= busyDeadline_) return false;
    if (!busyWaitSaid_) {
        busyWaitSaid_ = true;
        log::writef(log::Level::Info, "%s is busy; waiting up to %lld ms for the connection that holds it",
                    databasePath_ ? databasePath_->c_str() : ":memory:",
                    static_cast<long long>(busyWaitLimit_->count()));
    }
    // Short pauses first: the holder is usually done within milliseconds.
    const std::chrono::steady_clock::duration pause = std::chrono::milliseconds(1 << std::min(attempt, 5));
    std::this_thread::sleep_for(std::min(pause, busyDeadline_ - now));
    return true;
}

template <class Op>
int PVDatabase::retryWhileBusy(Op op, bool& gaveUp) const {
    int retries = 0;
    gaveUp = false;
    for (;;) {
        const int rc = op();
        if (!isBusy(rc)) return rc;
        if (!waitBeforeRetry(retries)) {
            gaveUp = true;
            return rc;
        }
    }
}

// Opening and closing

namespace {

// A database file we make holds the user's data (accounts, calls, contacts):
// readable by the user only. SQLite gives its journals the same rights.
// A path of a file on disk, rather than of memory or a URI.
bool namesFile(const std::optional<std::string>& path) {
    // Excludes an empty path (SQLite's private temporary database), ":memory:" and "file:" URIs.
    return path && !path->empty() && *path != ":memory:" && path->rfind("file:", 0) != 0;
}

void createPrivately(const std::optional<std::string>& path, int flags) {
    if (!namesFile(path)) return;
    if (!(flags & SQLITE_OPEN_CREATE)) return;
    // O_EXCL makes this create only a missing file: an existing file keeps its rights, and a
    // failure here is ignored, so sqlite3_open reports any error itself. The 0600 mode is still
    // narrowed by the umask.
    const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

}  // namespace

// The file an open reaches: what the path names before it and still names
// after it. A file put in its place meanwhile leaves it unknown.
template <class Open>
bool PVDatabase::openNoting(Open openFile) {
    // Identity taken before the open and compared after it (468); when they differ, openedFile_
    // stays empty and reopenIfNowWritable later declines to reopen.
    const auto before = namesFile(databasePath_) ? Paths::identityOf(*databasePath_) : std::nullopt;
    const int rc = openFile(databasePath_ ? databasePath_->c_str() : ":memory:");
    const bool opened = dropHandleUnlessOpened(rc, db_, openFailure_, openFailureCode_);
    if (opened) {
        installBusyHandler();
        // Counts every successful open, reopens for writing included.
        ++timesOpened_;
    }
    openedFile_.reset();
    if (opened && before && Paths::identityOf(*databasePath_) == before) openedFile_ = before;
    return opened;
}

bool PVDatabase::open() {
    // An open handle is kept as it is, whereas openWithFlags closes it and opens again with the
    // new flags.
    if (db_) return true;
    openFlags_ = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    createPrivately(databasePath_, openFlags_);
    return openNoting([this](const char* path) { return sqlite3_open(path, &db_); });
}

bool PVDatabase::openWithFlags(int flags) {
    if (db_) close();
    openFlags_ = flags;
    createPrivately(databasePath_, flags);
    return openNoting([this, flags](const char* path) { return sqlite3_open_v2(path, &db_, flags, nullptr); });
}

bool PVDatabase::openedReadOnly() const {
    // True only when read-write was asked for but SQLite opened the main database read-only, as
    // with a file the process may not write.
    return db_ && (openFlags_ & SQLITE_OPEN_READWRITE) && sqlite3_db_readonly(db_, "main") == 1;
}

// SQLite keeps a connection read-only for good when the file, or its
// journal, could not be opened for writing. Before a write it is opened
// again, when nothing depends on the handle (no transaction, no result set
// still stepping) and the path still names the same file: a file put in its
// place meanwhile (a damaged one kept aside) is for the caller to notice,
// not to be written unawares. The old handle stays unless the new one opened
// the file for writing.
void PVDatabase::reopenIfNowWritable() {
    // Acts only on a handle that is read-only, or that has refused a write since it was opened.
    if (!openedReadOnly() && !(db_ && writeRefused_)) return;
    // Swapping the handle here would leave a transaction or a stepping result set on a closed
    // connection.
    if (inTransaction_ || !sqlite3_get_autocommit(db_) || !openResultSets_.empty()) return;
    if (!(openFlags_ & SQLITE_OPEN_READWRITE) || !openedFile_ || Paths::identityOf(*databasePath_) != openedFile_)
        return;
    sqlite3* fresh = nullptr;
    // CREATE is dropped so a file that vanished meanwhile is not made anew, empty.
    const int rc = sqlite3_open_v2(databasePath_->c_str(), &fresh, openFlags_ & ~SQLITE_OPEN_CREATE, nullptr);
    // The identity is checked again after the open: a file swapped in between check and open is
    // not taken.
    if (rc != SQLITE_OK || sqlite3_db_readonly(fresh, "main") != 0 || Paths::identityOf(*databasePath_) != openedFile_) {
        sqlite3_close(fresh);
        return;
    }
    log::writef(log::Level::Info, "%s opened again, to write what it could not write before", databasePath_->c_str());
    // Cached statements belong to the old handle and are closed before the handle is.
    clearCachedStatements();
    // No statement of the old handle is left unfinished; should one be, the
    // handle goes when it is finalized.
    sqlite3_close_v2(db_);
    db_ = fresh;
    writeRefused_ = false;
    installBusyHandler();
    ++timesOpened_;
}

// Statements and result sets go first, because sqlite3_close answers busy while statements of its
// handle are unfinalized. Other close errors are logged and the handle is dropped anyway; only a
// busy give-up keeps it and returns false.
bool PVDatabase::close() {
    clearCachedStatements();
    closeOpenResultSets();
    if (!db_) return true;
    startBusyWait();
    int retries = 0;
    for (;;) {
        const int rc = sqlite3_close(db_);
        if (rc == SQLITE_OK) break;
        if (isBusy(rc)) {
            if (!waitBeforeRetry(retries)) {
                log::writef(log::Level::Error, "%s:%d", __func__, __LINE__);
                log::error("Database busy, unable to close");
                return false;
            }
            continue;
        }
        log::writef(log::Level::Error, "error closing!: %d", rc);
        break;
    }
    db_ = nullptr;
    return true;
}

bool PVDatabase::goodConnection() {
    if (!db_) return false;
    // Reading the schema proves that the handle still answers.
    auto rs = executeQuery("select name from sqlite_master where type='table'");
    if (!rs) return false;
    rs->close();
    return true;
}

// Statement cache and result sets

std::shared_ptr<PVStatement> PVDatabase::cachedStatementForQuery(std::string_view query) const {
    // The key is the exact text: "select 1" and "SELECT 1" are separate entries.
    auto it = cachedStatements_.find(std::string(query));
    return it == cachedStatements_.end() ? nullptr : it->second;
}

void PVDatabase::setCachedStatement(std::shared_ptr<PVStatement> statement, std::string_view forQuery) {
    std::string key(forQuery);
    statement->setQuery(key);
    cachedStatements_[std::move(key)] = std::move(statement);
}

void PVDatabase::clearCachedStatements() {
    for (auto& [query, statement] : cachedStatements_) statement->close();
    cachedStatements_.clear();
}

void PVDatabase::closeOpenResultSets() {
    // A copy is walked, since closing a result set may remove it from openResultSets_ through
    // resultSetDidClose.
    const std::vector<PVResultSet*> copy(openResultSets_.begin(), openResultSets_.end());
    for (PVResultSet* rs : copy) rs->close();
}

void PVDatabase::resultSetDidClose(PVResultSet* resultSet) { openResultSets_.erase(resultSet); }

void PVDatabase::setShouldCacheStatements(bool value) {
    shouldCacheStatements_ = value;
    if (!value) cachedStatements_.clear();
}

void PVDatabase::compainAboutInUse() {
    const std::string message = "The PVDatabase " + description() + " is currently in use.";
    log::error(message);
    if (crashOnErrors_) {
        log::error("*** Assertion failure: " + message);
        std::abort();
    }
}

// Errors

std::string PVDatabase::lastErrorMessage() const {
    if (db_) return sqlite3_errmsg(db_);
    return openFailure_.empty() ? "not an open database" : openFailure_;
}

int PVDatabase::lastErrorCode() const {
    if (db_) return sqlite3_errcode(db_);
    // With no handle and no failed open this is SQLITE_MISUSE, so hadError() is true on a closed
    // connection.
    return openFailureCode_ != SQLITE_OK ? openFailureCode_ : SQLITE_MISUSE;
}

bool PVDatabase::hadError() const {
    const int code = lastErrorCode();
    // Codes 1 to 99 are errors; SQLITE_ROW (100) and SQLITE_DONE (101) are not.
    return code > SQLITE_OK && code < SQLITE_ROW;
}

long long PVDatabase::lastInsertRowId() {
    // Answers 0 while another call on this connection is running.
    if (inUse_) {
        compainAboutInUse();
        return 0;
    }
    if (!db_) return 0;
    return sqlite3_last_insert_rowid(db_);
}

int PVDatabase::changes() {
    if (inUse_) {
        compainAboutInUse();
        return 0;
    }
    if (!db_) return 0;
    return sqlite3_changes(db_);
}

// The connection has no encryption: keys are always refused.
bool PVDatabase::rekey(std::string_view) { return false; }
bool PVDatabase::setKey(std::string_view) { return false; }

void PVDatabase::logFailedQuery(std::string_view sql) const {
    // Several files are open at once (the application's, the microblog
    // cache, the address book): the line says which one failed.
    log::writef(log::Level::Error, "DB Query: %.*s (in %s)", static_cast<int>(sql.size()), sql.data(),
                databasePath_ ? databasePath_->c_str() : ":memory:");
}

void PVDatabase::logPrepareFailure(std::string_view sql) {
    // With error logging off, nothing is logged and crashOnErrors_ does not abort either.
    if (!logsErrors_) return;
    log::writef(log::Level::Error, "DB Error: %d \"%s\"", lastErrorCode(), lastErrorMessage().c_str());
    logFailedQuery(sql);
    if (crashOnErrors_) {
        log::writef(log::Level::Error, "*** Assertion failure: DB Error: %d \"%s\"", lastErrorCode(),
                    lastErrorMessage().c_str());
        std::abort();
    }
}

// Binding

void PVDatabase::bindObject(const Value& obj, int toColumn, sqlite3_stmt* inStatement) {
    if (traceExecution_) log::info("obj: " + obj.debugDescription());
    switch (obj.type()) {
    case Value::Type::Null: sqlite3_bind_null(inStatement, toColumn); return;
    case Value::Type::Data: {
        const Data& d = obj.data();
        // An empty buffer still binds a zero-length blob, not NULL.
        static const std::uint8_t kEmpty = 0;
        sqlite3_bind_blob(inStatement, toColumn, d.empty() ? &kEmpty : d.data(), static_cast<int>(d.size()),
                          SQLITE_STATIC);
        return;
    }
    // A date binds as a real number of seconds since 1970.
    case Value::Type::Date: sqlite3_bind_double(inStatement, toColumn, obj.date().secondsSince1970); return;
    case Value::Type::Bool: sqlite3_bind_int(inStatement, toColumn, obj.boolean() ? 1 : 0); return;
    case Value::Type::Integer: sqlite3_bind_int64(inStatement, toColumn, obj.integer()); return;
    case Value::Type::Double: sqlite3_bind_double(inStatement, toColumn, obj.real()); return;
    case Value::Type::String: {
        const std::string& s = obj.string();
        sqlite3_bind_text(inStatement, toColumn, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
        return;
    }
    case Value::Type::Unsigned:
        // Unsigned numbers bind as their text, as every other kind does.
        sqlite3_bind_text(inStatement, toColumn, std::to_string(obj.unsignedInteger()).c_str(), -1,
                          SQLITE_TRANSIENT);
        return;
    case Value::Type::Decimal:
        sqlite3_bind_text(inStatement, toColumn, obj.decimal().text.c_str(), -1, SQLITE_TRANSIENT);
        return;
    default:
        sqlite3_bind_text(inStatement, toColumn, obj.debugDescription().c_str(), -1, SQLITE_TRANSIENT);
        return;
    }
}

bool PVDatabase::bindArguments(sqlite3_stmt* statement, const Array& args, std::string_view sql) {
    const int count = sqlite3_bind_parameter_count(statement);
    // "WHERE a=? AND b=?" with one argument is refused, and the caller reports SQLITE_RANGE.
    if (count != static_cast<int>(args.size())) {
        // Binding past the given arguments would read values that are not
        // there; refuse the statement instead.
        log::writef(log::Level::Error, "Error: the bind count (%zu) is not correct for the # of variables (%d)",
                    args.size(), count);
        logFailedQuery(sql);
        return false;
    }
    // SQLite numbers parameters from 1.
    for (int i = 0; i < count; ++i) bindObject(args[static_cast<std::size_t>(i)], i + 1, statement);
    return true;
}

std::shared_ptr<PVStatement> PVDatabase::prepareAndBind(std::string_view sql, const Array& args, bool forQuery,
                                                        int* failureCode, bool& cached) {
    std::shared_ptr<PVStatement> statement;
    cached = false;
    if (shouldCacheStatements_) {
        statement = cachedStatementForQuery(sql);
        // A cached statement still stepped by an open result set is left to
        // it; this run gets a statement of its own.
        if (statement && (statement->inUse() || !statement->statement())) statement = nullptr;
    }
    if (statement) {
        cached = true;
        // Start afresh: a lookup run again within one turn must see the
        // first row with its own arguments.
        statement->reset();
    } else {
        if (!db_) {
            if (failureCode) *failureCode = SQLITE_MISUSE;
            logPrepareFailure(sql);
            return nullptr;
        }
        sqlite3_stmt* raw = nullptr;
        bool gaveUp = false;
        const int rc = retryWhileBusy(
            [&] {
                // Each retry first frees whatever the previous attempt left; finalizing null does
                // nothing.
                sqlite3_finalize(raw);
                raw = nullptr;
                // Only the first statement of the text is compiled and the rest is ignored: "a; b"
                // runs only a.
                return sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
            },
            gaveUp);
        // A busy give-up is logged as busy, not as a prepare error, and the caller receives the
        // busy code.
        if (gaveUp) {
            logBusyGiveUp(forQuery ? "executeQuery" : "executeUpdate", __LINE__);
            sqlite3_finalize(raw);
            if (failureCode) *failureCode = rc;
            return nullptr;
        }
        if (rc != SQLITE_OK) {
            logPrepareFailure(sql);
            sqlite3_finalize(raw);
            if (failureCode) *failureCode = rc;
            return nullptr;
        }
        if (!raw) {
            // Text without a statement (empty or only a comment).
            if (failureCode) *failureCode = SQLITE_MISUSE;
            log::writef(log::Level::Error, "DB Query has no statement: %.*s", static_cast<int>(sql.size()),
                        sql.data());
            return nullptr;
        }
        statement = std::make_shared<PVStatement>(raw, std::string(sql));
    }
    if (!bindArguments(statement->statement(), args, sql)) {
        if (failureCode) *failureCode = SQLITE_RANGE;
        return nullptr;
    }
    return statement;
}

// Queries and updates

std::unique_ptr<PVResultSet> PVDatabase::executeQuery(std::string_view sql, const Array& withArgumentsInArray) {
    // inUse_ is cleared again before the result set is returned, so queries may run while it is
    // still being stepped.
    if (inUse_) {
        compainAboutInUse();
        return nullptr;
    }
    inUse_ = true;
    startBusyWait();
    if (traceExecution_)
        log::info(description() + " executeQuery: " + std::string(sql));

    bool cached = false;
    auto statement = prepareAndBind(sql, withArgumentsInArray, true, nullptr, cached);
    if (!statement) {
        inUse_ = false;
        return nullptr;
    }
    // When another entry for this text exists (one in use, see above), it keeps the slot and this
    // statement stays uncached.
    if (!cached && shouldCacheStatements_ && !cachedStatementForQuery(sql)) setCachedStatement(statement, sql);

    auto rs = PVResultSet::resultSetWithStatement(statement, this);
    rs->setQuery(std::string(sql));
    rs->arguments_ = withArgumentsInArray;
    // Tracked so that close() and reopenIfNowWritable know a statement is still stepping;
    // resultSetDidClose removes it.
    openResultSets_.insert(rs.get());
    statement->setUseCount(statement->useCount() + 1);
    // Marks the statement so that prepareAndBind does not hand it to another run while this result
    // set steps it.
    statement->setInUse(true);
    inUse_ = false;
    return rs;
}

bool PVDatabase::executeUpdate(std::string_view sql, Error* error, const Array& withArgumentsInArray) {
    if (inUse_) {
        compainAboutInUse();
        return false;
    }
    inUse_ = true;
    startBusyWait();
    if (traceExecution_)
        log::info(description() + " executeUpdate: " + std::string(sql));
    // Done before preparing, so the statement is prepared on the handle that will run it.
    reopenIfNowWritable();

    bool cached = false;
    int failure = SQLITE_OK;
    auto statement = prepareAndBind(sql, withArgumentsInArray, false, &failure, cached);
    if (!statement) {
        // Busy and locked failures leave error untouched.
        if (error && failure != SQLITE_BUSY && failure != SQLITE_LOCKED)
            *error = Error{lastErrorMessage(), failure, {}};
        inUse_ = false;
        return false;
    }
    sqlite3_stmt* s = statement->statement();

    int rc = SQLITE_OK;
    int retries = 0;
    for (;;) {
        rc = sqlite3_step(s);
        if (!isBusy(rc)) break;
        // After SQLITE_LOCKED the statement is reset before it is stepped again; reset then
        // repeats the step's error, so LOCKED is the expected answer.
        if (rc == SQLITE_LOCKED) {
            const int resetRc = sqlite3_reset(s);
            if (resetRc != SQLITE_LOCKED)
                log::writef(log::Level::Error, "Unexpected result from sqlite3_reset (%d) eu", resetRc);
        }
        if (!waitBeforeRetry(retries)) {
            logBusyGiveUp("executeUpdate", __LINE__);
            break;
        }
    }

    // A busy give-up was already logged above; other failures are logged here with the SQL.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && !isBusy(rc)) {
        const char* message = sqlite3_errmsg(db_);
        if (rc == SQLITE_ERROR)
            log::writef(log::Level::Error, "Error calling sqlite3_step (%d: %s) SQLITE_ERROR", rc, message);
        else if (rc == SQLITE_MISUSE)
            log::writef(log::Level::Error, "Error calling sqlite3_step (%d: %s) SQLITE_MISUSE", rc, message);
        else
            log::writef(log::Level::Error, "Unknown error calling sqlite3_step (%d: %s) eu", rc, message);
        logFailedQuery(sql);
    }
    if (rc == SQLITE_ROW) {
        // A statement that yields rows does not belong here; the row is
        // dropped and the statement still counts as run.
        log::writef(log::Level::Error, "Assertion failure (rc!=SQLITE_ROW): an update yielded a row: %.*s",
                    static_cast<int>(sql.size()), sql.data());
        if (crashOnErrors_) std::abort();
    }

    // Kept until the connection is opened again: a rollback after it
    // succeeds, the handle still cannot write.
    if ((rc & 0xff) == SQLITE_READONLY) writeRefused_ = true;
    if (shouldCacheStatements_ && !cached && !cachedStatementForQuery(sql)) {
        setCachedStatement(statement, sql);
        cached = true;
    }
    int closeRc;
    // A cached statement is reset for reuse; any other is finalized and its wrapper left without
    // the handle.
    if (cached) {
        statement->setUseCount(statement->useCount() + 1);
        closeRc = sqlite3_reset(s);
    } else {
        closeRc = sqlite3_finalize(s);
        statement->setStatement(nullptr);
    }
    inUse_ = false;
    // Reset and finalize repeat the last step's error, so a failed step makes this false.
    return closeRc == SQLITE_OK;
}

// Transactions

// The flag follows the statement only when it succeeds.
bool PVDatabase::runTransactionStatement(std::string_view sql, bool inTransactionAfter) {
    const bool ok = executeUpdate(sql);
    if (ok) inTransaction_ = inTransactionAfter;
    return ok;
}

// EXCLUSIVE takes the write lock at once; DEFERRED takes locks only at the first read or write.
bool PVDatabase::beginTransaction() { return runTransactionStatement("BEGIN EXCLUSIVE TRANSACTION;", true); }

bool PVDatabase::beginDeferredTransaction() { return runTransactionStatement("BEGIN DEFERRED TRANSACTION;", true); }

bool PVDatabase::commit() { return runTransactionStatement("COMMIT TRANSACTION;", false); }

bool PVDatabase::rollback() { return runTransactionStatement("ROLLBACK TRANSACTION;", false); }

// Format variants

bool PVDatabase::formatToArguments(std::string_view format, const Array& args, std::string& sql, Array& bound) {
    // Copies the format's text and turns each specifier into "?" with a typed value: "WHERE id=%d
    // AND name=%@" with {7, "x"} gives "WHERE id=? AND name=?" bound to {7, "x"}. Any failure ends
    // the walk and returns false.
    sql.clear();
    bound.clear();
    std::size_t next = 0;
    bool ok = true;
    auto take = [&](char spec) -> const Value* {
        if (next >= args.size()) {
            log::writef(log::Level::Error, "Error: too few arguments for the format specifier %%%c", spec);
            ok = false;
            return nullptr;
        }
        return &args[next++];
    };
    auto takeNumber = [&](char spec) -> const Value* {
        const Value* v = take(spec);
        if (v && !v->isNumber()) {
            log::writef(log::Level::Error, "Error: argument %zu is not a number for the format specifier %%%c", next,
                        spec);
            ok = false;
            return nullptr;
        }
        return v;
    };
    auto emit = [&](Value v) {
        sql += '?';
        bound.push_back(std::move(v));
    };

    for (std::size_t i = 0; i < format.size() && ok; ++i) {
        const char c = format[i];
        if (c != '%') {
            sql += c;
            continue;
        }
        // A lone "%" at the end is dropped.
        if (i + 1 >= format.size()) break;
        const char spec = format[++i];
        // Lookahead for the letters after h, l, ll and q.
        const char after = i + 1 < format.size() ? format[i + 1] : '\0';
        const char after2 = i + 2 < format.size() ? format[i + 2] : '\0';
        switch (spec) {
        case '@':
            if (const Value* v = take(spec)) emit(*v);
            break;
        case 's':
            if (const Value* v = take(spec)) {
                if (!v->isNull() && !v->isString()) {
                    log::error("Error: a %s argument is not text");
                    ok = false;
                } else {
                    emit(*v);
                }
            }
            break;
        case 'd':
        case 'D':
        case 'i':
            // %d, %D and %i narrow to int.
            if (const Value* v = takeNumber(spec)) emit(Value(static_cast<int>(v->toInt64())));
            break;
        case 'u':
        case 'U':
            // Negative values wrap: -1 becomes 4294967295.
            if (const Value* v = takeNumber(spec)) emit(Value(static_cast<unsigned>(v->toInt64())));
            break;
        case 'f':
        case 'g':
            if (const Value* v = takeNumber(spec)) emit(Value(v->toDouble()));
            break;
        case 'c':
            // %c binds a one-character text.
            if (const Value* v = takeNumber(spec)) emit(Value(std::string(1, static_cast<char>(v->toInt64()))));
            break;
        case 'q':
            // %qi and %qu bind 64-bit values; a %q followed by anything else keeps only the letter
            // q.
            if (after == 'i' || after == 'u') {
                ++i;
                if (const Value* v = takeNumber(spec))
                    emit(after == 'i' ? Value(static_cast<long long>(v->toInt64()))
                                      : Value(static_cast<unsigned long long>(v->toInt64())));
            } else {
                sql += spec;
            }
            break;
        case 'h':
            if (after == 'i' || after == 'u') {
                ++i;
                // %hi first narrows to short: 70000 binds as 4464.
                if (const Value* v = takeNumber(spec))
                    emit(after == 'i' ? Value(static_cast<int>(static_cast<short>(v->toInt64())))
                                      : Value(static_cast<unsigned>(static_cast<unsigned short>(v->toInt64()))));
            } else {
                sql += spec;
            }
            break;
        case 'l':
            // %lld and %llu, then %ld and %lu; an "l" without them keeps only the letter.
            if (after == 'l' && (after2 == 'd' || after2 == 'u')) {
                i += 2;
                if (const Value* v = takeNumber(spec))
                    emit(after2 == 'd' ? Value(static_cast<long long>(v->toInt64()))
                                       : Value(static_cast<unsigned long long>(v->toInt64())));
            } else if (after == 'd' || after == 'u') {
                ++i;
                if (const Value* v = takeNumber(spec))
                    emit(after == 'd' ? Value(static_cast<long>(v->toInt64()))
                                      : Value(static_cast<unsigned long>(v->toInt64())));
            } else {
                sql += spec;
            }
            break;
        case '%': sql += '%'; break;
        // Any other letter after "%" is kept and the "%" dropped: "%x" becomes "x".
        default: sql += spec; break;
        }
    }
    // Every argument must be taken: two arguments for one specifier fail.
    if (ok && next != args.size()) {
        log::writef(log::Level::Error, "Error: %zu arguments given for %zu format specifiers", args.size(), next);
        ok = false;
    }
    return ok;
}

}  // namespace pv
