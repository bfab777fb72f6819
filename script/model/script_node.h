// The script-node base: the reference-counted node, its type numbers and query protocol,
// the id node, and the marker nodes that carry no data of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "node_text.h"
#include "play_state.h"

class CAttributeReader;
class CMedia;

// The numbers below are the protocol between the nodes (and, through the descriptions and
// "Notify", with the user interface): none of them changes, and no code reads a meaning
// from where a number falls.

// What GetType answers: the node's own type. Query is asked for node types and for the
// query kinds alike, in one number space, so a new node type takes a number after
// kQueryFirstItem.
enum ScriptNodeType : int {
    kTypeScriptNode = 1,
    kTypeIdNode = 2,
    kTypeDocument = 3,
    kTypeCast = 4,
    kTypeMediaTxt = 5,
    kTypeMediaWav = 6,
    kTypeMediaAvi = 7,
    kTypeMediaImg = 8,
    kTypeMedia = 9,
    kTypeScene = 10,
    kTypeAction = 11,
    kTypeActionRandom = 12,
    kTypeAct = 13,
    kTypePtGrade = 14,
    kTypeControl = 15,
    kTypeInput = 16,
    kTypeNoInput = 17,
    kTypeEndInput = 18,
    kTypeFilled = 19,
    kTypeOnMaxCount = 20,
    kTypeRewind = 21,
    kTypeSwitch = 22,
    kTypeCase = 23,
    kTypeDefault = 24,
};

// Questions a parent puts to a child through Query; never a node's own type.
enum QueryKind : int {
    kQueryNext = 25,  // the next node to hand out; answered with a PlayAnswer
    // The scene moves on to the next action: a positive answer lets it pass the child; 0
    // or less, the child refused or moved on inside itself.
    kQueryNextAction = 26,
    // The scene moves back: a positive answer lets it go to the child before; 0 or less,
    // the child stepped back inside itself.
    kQueryPrevAction = 27,
    // The current action plays again: a positive answer has the caller restart the child.
    kQueryReplay = 28,
    kQueryFirstItem = 29,  // the first node the child would hand out
};

// Answers of Query. 0 means a node was handed out (or, for a type, the node is of it) and,
// for kQueryNext, the child is done.
enum PlayAnswer : int {
    kPlayDone = 0,
    kPlayHold = 10,       // a node was handed out; ask the same child next step
    kPlayAgain = 11,      // nothing yet; ask the same child again at once
    kPlayEndAction = 12,  // the enclosing action ends now, without its end marker
    kNotFound = 404,      // nothing answered: not of the type asked, or nothing left
};

// The flag of Reset, passed down the tree unchanged; only an input tells the two apart.
enum ResetFlag : int {
    // The input asks again: its prompt and answer state start over, the answers given so
    // far still count towards its maxcount.
    kResetAskAgain = 0,
    // Everything starts afresh, an input's answer count too: a new start, a child left
    // behind by its parent's cursor, a replay.
    kResetRestart = 1,
};

// Root of the node hierarchy: an intrusive reference count, 1 at construction.
class CRefObject {
public:
    CRefObject() = default;
    CRefObject(const CRefObject&) = delete;
    CRefObject& operator=(const CRefObject&) = delete;
    virtual ~CRefObject() = default;

    int m_nRefCount = 1;
};

class CScriptNode;

// A new node of class T: in `store` when one is given (see CTreeStore), else on its own.
template <typename T>
CScriptNode* NewNode(CTreeStore* store);

// A node of a loaded lesson: parent link, owned children in document order, and the
// operations through which loader, player and nodes talk to each other.
class CScriptNode : public CRefObject {
    // First, so that they fill the room the reference count leaves: a tree has a great
    // many nodes, most of them small.
    uint32_t m_nChildCount : 31;
    uint32_t m_bStored : 1;  // built in a tree's store, which keeps its memory

public:
    CScriptNode() : m_nChildCount(0), m_bStored(0) {}
    // Releases the children still in the list, front to back.
    ~CScriptNode() override;

    // Reads the node's attributes; runs once, before the node is attached.
    virtual void Parse(CAttributeReader& reader);
    virtual int GetType() const;
    // Answers `type` with this node when it is the node's own type (0), else kNotFound.
    // `out` may be null; it is written only on success.
    virtual int Query(int type, CScriptNode** out);
    // The first direct child that answers Query(type) wins; see the .cpp for the codes.
    virtual int FindChild(int type, CScriptNode** out);
    // Puts the node's walk back to its start; `flag` is a ResetFlag. The base passes the
    // flag to every child in order.
    virtual void Reset(int flag);
    // Replaces `out` with the node's JSON description; the base describes nothing.
    virtual void WriteJson(std::string& out);
    // Stands for WriteJson when the description is already known (see DescriptionKey):
    // does what writing it does besides the text.
    virtual void SkipJson();
    // Tells the descriptions WriteJson would write apart: while a node lives, the same key
    // means the same text. The base's text never changes.
    virtual uint64_t DescriptionKey() const;
    // A named command with a text argument; the base knows none and answers 0.
    virtual int Command(const char* name, const char* argument);
    // Passes the counters to every child in order.
    virtual void Enumerate(int* actionCounter, int* inputCounter);

    // Play state (docs/state.md). The slot of a node class that keeps some, else null.
    virtual CStateSlot* StateSlot();
    // True while the node's play state is what loading gave it.
    virtual bool StateIsFresh() const;
    // Appends the node's state fields (" a b c") to its state line.
    virtual void WriteState(std::string& out) const;
    // Checks `fields` against the node and, when `apply`, sets its play state from them (no
    // fields: a fresh load's state). False, changing nothing, when they do not fit.
    virtual bool ReadState(const CStateFields& fields, bool apply);
    // The list of the tree's nodes with play state, kept by its root (the document); null
    // for any other node.
    virtual CStateList* StateList();

    // Drops one reference; destroys the node when none is left.
    void Release();
    int GetChildCount() const { return static_cast<int>(m_nChildCount); }
    // Null for an index outside the list.
    CScriptNode* GetChild(int index) const {
        return index >= 0 && static_cast<uint32_t>(index) < m_nChildCount ? m_ppChildren[index]
                                                                          : nullptr;
    }
    // Releases the children first to last, emptying the list.
    void ReleaseChildren();
    // Attaches `child` (taking over its reference) at the end of the list.
    void AppendChild(CScriptNode* child);

    CScriptNode* m_pParent = nullptr;

private:
    template <typename T>
    friend CScriptNode* NewNode(CTreeStore* store);

    // The children in document order, in a block with room for the next power of two.
    CScriptNode** m_ppChildren = nullptr;
};

// What a host keeps of a node's texts between steps: its own copies of them, for up to
// kKept descriptions (a node may show a couple in turn, as an action its start and end
// markers), each under its key; released with the node. The engine only reads the keys.
class CHostTexts {
public:
    static constexpr int kKept = 2;
    virtual ~CHostTexts() = default;
    // The place of the copies kept for `key`, or -1.
    int Find(uint64_t key) const {
        for (int i = 0; i < m_nKept; ++i) {
            if (m_nKeys[i] == key)
                return i;
        }
        return -1;
    }
    // The place for new copies under `key`: a free one, else each in turn; the key is
    // recorded there.
    int Take(uint64_t key) {
        int at = m_nKept;
        if (at < kKept) {
            ++m_nKept;
        } else {
            at = m_nNext;
            m_nNext = (at + 1) % kKept;
        }
        m_nKeys[at] = key;
        return at;
    }

    uint64_t m_nKeys[kKept] = {};
    int m_nKept = 0;  // places in use, from the first
    int m_nNext = 0;  // the place Take gives next once every place is in use
};

// A node carrying the element's "id" attribute; the kind of node a play step hands out.
class CIdNode : public CScriptNode {
public:
    void Parse(CAttributeReader& reader) override;
    int GetType() const override { return kTypeIdNode; }

    CText m_strId;
    // The cast member of the id, looked up once the lesson is loaded (see
    // CScriptDocument::m_bCastResolved); not owned.
    const CMedia* m_pCastMember = nullptr;
    std::unique_ptr<CHostTexts> m_pHostTexts;
};

// Markers: no fields, no attributes; only their place among the parent's children counts.
class CControl : public CScriptNode {
public:
    int GetType() const override { return kTypeControl; }
};
class CFilled : public CScriptNode {
public:
    int GetType() const override { return kTypeFilled; }
};
class CEndInput : public CScriptNode {
public:
    int GetType() const override { return kTypeEndInput; }
};
class CRewind : public CScriptNode {
public:
    int GetType() const override { return kTypeRewind; }
};

// Puts `node` on its tree's state list unless it is on it already. Cheap when it is: every
// operation that may change play state calls it first.
void ListStateNodeSlow(CScriptNode& node, CStateSlot& slot);
inline void ListStateNode(CScriptNode& node, CStateSlot& slot) {
    if (slot.m_nListed == CStateSlot::kUnlisted)
        ListStateNodeSlow(node, slot);
}
// Takes `node` off the list again when its state is a fresh load's (after a Reset).
void UnlistFreshNodeSlow(CScriptNode& node, CStateSlot& slot);
inline void UnlistFreshNode(CScriptNode& node, CStateSlot& slot) {
    if (slot.m_nListed != CStateSlot::kUnlisted)
        UnlistFreshNodeSlow(node, slot);
}

template <typename T>
CScriptNode* NewNode(CTreeStore* store) {
    if (store == nullptr)
        return new T();
    T* node = new (store->Allocate(sizeof(T), alignof(T))) T();
    node->m_bStored = 1;
    return node;
}
