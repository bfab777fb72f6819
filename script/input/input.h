// "input": the point where a lesson waits for the learner's answer. This header holds what
// an action asks of its input (the kind of input and whether it is an exercise).
#pragma once

#include <string>

#include "act.h"

class CInput : public CAct {
public:
    int GetType() const override { return kTypeInput; }
    // The "type" attribute, handed to the action's description as "inputtype".
    virtual std::string GetInputType() { return m_strInputType; }
    // "true" or "false" from the "exercise" attribute.
    virtual std::string GetExerciseText() { return m_bExercise ? "true" : "false"; }

    std::string m_strInputType;
    bool m_bExercise = false;
};
