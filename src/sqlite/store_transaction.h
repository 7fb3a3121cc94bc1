// How the stores group their writes. Both begin an exclusive transaction and
// write nothing when it cannot begin; a commit that fails is rolled back.
#pragma once

#include <functional>

#include "sqlite/pv_database.h"

namespace pv {

// Statements that make one record together: any failure rolls all of them
// back, so no half-written row is left. False when anything failed.
bool writeAllOrNothing(PVDatabase& db, const std::function<bool()>& body);

// Statements that stand on their own (one per list element): those that
// succeed are committed even when others fail. False when any failed.
bool writeEachInOneTransaction(PVDatabase& db, const std::function<bool()>& body);

}  // namespace pv
