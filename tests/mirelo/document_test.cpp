// The document root and the ptgrade settings as the loader builds them.
#include <gtest/gtest.h>

#include <string>

#include "lesson_elements.h"
#include "loader.h"
#include "script_document.h"

namespace {

struct Loaded {
    LoadedScript script;
    int result;
    explicit Loaded(const std::string& xml) : result(LoadScriptFromText(xml, &script)) {}
    ~Loaded() {
        if (script.document != nullptr) {
            script.document->ReleaseChildren();
            script.document->Release();
        }
    }
};

TEST(Document, KeepsItsThreeTextsAsWritten) {
    Loaded l("<document version='1.2 b' type='PlacementTest' scripttype='caf\xC3\xA9'/>");
    ASSERT_EQ(l.result, 0);
    const CScriptDocument* d = l.script.document;
    EXPECT_EQ(d->GetType(), kTypeDocument);
    EXPECT_EQ(d->m_strVersion, "1.2 b");
    EXPECT_EQ(d->m_strType, "PlacementTest");
    EXPECT_EQ(d->m_strScriptType, "caf\xC3\xA9");
}

TEST(Document, StartsWithEmptyTextsAndNoScore) {
    Loaded l("<document scripttype='MasteryTest'/>");
    ASSERT_EQ(l.result, 0);
    const CScriptDocument* d = l.script.document;
    EXPECT_EQ(d->m_strVersion, "");
    EXPECT_EQ(d->m_strType, "");  // the script type does not make it a test
    EXPECT_EQ(d->m_strScriptType, "MasteryTest");
    EXPECT_EQ(d->m_pCast, nullptr);
    EXPECT_EQ(d->m_pScene, nullptr);
    EXPECT_EQ(d->m_pPtGrade, nullptr);
    EXPECT_EQ(d->m_nActionTotal, 0);
    EXPECT_EQ(d->m_nCurActionIndex, 0);
    EXPECT_EQ(d->m_nWrongCount, 0);
    EXPECT_EQ(d->m_nRightCount, 0);
    EXPECT_FALSE(d->m_bTestStopped);
}

TEST(Document, CountsTheLessonsActions) {
    Loaded four(
        "<document><scene id='s1'><action id='a'/><action id='b'/></scene>"
        "<scene id='s2'><action id='c'/><act id='x'/><action id='d'/></scene></document>");
    ASSERT_EQ(four.result, 0);
    EXPECT_EQ(four.script.document->m_nActionTotal, 4);
    EXPECT_EQ(four.script.actionCount, 4);
    Loaded none("<document><scene id='s'><act id='x'/></scene></document>");
    ASSERT_EQ(none.result, 0);
    EXPECT_EQ(none.script.document->m_nActionTotal, 0);
}

TEST(PtGrade, ReadsItsThreeNumbersLikeAtoi) {
    Loaded l("<document><ptgrade ans='3' levelcount='5x' grade=' -2'/><ptgrade/></document>");
    ASSERT_EQ(l.result, 0);
    ASSERT_EQ(l.script.document->GetChildCount(), 2);
    const auto* set = static_cast<const CPtGrade*>(l.script.document->GetChild(0));
    EXPECT_EQ(set->GetType(), kTypePtGrade);
    EXPECT_EQ(set->m_nAns, 3);
    EXPECT_EQ(set->m_nLevelCount, 5);
    EXPECT_EQ(set->m_nGrade, -2);
    const auto* absent = static_cast<const CPtGrade*>(l.script.document->GetChild(1));
    EXPECT_EQ(absent->m_nAns, 0);
    EXPECT_EQ(absent->m_nLevelCount, 0);
    EXPECT_EQ(absent->m_nGrade, 0);
}

}  // namespace
