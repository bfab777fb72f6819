// What a node contributes to a saved play state (docs/state.md): its number in load order
// and its place in the document's list of nodes whose play state is not a fresh load's,
// the fields read from a state line, and the hashes the state text uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CScriptNode;

// Kept by each node class that has play state.
struct CStateSlot {
    static constexpr uint32_t kUnlisted = UINT32_MAX;
    uint32_t m_nNumber = 0;          // the node's number: root 0, then load order
    uint32_t m_nListed = kUnlisted;  // place in the document's state list
};

// The most fields a node's state line holds besides a random group's draw: an input's
// cursor, answered flag, branch and answers, then its act's feedback count and flag.
constexpr size_t kMaxStateFields = 6;
// The longest text of one field, with its space: " -2147483648".
constexpr size_t kMaxStateFieldText = 12;

// The fields of one node's state line, and the lesson's nodes by number (load order). No
// fields: the state a fresh load gives.
class CStateFields {
public:
    CStateFields() = default;
    CStateFields(const int32_t* values, size_t count, const std::vector<CScriptNode*>* nodes)
        : m_pValues(values), m_nCount(count), m_pNodes(nodes) {}

    bool Empty() const { return m_nCount == 0; }
    size_t Count() const { return m_nCount; }
    int64_t operator[](size_t i) const { return m_pValues[i]; }
    // Field i as an int when it lies within [low, high]; false otherwise.
    bool Get(size_t i, int64_t low, int64_t high, int* out) const;
    // The lesson's node of the given number, or null.
    CScriptNode* Node(int64_t number) const;

private:
    const int32_t* m_pValues = nullptr;
    size_t m_nCount = 0;
    const std::vector<CScriptNode*>* m_pNodes = nullptr;
};

// The nodes of a tree whose play state may differ from a fresh load's, in no order, each
// with its slot, which records its place here. The document keeps one.
class CStateList {
public:
    bool Empty() const { return m_entries.empty(); }
    size_t Size() const { return m_entries.size(); }
    CScriptNode* Node(size_t i) const { return m_entries[i].first; }
    CScriptNode* Last() const { return m_entries.back().first; }
    // Adds a node that is not on the list.
    void Add(CScriptNode& node, CStateSlot& slot);
    // Takes the node of `slot` off the list (the last entry moves to its place); nothing
    // for a node that is not on it.
    void Remove(CStateSlot& slot);

private:
    std::vector<std::pair<CScriptNode*, CStateSlot*>> m_entries;
};

// Appends " value" to a state line.
void AppendStateField(std::string& out, int64_t value);

// The lesson fingerprint: FNV-1a in 64 bits over the little-endian 8-byte groups, then the
// bytes left over, then the length.
uint64_t LessonFingerprint(std::string_view bytes);
// FNV-1a in 32 bits over the bytes: the check on a state's last line.
uint32_t StateCheck(std::string_view bytes);
