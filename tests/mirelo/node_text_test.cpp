// Node texts: kept in a tree's text store or on their own, read back byte for byte.
#include "node_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Empty, short, zero bytes inside, and past the store's block sizes.
std::vector<std::string> SampleTexts() {
    return {"",
            "a",
            std::string("x\0y", 3),
            "Gr\xC3\xBC\xC3\x9F dich",
            std::string(16 * 1024, 'm'),
            std::string(16 * 1024 + 1, 'l'),
            std::string(70 * 1024, 'h')};
}

TEST(NodeText, StoredAndOwnedTextsReadBackAsGiven) {
    CTreeStore store;
    for (const std::string& sample : SampleTexts()) {
        SCOPED_TRACE(sample.size());
        const CText stored = store.Keep(sample);
        const CText owned(sample);
        for (const CText* text : {&stored, &owned}) {
            EXPECT_EQ(text->View(), sample);
            EXPECT_EQ(text->size(), sample.size());
            EXPECT_EQ(text->empty(), sample.empty());
            EXPECT_EQ(text->c_str()[sample.size()], '\0');
        }
    }
}

TEST(NodeText, ManyStoredTextsStayIntactAcrossBlocks) {
    CTreeStore store;
    std::vector<CText> texts;
    for (int i = 0; i < 40000; ++i) texts.push_back(store.Keep("text " + std::to_string(i)));
    for (int i = 0; i < 40000; ++i) ASSERT_EQ(texts[i], "text " + std::to_string(i)) << i;
}

TEST(NodeText, CopiesAndAssignmentsOwnTheirBytes) {
    std::string copied;
    CText moved;
    {
        CTreeStore store;
        const CText stored = store.Keep("from the store");
        CText copy(stored);
        CText assigned;
        assigned = stored;
        EXPECT_EQ(copy, stored);
        EXPECT_EQ(assigned, "from the store");
        moved = std::move(copy);
        EXPECT_TRUE(copy.empty());
        copied = assigned.str();
        assigned = "replaced";
        EXPECT_EQ(assigned, "replaced");
        assigned = std::string();
        EXPECT_TRUE(assigned.empty());
    }
    // The store is gone; the copies never depended on it.
    EXPECT_EQ(moved, "from the store");
    EXPECT_EQ(copied, "from the store");
}

}  // namespace
