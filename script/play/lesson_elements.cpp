// The lesson format's element table and the loads that use it.
#include "lesson_elements.h"

#include <iterator>
#include <utility>

#include "act.h"
#include "action.h"
#include "action_random.h"
#include "branch.h"
#include "cast.h"
#include "input.h"
#include "scene.h"
#include "script_document.h"
#include "script_node.h"

namespace {

// Tested in this order; the first equal name wins. tools/bin/check-lesson.js keeps a copy
// (tests/js/checker.test.js proves the two equal).
const ElementRow kElementTable[] = {
    {"document", &NewNode<CScriptDocument>},
    {"cast", &NewNode<CCast>},
    {"txt", &NewNode<CMediaTxt>},
    {"wav", &NewNode<CMediaWav>},
    {"avi", &NewNode<CMediaAvi>},
    {"img", &NewNode<CMediaImg>},
    {"scene", &NewNode<CScene>},
    {"action", &NewNode<CAction>},
    {"actionrandom", &NewNode<CActionRandom>},
    {"act", &NewNode<CAct>},
    {"input", &NewNode<CInput>},
    {"filled", &NewNode<CFilled>},
    {"switch", &NewNode<CSwitch>},
    {"case", &NewNode<CCase>},
    {"default", &NewNode<CDefault>},
    {"rewind", &NewNode<CRewind>},
    {"endinput", &NewNode<CEndInput>},
    {"noinput", &NewNode<CNoInput>},
    {"onmaxcount", &NewNode<COnMaxCount>},
    {"ptgrade", &NewNode<CPtGrade>},
    {"control", &NewNode<CControl>},
};

// The row count comes from the array itself, 21 at present, so a row added above is counted
// without a change here.
const ElementTable kLessonElements{kElementTable, std::size(kElementTable)};

}  // namespace

// The extra table argument selects the three-argument overload, so this is no call to itself; that
// overload's result goes back unchanged.
int LoadScript(const std::string& path, LoadedScript* out) {
    return LoadScript(path, kLessonElements, out);
}

int LoadScriptFromText(const std::string& xml, LoadedScript* out) {
    return LoadScriptFromText(xml, kLessonElements, out);
}

// Taken by value and moved on, so a caller that hands over a temporary or moved string pays for no
// copy of the lesson text here.
LessonReading ReadLessonText(std::string text) {
    return ReadLessonText(std::move(text), kLessonElements);
}

LessonReading ReadLessonFile(const std::string& path) {
    return ReadLessonFile(path, kLessonElements);
}

CScriptNode* CreateNode(std::string_view name) {
    return CreateNode(kLessonElements, name, nullptr);
}

// Null is answered here because a string_view must not be built from a null pointer. The explicit
// conversion picks the overload above; passing `name` as it is would call this function again
// without end.
CScriptNode* CreateNode(const char* name) {
    return name != nullptr ? CreateNode(std::string_view(name)) : nullptr;
}
