// Test helper: a lesson loaded from inline XML into a ScriptPlayer and played step by step,
// each step reduced to the id handed out and its description.
#pragma once

#include <json/reader.h>
#include <json/value.h>

#include <string>

#include "loader.h"
#include "script_document.h"
#include "script_player.h"

struct Step {
    std::string id;  // "null" when no node was handed out
    Json::Value json;
    int result = 0;
};

class LessonDriver {
public:
    explicit LessonDriver(const std::string& xml) { m_nLoad = m_player.LoadText(xml); }

    int LoadResult() const { return m_nLoad; }
    ScriptPlayer& Player() { return m_player; }

    Step Start() { return Take(true); }
    Step Next() { return Take(false); }
    int Notify(const char* command, const char* argument = "") {
        return m_player.DispatchNotify(command, argument);
    }

    // The ids of `count` successive steps, joined by blanks; an action's end marker is
    // written "id/end".
    std::string Steps(int count) {
        std::string ids;
        for (int i = 0; i < count; ++i) {
            if (!ids.empty())
                ids += ' ';
            const Step step = Next();
            ids += step.id;
            if (step.json.isMember("actionend"))
                ids += "/end";
        }
        return ids;
    }

private:
    Step Take(bool start) {
        Step step;
        step.id = "null";
        const StepCallback callback = [&step](const StepTexts* texts) {
            if (texts == nullptr)
                return;
            step.id = texts->id;
            Json::Reader().parse(texts->json, step.json);
        };
        step.result = start ? m_player.Start(callback) : m_player.PlayNext(callback);
        return step;
    }

    ScriptPlayer m_player;
    int m_nLoad = -1;
};
