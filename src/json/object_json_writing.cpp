/*
 * Turns a value into JSON text with a PVJsonWriter, logging the writer's error when it yields no
 * text.
 */
#include "json/object_json_writing.h"

#include "json/pv_json_writer.h"
#include "core/log.h"

namespace pv {

std::optional<std::string> JSONRepresentation(const Value& value) {
    PVJsonWriter writer;
    auto text = writer.stringWithObject(value);
    if (!text) log::write(log::Level::Error, "-JSONRepresentation failed. Error is: " + writer.error());
    return text;
}

}  // namespace pv
