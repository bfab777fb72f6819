// The lesson format's element table, assembled here where every node family is visible,
// and the loads that use it.
#pragma once

#include <string>
#include <string_view>

#include "lesson_reading.h"
#include "loader.h"

// LoadScript and LoadScriptFromText with the lesson's elements.
int LoadScript(const std::string& path, LoadedScript* out);
int LoadScriptFromText(const std::string& xml, LoadedScript* out);
// ReadLessonText and ReadLessonFile with the lesson's elements.
LessonReading ReadLessonText(std::string text);
LessonReading ReadLessonFile(const std::string& path);

// A new node for a lesson element's name, or null for a name outside the table.
CScriptNode* CreateNode(const char* name);
CScriptNode* CreateNode(std::string_view name);
