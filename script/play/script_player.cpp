// Loading, clearing and the cast lookups of the script player; the play steps and the
// "Notify" channel.
#include "script_player.h"

#include "cast.h"
#include "loader.h"
#include "script_document.h"
#include "script_node.h"

ScriptPlayer::~ScriptPlayer() { ReleaseDocument(); }

void ScriptPlayer::ReleaseDocument() {
    CScriptDocument* document = m_pDocument;
    m_pDocument = nullptr;
    m_pLastNode = nullptr;
    m_nActionCount = 0;
    if (document != nullptr) {
        document->ReleaseChildren();
        document->Release();
    }
}

int ScriptPlayer::Load(const std::string& path) {
    ReleaseDocument();
    LoadedScript loaded;
    if (LoadScript(path, &loaded) != 0) return -1;
    m_pDocument = loaded.document;
    m_nActionCount = loaded.actionCount;
    m_nInputCount = loaded.inputCount;
    return 0;
}

void ScriptPlayer::Clear() { ReleaseDocument(); }

std::string ScriptPlayer::GetCastInfo(const std::string& id, const std::string& field) const {
    return ::GetCastInfo(m_pDocument, id, field);
}

StepTexts ScriptPlayer::DescribeNode(CScriptNode* node) const {
    StepTexts texts;
    // Nodes handed out are always id nodes (scenes, actions, acts, inputs).
    texts.id = static_cast<CIdNode*>(node)->m_strId;
    node->WriteJson(texts.json);
    texts.cast = ::GetCastInfo(m_pDocument, texts.id, std::string());
    return texts;
}

void ScriptPlayer::Deliver(CScriptNode* node, const StepCallback& callback) {
    m_pLastNode = node;
    const StepTexts texts = DescribeNode(node);
    // Nothing of the tree is touched after this: the callback may release it.
    if (callback) callback(&texts);
}

int ScriptPlayer::Start(const StepCallback&) { return 0; }

int ScriptPlayer::PlayNext(const StepCallback& callback) {
    if (callback) callback(nullptr);
    return m_pDocument == nullptr ? 0 : 1;
}

int ScriptPlayer::PlayNextAction() { return 0; }
int ScriptPlayer::PlayPreAction() { return 0; }
int ScriptPlayer::ReplayAction() { return 0; }

int ScriptPlayer::DispatchNotify(const char*, const char*) { return 0; }
