// Small readers and writers the local account server's handlers share.
#pragma once

#include <string>

#include "json/object_json_writing.h"
#include "json/string_json_parsing.h"
#include "peers/account_server/account_server_double.h"

namespace pv::test::local {

inline ScriptedReply json(const Value& v) { return accountServerJson(JSONRepresentation(v).value_or("null")); }

inline std::string text(const Value& v) { return v.isString() ? v.string() : std::string(); }

// Null for text that is not JSON.
inline Value parse(const std::string& s) { return JSONValue(s).value_or(Value()); }

inline std::string field(const AccountServerDouble::FieldMap& fields, const char* name) {
    const auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

}  // namespace pv::test::local
