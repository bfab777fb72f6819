// The engine's module-wide state and the operations behind the JS functions: loading,
// the play steps, "Notify" and the cast lookups. Free of the host: the add-on frame turns
// each step into a call of the script's callback.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CHostTexts;
class CScriptNode;
class CScriptDocument;
struct LoadedScript;
struct LessonReading;

// What the callback receives for one node. Built before the callback runs, so the
// callback may clear or reload the lesson without leaving anything pointing into it.
struct StepTexts {
    std::string id;
    std::string json;
    std::string cast;
    // For a host that keeps its own copies of a node's texts: the node's place for them
    // and the key of the description the node shows now. When `written` is false, the
    // copies kept there under this key (at place `kept`) are the texts, and id, json and
    // cast were not written. The place belongs to the tree: the host is done with it
    // before it calls into the script.
    std::unique_ptr<CHostTexts>* hostTexts = nullptr;
    uint64_t key = 0;
    bool written = true;
    int kept = -1;
};

// Called once per "Start"/"PlayNext" step: with the node's texts, or null for no node.
using StepCallback = std::function<void(const StepTexts* texts)>;

class ScriptPlayer {
public:
    ScriptPlayer() = default;
    ScriptPlayer(const ScriptPlayer&) = delete;
    ScriptPlayer& operator=(const ScriptPlayer&) = delete;
    ~ScriptPlayer();

    // Releases any loaded lesson, then loads `path` (UTF-8): 0 or -1.
    int Load(const std::string& path);
    // The same with the lesson's XML text (tests and fuzzers).
    int LoadText(const std::string& xml);
    // Releases the loaded lesson.
    void Clear();

    int Start(const StepCallback& callback);
    int PlayNext(const StepCallback& callback);
    int PlayNextAction();
    int PlayPreAction();
    int ReplayAction();

    // The "Notify" channel.
    int DispatchNotify(const char* command, const char* argument);
    // "GetCast": the member description or one of its fields.
    std::string GetCastInfo(const std::string& id, const std::string& field) const;

    // The play state of the loaded lesson as text (docs/state.md); "" with none loaded.
    // Changes nothing of the play. The text lives until the next call.
    const std::string& SaveState();
    // Puts play back where a SaveState text of the same lesson says: 0, or -1 with nothing
    // changed (no lesson loaded, not a state, another lesson's, one that does not fit).
    int RestoreState(std::string_view state);
    // The longest text SaveState can give for the loaded lesson (0 with none loaded):
    // RestoreState refuses a longer one before reading it.
    size_t MaxStateSize() const;
    // The draws of every later load seed the generator with `seed`; a negative seed goes
    // back to the clock. Seeds above 4294967295 are the caller's to refuse.
    void SetRandomSeed(int64_t seed);

    // What a load of the lesson text (or, with `isPath`, of the file) would build, element
    // by element, drawn as this player's loads draw; the loaded lesson is not touched.
    LessonReading ReadLesson(std::string source, bool isPath) const;

    // Writes the texts handed to the callback for `node` into `texts`.
    void DescribeNode(CScriptNode* node, StepTexts& texts) const;

    // The loaded lesson's root, or null; and its action and input counts (what
    // "GetActionCount" and "GetInputCount" answer).
    CScriptDocument* Document() const { return m_pDocument; }
    int ActionCount() const { return m_nActionCount; }
    int InputCount() const { return m_nInputCount; }

private:
    void ReleaseDocument();
    // RestoreState without its guard against exhausted memory.
    int Restore(std::string_view state);
    // Takes over a loaded tree: 0, or -1 (and nothing loaded) for `result` -1.
    int Install(int result, const LoadedScript& loaded);
    // Makes `node` the last node and hands its texts to the callback.
    void Deliver(CScriptNode* node, const StepCallback& callback);

    // The texts of each nesting level of Deliver, kept from step to step so that their
    // buffers are reused; a callback that plays on re-entrantly gets a level of its own,
    // so the texts it was given stay as they were.
    std::vector<std::unique_ptr<StepTexts>> m_texts;
    size_t m_nDeliverDepth = 0;

    CScriptDocument* m_pDocument = nullptr;  // owns the tree's root reference
    CScriptNode* m_pLastNode = nullptr;      // not owned
    int m_nActionCount = 0;
    int m_nInputCount = 0;
    bool m_bStarted = false;      // "Start" has run on the loaded lesson
    uint64_t m_nFingerprint = 0;  // of the loaded lesson's bytes
    uint32_t m_nNodeCount = 0;    // of the loaded tree: the state's node numbers lie below it
    bool m_bSeeded = false;       // SetRandomSeed: later loads draw from m_nSeed
    unsigned m_nSeed = 0;
    // SaveState's lines in the making, kept so that saving after every step reuses them.
    std::vector<std::pair<uint32_t, CScriptNode*>> m_stateScratch;
    std::string m_stateText;
    // The loaded tree's nodes by number (load order), made by the first RestoreState.
    std::vector<CScriptNode*> m_nodesByNumber;
};
