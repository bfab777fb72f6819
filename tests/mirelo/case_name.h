// Readable GoogleTest names for the rows of a table of cases, in place of their index.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>

// Names a row by its index and the words of its printed form (its PrintTo): letters and
// digits kept, every other run of characters one '_', at most 60 characters. The index
// keeps names unique where rows print alike ("yes" and "yes "). Passed as the last
// argument of INSTANTIATE_TEST_SUITE_P.
struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return Make(info.index, testing::PrintToString(info.param));
    }

    static std::string Make(std::size_t index, const std::string& printed) {
        std::string name = std::to_string(index);
        bool gap = true;
        for (const char c : printed) {
            if (name.size() >= 60)
                break;
            if (std::isalnum(static_cast<unsigned char>(c))) {
                if (gap)
                    name += '_';
                name += c;
                gap = false;
            } else {
                gap = true;
            }
        }
        return name;
    }
};
