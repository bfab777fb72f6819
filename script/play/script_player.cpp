// The script player: loading and clearing, the cast lookups, the play steps with their
// callback, and the "Notify" channel.
#include "script_player.h"

#include <cstring>
#include <utility>

#include "action_random.h"
#include "cast.h"
#include "document_play.h"
#include "lesson_elements.h"
#include "loader.h"
#include "scene.h"
#include "script_document.h"
#include "script_node.h"

// Holds one loaded lesson tree and turns play steps into callback calls. A load first releases the
// old tree, then Install takes over the new root and its counts. Start and PlayNext ask the
// document for its next node and pass it to Deliver, which remembers it as the last node, prepares
// its texts and runs the callback. Commands that neither the player nor the document answers go to
// that last node, so they depend on an earlier step.
ScriptPlayer::~ScriptPlayer() {
    ReleaseDocument();
}

void ScriptPlayer::ReleaseDocument() {
    CScriptDocument* document = m_pDocument;
    // The members let go of the tree before it is released, so none of them points into it while
    // it goes away.
    m_pDocument = nullptr;
    m_pLastNode = nullptr;
    m_nActionCount = 0;
    m_nNodeCount = 0;
    m_bStarted = false;
    // Swapping with an empty vector also frees the storage, which clear() would keep.
    std::vector<CScriptNode*>().swap(m_nodesByNumber);
    if (document != nullptr) {
        document->ReleaseChildren();
        document->Release();
    }
}

int ScriptPlayer::Load(const std::string& path) {
    ReleaseDocument();
    CDrawSeedScope seed(m_bSeeded ? &m_nSeed : nullptr);
    LoadedScript loaded;
    // Install takes `loaded` by reference, so it sees what the loader wrote whatever the order of
    // the arguments.
    return Install(LoadScript(path, &loaded), loaded);
}

int ScriptPlayer::LoadText(const std::string& xml) {
    ReleaseDocument();
    CDrawSeedScope seed(m_bSeeded ? &m_nSeed : nullptr);
    LoadedScript loaded;
    return Install(LoadScriptFromText(xml, &loaded), loaded);
}

LessonReading ScriptPlayer::ReadLesson(std::string source, bool isPath) const {
    CDrawSeedScope seed(m_bSeeded ? &m_nSeed : nullptr);
    return isPath ? ReadLessonFile(source) : ReadLessonText(std::move(source));
}

int ScriptPlayer::Install(int result, const LoadedScript& loaded) {
    // The caller has already released the old lesson, so a failed load leaves the player empty.
    if (result != 0)
        return -1;
    m_pDocument = loaded.document;
    m_nActionCount = loaded.actionCount;
    m_nInputCount = loaded.inputCount;
    m_nFingerprint = loaded.fingerprint;
    m_nNodeCount = loaded.nodeCount;
    return 0;
}

void ScriptPlayer::Clear() {
    ReleaseDocument();
}

std::string ScriptPlayer::GetCastInfo(const std::string& id, const std::string& field) const {
    return ::GetCastInfo(m_pDocument, id, field);
}

void ScriptPlayer::DescribeNode(CScriptNode* node, StepTexts& texts) const {
    // Nodes handed out are always id nodes (scenes, actions, acts, inputs).
    const CIdNode* idNode = static_cast<CIdNode*>(node);
    texts.id.assign(idNode->m_strId.data(), idNode->m_strId.size());
    node->WriteJson(texts.json);
    // Once the cast is resolved the node's own pointer is final, even when null; before that the
    // member is looked up by id.
    const CMedia* member = m_pDocument != nullptr && m_pDocument->m_bCastResolved
                               ? idNode->m_pCastMember
                               : FindCastMember(m_pDocument, texts.id);
    if (member != nullptr) {
        member->Describe(texts.cast);
    } else {
        // The buffers are reused from step to step, so an earlier node's cast text would otherwise
        // remain.
        texts.cast.clear();
    }
}

void ScriptPlayer::Deliver(CScriptNode* node, const StepCallback& callback) {
    m_pLastNode = node;
    // Equal only when this nesting depth is reached for the first time. A step at depth 0 uses
    // m_texts[0]; a PlayNext from inside its callback runs at depth 1 and uses m_texts[1]. Growing
    // the vector moves only the pointers, so the outer step's texts stay in place.
    if (m_nDeliverDepth == m_texts.size())
        m_texts.push_back(std::make_unique<StepTexts>());
    StepTexts& texts = *m_texts[m_nDeliverDepth];
    CIdNode* idNode = static_cast<CIdNode*>(node);
    texts.hostTexts = &idNode->m_pHostTexts;
    texts.key = node->DescriptionKey();
    const CHostTexts* kept = idNode->m_pHostTexts.get();
    texts.kept = kept != nullptr ? kept->Find(texts.key) : -1;
    texts.written = texts.kept < 0;
    if (texts.written) {
        DescribeNode(node, texts);
    } else {
        node->SkipJson();
    }
    if (!callback)
        return;
    // Nothing of the tree is touched after this: the callback may release it.
    struct Level {
        size_t& depth;
        explicit Level(size_t& d) : depth(d) { ++depth; }
        // Runs on an exception too, so a throwing callback does not leave the depth raised.
        ~Level() { --depth; }
    } level(m_nDeliverDepth);
    callback(&texts);
}

// Every step ends in Deliver or a call with no node; nothing of the tree is used after
// the callback, which may clear, reload or play on.
int ScriptPlayer::Start(const StepCallback& callback) {
    CScriptDocument* document = m_pDocument;
    if (document == nullptr)
        return 0;
    m_bStarted = true;
    const int found = FindDocumentParts(*document);
    if (document->m_pScene != nullptr) {
        document->Reset(kResetRestart);
    } else if (found != 0) {
        // Children, but no scene among them.
        return 0;
    }
    CScriptNode* node = nullptr;
    const int result = PlayDocumentNext(*document, &node);
    if (result != 0 || node == nullptr) {
        if (callback)
            callback(nullptr);
        // No node with result 0 becomes 1 here, so the caller can tell it from a delivered step.
        return result != 0 ? result : 1;
    }
    Deliver(node, callback);
    return 0;
}

int ScriptPlayer::PlayNext(const StepCallback& callback) {
    CScriptDocument* document = m_pDocument;
    CScriptNode* node = nullptr;
    const int result = document != nullptr ? PlayDocumentNext(*document, &node) : 0;
    if (result != 0 || node == nullptr) {
        if (callback)
            callback(nullptr);
        // Passed on unchanged, unlike in Start: with no lesson loaded the callback gets null and
        // the answer is 0.
        return result;
    }
    Deliver(node, callback);
    return 0;
}

int ScriptPlayer::PlayNextAction() {
    if (m_pDocument == nullptr)
        return 0;
    if (m_pDocument->m_pScene == nullptr)
        return 1;
    // Moves the scene's cursor without a callback; m_pLastNode stays the node shown before until
    // the next delivered step.
    return m_pDocument->m_pScene->PlayNextAction();
}

int ScriptPlayer::PlayPreAction() {
    if (m_pDocument == nullptr)
        return 0;
    if (m_pDocument->m_pScene == nullptr)
        return 1;
    // With the cursor at 2 and a child that cannot step back inside itself, the cursor goes to 1
    // and both children restart.
    return m_pDocument->m_pScene->PlayPreAction();
}

int ScriptPlayer::ReplayAction() {
    if (m_pDocument == nullptr)
        return 0;
    return ReplayDocumentAction(*m_pDocument);
}

int ScriptPlayer::DispatchNotify(const char* command, const char* argument) {
    CScriptDocument* document = m_pDocument;
    // Names must match exactly, case included; an unknown one falls through to the last node.
    if (std::strcmp(command, "IsMasteryTest") == 0) {
        return document != nullptr && document->m_strType == "MasteryTest" ? 1 : 0;
    }
    if (std::strcmp(command, "IsPlacementTest") == 0) {
        return document != nullptr && document->m_strType == "PlacementTest" ? 1 : 0;
    }
    if (std::strcmp(command, "GetPTGrade") == 0) {
        return document != nullptr ? DocumentPTGrade(*document, argument) : 0;
    }
    if (std::strcmp(command, "GetActionCount") == 0)
        return m_nActionCount;
    if (std::strcmp(command, "GetInputCount") == 0)
        return m_nInputCount;
    if (std::strcmp(command, "ActionWrong") == 0 || std::strcmp(command, "ActionRight") == 0 ||
        std::strcmp(command, "GetRecommendLevel") == 0) {
        return document != nullptr ? document->Command(command, argument) : 0;
    }
    // Answers and display commands go to the node the user interface is showing.
    return m_pLastNode != nullptr ? m_pLastNode->Command(command, argument) : 0;
}
