// State texts edited by the state suites: a forged field with the check line made right
// again, so that what the restore refuses is the field and not the check.
#ifndef TESTS_MIRELO_STATE_EDITS_H
#define TESTS_MIRELO_STATE_EDITS_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "play_state.h"

// The state text with its check made right again after an edit.
inline std::string Resealed(std::string state) {
    const size_t end = state.rfind("\nend ");
    if (end != std::string::npos)
        state.resize(end + 1);
    char check[16];
    std::snprintf(check, sizeof check, "end %08x\n", StateCheck(state));
    return state + check;
}

// `state` with the first occurrence of `from` replaced by `to`, resealed.
inline std::string Edited(const std::string& state, const std::string& from,
                          const std::string& to) {
    const size_t at = state.find(from);
    EXPECT_NE(at, std::string::npos) << from << " in\n" << state;
    if (at == std::string::npos)
        return state;
    return Resealed(state.substr(0, at) + to + state.substr(at + from.size()));
}

#endif  // TESTS_MIRELO_STATE_EDITS_H
