// The loader: element table, tree shape, counters and the nesting guard.
#include "loader.h"

#include <gtest/gtest.h>

#include <string>

#include "cast.h"
#include "script_document.h"

namespace {

struct Loaded {
    LoadedScript script;
    int result = -1;
    explicit Loaded(const std::string& xml) { result = LoadScriptFromText(xml, &script); }
    ~Loaded() {
        if (script.document != nullptr) {
            script.document->ReleaseChildren();
            script.document->Release();
        }
    }
};

TEST(Loader, DocumentWithCastAndSceneKeepsDocumentOrder) {
    Loaded l("<document><cast/><scene id='s'/></document>");
    ASSERT_EQ(l.result, 0);
    ASSERT_EQ(l.script.document->GetChildCount(), 2);
    EXPECT_EQ(l.script.document->GetChild(0)->GetType(), kTypeCast);
    EXPECT_EQ(l.script.document->GetChild(1)->GetType(), kTypeScene);
    EXPECT_EQ(l.script.document->GetChild(1)->m_pParent, l.script.document);
}

TEST(Loader, RefusesHostileNesting) {
    std::string deep = "<document>";
    for (int i = 0; i < 100000; ++i) deep += "<control>";
    Loaded l(deep);
    EXPECT_EQ(l.result, -1);
    EXPECT_EQ(l.script.document, nullptr);
}

}  // namespace
