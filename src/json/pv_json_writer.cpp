/*
 * Turns a dictionary or array into JSON text, trying the compact writer when neither pretty
 * printing nor key sorting is on, else running a configured stream writer into an accumulator; on
 * failure error_ holds the reason and nullopt is returned.
 */
#include "json/pv_json_writer.h"

#include "json/pv_json_compact_writer.h"

namespace pv {

std::optional<std::string> PVJsonWriter::dataWithObject(const Value& value) {
    error_.clear();
    // Compact text of plain values, the common case, is written straight
    // out; anything else, and every failure, goes through the stream writer.
    if (!humanReadable_ && !sortKeys_ && (value.isArray() || value.isDictionary())) {
        std::string text;
        if (json::appendCompactJson(text, value, maxDepth_)) return text;
    }
    PVJsonStreamWriterAccumulator accumulator;
    PVJsonStreamWriter writer;
    writer.setDelegate(&accumulator);
    writer.setSortKeys(sortKeys_);
    writer.setMaxDepth(maxDepth_);
    writer.setHumanReadable(humanReadable_);
    writer.setProxyForJson(proxyForJson_);

    const Value* object = &value;
    std::optional<Value> proxy;
    // A top-level data or date value is replaced by what the proxy returns, when it returns one,
    // so the proxy can turn it into a dictionary or array.
    if ((object->isData() || object->isDate()) && proxyForJson_ && (proxy = proxyForJson_(*object))) object = &*proxy;

    bool ok;
    if (object->isDictionary()) {
        ok = writer.writeObject(object->dictionary());
    } else if (object->isArray()) {
        ok = writer.writeArray(object->array());
    } else {
        error_ = "Not valid type for JSON";
        return std::nullopt;
    }
    if (!ok) {
        error_ = writer.error();
        return std::nullopt;
    }
    return accumulator.takeData();
}

std::optional<std::string> PVJsonWriter::stringWithObject(const Value& value, Error* error) {
    auto text = stringWithObject(value);
    // The Error is filled only on failure and only when a pointer is given.
    if (!text && error) *error = Error::make(kErrorDomain, 0, error_);
    return text;
}

}  // namespace pv
