// Compact JSON text of a tree of plain values, written straight into the
// output: the bytes the stream writer writes for the same tree without
// readable whitespace or sorted keys, at a fraction of its cost per item.
#pragma once

#include <string>

#include "core/value.h"

namespace pv::json {

// Appends the text of a dictionary or array to out. False, with out holding
// a part of the text, when the tree holds something only the stream writer
// can judge: bytes or dates (which may have a JSON proxy), a number JSON
// cannot hold, or containers nested deeper than maxDepth (0: no limit).
bool appendCompactJson(std::string& out, const Value& value, unsigned maxDepth);

}  // namespace pv::json
