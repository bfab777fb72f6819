// The node base: the query protocol, child access, release order and the base walks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_node.h"

namespace {

// A node of a chosen type that records its destruction and the walks that reach it.
class CProbe : public CScriptNode {
public:
    // `log` is borrowed and written to as late as the destructor, so it must outlive the node.
    CProbe(int type, std::string name, std::vector<std::string>* log)
        : m_nType(type), m_strName(std::move(name)), m_pLog(log) {}
    // This body runs before the base destructor, so the node's own entry precedes those of any
    // nodes destroyed from there.
    ~CProbe() override { m_pLog->push_back("~" + m_strName); }
    int GetType() const override { return m_nType; }
    // Logs first and then hands on to the base walk, which puts a parent's entry ahead of its
    // children's.
    void Reset(int flag) override {
        m_pLog->push_back("reset " + m_strName + " " + std::to_string(flag));
        CScriptNode::Reset(flag);
    }
    // Each node adds one action but two inputs, so mixed-up counters would show in the totals.
    void Enumerate(int* actions, int* inputs) override {
        m_pLog->push_back("enum " + m_strName);
        ++*actions;
        *inputs += 2;
        CScriptNode::Enumerate(actions, inputs);
    }

    int m_nType;
    std::string m_strName;
    std::vector<std::string>* m_pLog;
};

class Tree : public ::testing::Test {
protected:
    // Sets the parent link by hand before appending. The tree releases the node later, so the
    // returned pointer is only for looking and must not be released by the test.
    CProbe* Add(CScriptNode* parent, int type, const std::string& name) {
        CProbe* node = new CProbe(type, name, &log);
        node->m_pParent = parent;
        parent->AppendChild(node);
        return node;
    }
    // Runs before the fixture's members are destroyed, so `log` still exists when the probes write
    // their last entries. A test that has released the root itself sets it to null to skip this.
    void TearDown() override {
        if (root != nullptr) {
            root->ReleaseChildren();
            root->Release();
        }
    }

    std::vector<std::string> log;
    CProbe* root = new CProbe(kTypeDocument, "root", &log);
};

TEST_F(Tree, QueryAnswersOnlyTheNodesOwnType) {
    CScriptNode* out = nullptr;
    EXPECT_EQ(root->Query(kTypeDocument, &out), 0);
    EXPECT_EQ(out, root);
    // A null out pointer is accepted when the type matches; FindChild below answers kNotFound in
    // that case.
    EXPECT_EQ(root->Query(kTypeDocument, nullptr), 0);

    // A marker address that is only compared, never dereferenced: writing either null or a node to
    // `out` would change it.
    CScriptNode* const before = reinterpret_cast<CScriptNode*>(0x1);
    // The list includes 1, the type of a plain CScriptNode: a derived node does not answer for its
    // base.
    for (int type : std::vector<int>{1, 2, 4, 10, 24, kQueryNext, kQueryNextAction,
                                     kQueryPrevAction, kQueryReplay, kQueryFirstItem, 0, -1, 404}) {
        out = before;
        EXPECT_EQ(root->Query(type, &out), kNotFound) << type;
        EXPECT_EQ(out, before) << type;
    }
    CScriptNode base;
    EXPECT_EQ(base.GetType(), 1);
    EXPECT_EQ(base.Query(1, &out), 0);
    EXPECT_EQ(out, &base);
}

TEST_F(Tree, FindChildTakesTheFirstDirectChildThatAnswers) {
    CProbe* cast = Add(root, kTypeCast, "cast");
    CProbe* scene1 = Add(root, kTypeScene, "scene1");
    CProbe* scene2 = Add(root, kTypeScene, "scene2");
    // Sits one level too deep for a search that starts at the root.
    Add(scene1, kTypePtGrade, "grandchild");

    CScriptNode* p = nullptr;
    EXPECT_EQ(root->FindChild(kTypeCast, &p), 0);
    EXPECT_EQ(p, cast);
    EXPECT_EQ(root->FindChild(kTypeScene, &p), 0);
    EXPECT_EQ(p, scene1);
    (void)scene2;

    // Not found: the last child's answer, and out untouched; grandchildren are not asked.
    p = cast;
    EXPECT_EQ(root->FindChild(kTypePtGrade, &p), kNotFound);
    EXPECT_EQ(p, cast);
    // No place to put the answer: 404 even though a child answers.
    EXPECT_EQ(root->FindChild(kTypeCast, nullptr), kNotFound);
}

// A result of 0 alone does not prove a find: with no children to ask, `p` keeps its old value,
// here the root.
TEST_F(Tree, FindChildWithoutChildrenAnswersZeroAndWritesNothing) {
    CScriptNode* p = root;
    EXPECT_EQ(root->FindChild(kTypeCast, &p), 0);
    EXPECT_EQ(p, root);
    // Null entries are skipped like absent ones.
    root->AppendChild(nullptr);
    EXPECT_EQ(root->FindChild(kTypeCast, &p), 0);
    EXPECT_EQ(p, root);
    CProbe* cast = Add(root, kTypeCast, "cast");
    // The null entry is still at index 0, so the search has to pass over it to reach the cast.
    EXPECT_EQ(root->FindChild(kTypeCast, &p), 0);
    EXPECT_EQ(p, cast);
}

TEST_F(Tree, GetChildIsNullOutsideTheList) {
    CProbe* a = Add(root, kTypeAct, "a");
    CProbe* b = Add(root, kTypeAct, "b");
    EXPECT_EQ(root->GetChildCount(), 2);
    EXPECT_EQ(root->GetChild(0), a);
    EXPECT_EQ(root->GetChild(1), b);
    // With two children, -1 and 2 lie just outside the list. The lowest int is written as a
    // subtraction because 2147483648 does not fit in an int.
    for (int index : {-1, 2, 1000, -2147483647 - 1, 2147483647}) {
        EXPECT_EQ(root->GetChild(index), nullptr) << index;
    }
}

TEST_F(Tree, ReleasingTheRootDestroysEveryNodeOnceTopDown) {
    CProbe* a = Add(root, kTypeScene, "a");
    Add(a, kTypeAct, "a1");
    Add(a, kTypeAct, "a2");
    root->AppendChild(nullptr);
    CProbe* b = Add(root, kTypeScene, "b");
    Add(b, kTypeAct, "b1");

    root->ReleaseChildren();
    EXPECT_EQ(root->GetChildCount(), 0);
    // Top-down, first child first: a node goes before the children it releases.
    EXPECT_EQ(log, (std::vector<std::string>{"~a", "~a1", "~a2", "~b", "~b1"}));
    root->Release();
    // Keeps TearDown from using the destroyed root.
    root = nullptr;
    EXPECT_EQ(log.back(), "~root");
    // Five descendants and the root make six entries, so no node was destroyed twice.
    EXPECT_EQ(log.size(), 6u);
}

// This node never joins the tree, so the test alone handles its count: from 2, the first Release
// leaves 1 and the second destroys it.
TEST_F(Tree, ReleaseDestroysOnlyAtTheLastReference) {
    CProbe* node = new CProbe(kTypeAct, "n", &log);
    node->m_nRefCount = 2;
    node->Release();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(node->m_nRefCount, 1);
    node->Release();
    EXPECT_EQ(log, std::vector<std::string>{"~n"});
}

TEST_F(Tree, ResetAndEnumerateReachChildrenInDocumentOrder) {
    CProbe* a = Add(root, kTypeScene, "a");
    Add(a, kTypeAct, "a1");
    // A null entry between the two scenes: both walks must step over it and still reach b.
    root->AppendChild(nullptr);
    Add(root, kTypeScene, "b");

    root->Reset(7);
    EXPECT_EQ(log,
              (std::vector<std::string>{"reset root 7", "reset a 7", "reset a1 7", "reset b 7"}));
    // Drops the reset entries so that the next comparison sees the enumeration alone.
    log.clear();
    int actions = 0;
    int inputs = 0;
    root->Enumerate(&actions, &inputs);
    EXPECT_EQ(log, (std::vector<std::string>{"enum root", "enum a", "enum a1", "enum b"}));
    // Four probes are reached, root included: 4 x 1 actions and 4 x 2 inputs.
    EXPECT_EQ(actions, 4);
    EXPECT_EQ(inputs, 8);
}

TEST_F(Tree, BaseCommandAndDescriptionDoNothing) {
    CScriptNode base;
    for (const char* name : {"", "ActionWrong", "actionwrong", "SetInput", "x"}) {
        EXPECT_EQ(base.Command(name, "arg"), 0) << name;
    }
    // Starts non-empty to show that the base replaces the text with an empty string rather than
    // appending nothing to it.
    std::string json = "stale";
    base.WriteJson(json);
    EXPECT_EQ(json, "");
}

TEST(IdNode, IdComesFromTheIdAttributeOnly) {
    CIdNode node;
    EXPECT_EQ(node.GetType(), kTypeIdNode);
    // A node that has been given no attributes has an empty id.
    EXPECT_EQ(node.m_strId, "");
}

TEST(Markers, EachHasItsOwnTypeAndNothingElse) {
    const std::vector<std::pair<CScriptNode*, int>> markers = {
        {new CControl, kTypeControl},
        {new CFilled, kTypeFilled},
        {new CEndInput, kTypeEndInput},
        {new CRewind, kTypeRewind},
    };
    for (const auto& [node, type] : markers) {
        EXPECT_EQ(node->GetType(), type);
        CScriptNode* out = nullptr;
        EXPECT_EQ(node->Query(type, &out), 0);
        EXPECT_EQ(node->Query(kQueryNext, &out), kNotFound);
        EXPECT_EQ(node->Command("SetInput", "x"), 0);
        // Must stay the last use of the node in the loop: the list holds plain pointers and frees
        // nothing itself.
        node->Release();
    }
}

}  // namespace
