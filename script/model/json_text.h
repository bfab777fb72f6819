// The one text form of every node and cast description.
#pragma once

#include <json/value.h>

#include <string>

// Writes `value` the way descriptions are handed to the user interface: members ascending
// by key, one per line, indented by three spaces, " : " between key and value, a line
// break at the end, UTF-8 passed through unescaped (only '"', '\' and control characters
// are escaped).
std::string WriteStyledJson(const Json::Value& value);
