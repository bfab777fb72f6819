// The root "document" node, with the lesson's test mode, the player's pointers into the
// tree and a placement test's running score; and the "ptgrade" settings node.
#pragma once

#include <string>
#include <vector>

#include "play_state.h"
#include "script_node.h"

class CScene;

// "ptgrade": the placement test's level settings.
class CPtGrade : public CScriptNode {
public:
    void Parse(CAttributeReader& reader) override;
    int GetType() const override { return kTypePtGrade; }

    int m_nAns = 0;         // right answers needed to pass a level
    int m_nLevelCount = 0;  // actions per level
    int m_nGrade = 0;       // reported to the user interface only
};

// "document": the root. Holds the cast, scenes and ptgrade as children.
class CScriptDocument : public CScriptNode {
public:
    // The children go before the texts they may point into.
    ~CScriptDocument() override { ReleaseChildren(); }
    void Parse(CAttributeReader& reader) override;
    int GetType() const override { return kTypeDocument; }
    // The scoring commands "ActionWrong", "ActionRight", "GetRecommendLevel".
    int Command(const char* name, const char* argument) override;
    // Numbers the tree, then keeps the action total.
    void Enumerate(int* actionCounter, int* inputCounter) override;

    // True when the ptgrade can drive levels (a ptgrade with a positive level count); a
    // level count of 0 or less counts as no ptgrade for the level arithmetic.
    bool HasLevels() const;
    // True when the wrong answers of the current level exceed what the ptgrade allows.
    bool LevelLost() const;

    std::string m_strVersion;
    std::string m_strType;  // "MasteryTest", "PlacementTest" or an ordinary lesson
    std::string m_strScriptType;
    // Found among the children when play starts (FindDocumentParts, script/play).
    CScriptNode* m_pCast = nullptr;  // not owned
    CScene* m_pScene = nullptr;      // not owned
    CPtGrade* m_pPtGrade = nullptr;  // not owned; non-null keeps placement score
    int m_nActionTotal = 0;
    int m_nCurActionIndex = 0;
    int m_nWrongCount = 0;
    int m_nRightCount = 0;
    bool m_bTestStopped = false;
    // Every id node's m_pCastMember is set (the loader does it once the tree is built).
    bool m_bCastResolved = false;
    // The nodes whose play state may differ from a fresh load's, and the random groups.
    CStateList m_stateNodes;
    std::vector<CScriptNode*> m_randomGroups;
    CStateList* StateList() override { return &m_stateNodes; }
    // The nodes the loader built below the root, and their texts.
    CTreeStore m_store;
};
