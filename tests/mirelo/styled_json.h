// JsonCpp's own writer, configured for the descriptions' form: the reference the engine's
// description writer is checked against.
#pragma once

#include <json/value.h>

#include <string>

// Writes `value` with JsonCpp's stream writer: three-space indentation, UTF-8 unescaped,
// a line break at the end.
std::string WriteStyledJson(const Json::Value& value);
