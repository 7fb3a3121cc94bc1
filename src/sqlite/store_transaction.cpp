/*
 * Both helpers begin a transaction, run the body and end through finish(). finish() commits only
 * when asked to and the commit succeeds; in every other case it rolls back and returns false.
 */
#include "sqlite/store_transaction.h"

namespace pv {

namespace {

bool finish(PVDatabase& db, bool commit) {
    if (commit && db.commit()) return true;
    db.rollback();
    return false;
}

}  // namespace

bool writeAllOrNothing(PVDatabase& db, const std::function<bool()>& body) {
    if (!db.beginTransaction()) return false;
    const bool ok = body();
    return finish(db, ok) && ok;
}

bool writeEachInOneTransaction(PVDatabase& db, const std::function<bool()>& body) {
    if (!db.beginTransaction()) return false;
    const bool ok = body();
    return finish(db, true) && ok;
}

}  // namespace pv
