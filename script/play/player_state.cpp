// The player's saved play state (docs/state.md): writing it, and restoring it only after
// every line has been read and checked against the loaded lesson.
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "action_random.h"
#include "document_play.h"
#include "play_state.h"
#include "scene.h"
#include "script_document.h"
#include "script_node.h"
#include "script_player.h"

namespace {

constexpr int kStateVersion = 1;
constexpr char kStateTag[] = "mirelo-state";

// The header of a state text, as read; its node lines are walked where they lie.
struct ParsedState {
    int64_t version = 0;
    uint64_t fingerprint = 0;
    int64_t started = 0;
    int64_t last = -1;
    int64_t document[4] = {};
    std::string_view nodeLines;  // every "node" line, each with its line end
};

// Reads one line's numbers, separated by single spaces, as SaveState writes them: "0" or
// an optional minus and digits without a leading zero, within an int (every field is one).
// False for anything else.
bool ReadNumbers(std::string_view text, std::vector<int32_t>& out) {
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] != ' ')
            return false;
        ++at;
        const bool negative = at < text.size() && text[at] == '-';
        if (negative)
            ++at;
        const size_t digits = at;
        int64_t value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (at - digits >= 10)
                return false;  // more than any field can hold
            value = value * 10 + (text[at] - '0');
            ++at;
        }
        const size_t length = at - digits;
        if (length == 0 || (text[digits] == '0' && (length > 1 || negative)))
            return false;
        if (negative)
            value = -value;
        if (value < INT32_MIN || value > INT32_MAX)
            return false;
        out.push_back(static_cast<int32_t>(value));
    }
    return true;
}

// The rest of `line` after `tag` when the line begins with it.
bool After(std::string_view line, std::string_view tag, std::string_view* rest) {
    if (line.substr(0, tag.size()) != tag)
        return false;
    *rest = line.substr(tag.size());
    return true;
}

bool ReadHex(std::string_view text, size_t digits, uint64_t* out) {
    if (text.size() != digits)
        return false;
    uint64_t value = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return false;
        }
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    *out = value;
    return true;
}

// Exactly one number after `tag`.
bool ReadOne(std::string_view line, std::string_view tag, int64_t* out) {
    std::string_view rest;
    std::vector<int32_t> numbers;
    if (!After(line, tag, &rest) || !ReadNumbers(rest, numbers) || numbers.size() != 1)
        return false;
    *out = numbers[0];
    return true;
}

// The line of `text` at `*at` without its line end; `*at` moves past it. The text ends in
// a line end.
std::string_view NextLine(std::string_view text, size_t* at) {
    const size_t end = text.find('\n', *at);
    const std::string_view line = text.substr(*at, end - *at);
    *at = end + 1;
    return line;
}

// Checks the text's bytes, its check line and its header; the node lines are left where
// they are, to be read one at a time.
bool ParseState(std::string_view text, ParsedState* out) {
    for (const char c : text) {
        if ((c < 0x20 || c > 0x7e) && c != '\n')
            return false;
    }
    if (text.empty() || text.back() != '\n')
        return false;
    // The check covers every byte before the last line.
    const size_t endAt = text.rfind('\n', text.size() - 2) == std::string_view::npos
                             ? 0
                             : text.rfind('\n', text.size() - 2) + 1;
    std::string_view check;
    uint64_t expected = 0;
    if (!After(text.substr(endAt, text.size() - endAt - 1), "end ", &check) ||
        !ReadHex(check, 8, &expected) || StateCheck(text.substr(0, endAt)) != expected) {
        return false;
    }
    const std::string_view body = text.substr(0, endAt);
    std::string_view header[5];
    size_t at = 0;
    for (std::string_view& line : header) {
        if (at >= body.size())
            return false;
        line = NextLine(body, &at);
    }
    std::string_view rest;
    std::vector<int32_t> numbers;
    if (!After(header[0], kStateTag, &rest) || !ReadNumbers(rest, numbers) || numbers.size() != 1 ||
        numbers[0] < 1) {
        return false;
    }
    out->version = numbers[0];
    if (out->version != kStateVersion)
        return false;  // a later format is refused, never guessed at
    if (!After(header[1], "fingerprint ", &rest) || !ReadHex(rest, 16, &out->fingerprint))
        return false;
    if (!ReadOne(header[2], "started", &out->started) || !ReadOne(header[3], "last", &out->last))
        return false;
    numbers.clear();
    if (!After(header[4], "document", &rest) || !ReadNumbers(rest, numbers) || numbers.size() != 4)
        return false;
    std::copy(numbers.begin(), numbers.end(), out->document);
    out->nodeLines = body.substr(at);
    return true;
}

// Reads the node line at `*at` of `lines` into its number, type and fields (`fields`
// is reused from line to line); false for a line that is not one. Lines come in
// ascending order of their numbers, each node once: `*previous` is the last one read.
bool ReadNodeLine(std::string_view lines, size_t* at, int64_t* previous, int32_t* number,
                  int32_t* type, std::vector<int32_t>& fields) {
    std::string_view rest;
    fields.clear();
    if (!After(NextLine(lines, at), "node", &rest))
        return false;
    // Exactly as many as the line has: the fields take at most twice the line's bytes.
    fields.reserve(static_cast<size_t>(std::count(rest.begin(), rest.end(), ' ')));
    if (!ReadNumbers(rest, fields) || fields.size() < 2)
        return false;
    *number = fields[0];
    *type = fields[1];
    if (*number < 0 || *number <= *previous)
        return false;
    *previous = *number;
    fields.erase(fields.begin(), fields.begin() + 2);
    return true;
}

// Every node of the tree in load order, so that the node of a number is found at once.
void ListNodes(CScriptNode* node, std::vector<CScriptNode*>& out) {
    out.push_back(node);
    const int n = node->GetChildCount();
    for (int i = 0; i < n; ++i) {
        if (CScriptNode* child = node->GetChild(i))
            ListNodes(child, out);
    }
}

// Nodes a play step can hand out, and so be the last node.
bool CanBeLastNode(const CScriptNode* node) {
    const int type = node->GetType();
    return type == kTypeScene || type == kTypeAction || type == kTypeAct || type == kTypeInput;
}

// `digits` lower-case hex digits of `value`.
void AppendHex(std::string& out, uint64_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += "0123456789abcdef"[(value >> shift) & 0xf];
    }
}

void AppendLine(std::string& out, const char* tag, int64_t value) {
    out += tag;
    AppendStateField(out, value);
    out += '\n';
}

}  // namespace

const std::string& ScriptPlayer::SaveState() {
    // Built in the same buffer every time: saving after every step allocates nothing.
    std::string& out = m_stateText;
    out.clear();
    CScriptDocument* document = m_pDocument;
    if (document == nullptr)
        return out;
    out += kStateTag;
    AppendStateField(out, kStateVersion);
    out += "\nfingerprint ";
    AppendHex(out, m_nFingerprint, 16);
    out += '\n';
    AppendLine(out, "started", m_bStarted ? 1 : 0);
    const CStateSlot* lastSlot = m_pLastNode != nullptr ? m_pLastNode->StateSlot() : nullptr;
    AppendLine(out, "last", lastSlot != nullptr ? int64_t{lastSlot->m_nNumber} : -1);
    out += "document";
    AppendStateField(out, document->m_nCurActionIndex);
    AppendStateField(out, document->m_nWrongCount);
    AppendStateField(out, document->m_nRightCount);
    AppendStateField(out, document->m_bTestStopped ? 1 : 0);
    out += '\n';

    // The listed nodes whose state is a fresh load's again leave the list here.
    CStateList& listed = document->m_stateNodes;
    m_stateScratch.clear();
    for (size_t i = 0; i < listed.Size();) {
        CScriptNode* node = listed.Node(i);
        if (node->StateIsFresh()) {
            listed.Remove(*node->StateSlot());
            continue;  // the entry moved here from the end is looked at next
        }
        m_stateScratch.emplace_back(node->StateSlot()->m_nNumber, node);
        ++i;
    }
    std::sort(m_stateScratch.begin(), m_stateScratch.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : m_stateScratch) {
        out += "node";
        AppendStateField(out, entry.first);
        AppendStateField(out, entry.second->GetType());
        entry.second->WriteState(out);
        out += '\n';
    }
    const uint32_t check = StateCheck(out);
    out += "end ";
    AppendHex(out, check, 8);
    out += '\n';
    return out;
}

int ScriptPlayer::RestoreState(std::string_view text) {
    // Memory exhausted while the text is read and checked: refused, nothing changed.
    try {
        return Restore(text);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

size_t ScriptPlayer::MaxStateSize() const {
    if (m_pDocument == nullptr)
        return 0;
    // The header lines at their longest ("last" and the four document numbers), the check
    // line, then one line for each node of the tree and every group's longest draw.
    constexpr size_t kHeader =
        15 + 29 + 10 + 4 + kMaxStateFieldText + 1 + 8 + 4 * kMaxStateFieldText + 1 + 13;
    constexpr size_t kNodeLine = 4 + (2 + kMaxStateFields) * kMaxStateFieldText + 1;
    const size_t groups = m_pDocument->m_randomGroups.size();
    return kHeader + size_t{m_nNodeCount} * kNodeLine +
           groups * (3 + MaxSelectionEntries()) * kMaxStateFieldText;
}

int ScriptPlayer::Restore(std::string_view text) {
    CScriptDocument* document = m_pDocument;
    // Longer than any state of this lesson: refused before a byte of it is looked at.
    if (document == nullptr || text.size() > MaxStateSize())
        return -1;
    ParsedState state;
    if (!ParseState(text, &state) || state.fingerprint != m_nFingerprint)
        return -1;

    // The table of nodes by number is made at the first restore of a lesson, not at load,
    // so that a lesson that is never restored does not pay for it.
    if (m_nodesByNumber.empty())
        ListNodes(document, m_nodesByNumber);
    const CStateFields none(nullptr, 0, &m_nodesByNumber);

    // Checked, all of it, before anything changes.
    if (state.started != 0 && state.started != 1)
        return -1;
    CScriptNode* last = nullptr;
    if (state.last != -1) {
        last = none.Node(state.last);
        if (last == nullptr || !CanBeLastNode(last) || state.started == 0)
            return -1;
    }
    const int64_t* score = state.document;
    const bool drawn = !document->m_randomGroups.empty();
    if (score[0] < 0 || score[0] > INT_MAX ||
        (!drawn && score[0] != 0 && score[0] >= document->m_nActionTotal) || score[1] < 0 ||
        score[1] > INT_MAX || score[2] < 0 || score[2] > INT_MAX ||
        (score[3] != 0 && score[3] != 1)) {
        return -1;
    }
    // The node lines are read twice where they lie, to check and then to apply, so that
    // the restore holds one line's fields at a time.
    const std::string_view nodeLines = state.nodeLines;
    std::vector<int32_t> fields;
    int32_t number = 0;
    int32_t type = 0;
    int64_t previous = -1;
    for (size_t at = 0; at < nodeLines.size();) {
        if (!ReadNodeLine(nodeLines, &at, &previous, &number, &type, fields))
            return -1;
        CScriptNode* node = none.Node(number);
        if (node == nullptr || node->GetType() != type || node->StateSlot() == nullptr)
            return -1;
        const CStateFields line(fields.data(), fields.size(), &m_nodesByNumber);
        if (line.Empty() || !node->ReadState(line, false))
            return -1;
    }

    // Everything fits: back to a fresh load's state, then the state's.
    m_stateScratch.clear();
    CStateList& listed = document->m_stateNodes;
    while (!listed.Empty()) {
        CScriptNode* node = listed.Last();
        node->ReadState(none, true);
        listed.Remove(*node->StateSlot());
    }
    previous = -1;
    for (size_t at = 0; at < nodeLines.size();) {
        ReadNodeLine(nodeLines, &at, &previous, &number, &type, fields);
        CScriptNode* node = m_nodesByNumber[static_cast<size_t>(number)];
        node->ReadState(CStateFields(fields.data(), fields.size(), &m_nodesByNumber), true);
        ListStateNode(*node, *node->StateSlot());
    }
    document->m_nCurActionIndex = static_cast<int>(score[0]);
    document->m_nWrongCount = static_cast<int>(score[1]);
    document->m_nRightCount = static_cast<int>(score[2]);
    document->m_bTestStopped = score[3] != 0;
    m_bStarted = state.started != 0;
    if (m_bStarted) {
        FindDocumentParts(*document);
    } else {
        document->m_pCast = nullptr;
        document->m_pScene = nullptr;
        document->m_pPtGrade = nullptr;
    }
    m_pLastNode = last;
    if (drawn) {
        // The actions' numbers and the counts follow from the draws.
        RenumberDrawnActions(*document, &m_nActionCount, &m_nInputCount);
    }
    return 0;
}

void ScriptPlayer::SetRandomSeed(int64_t seed) {
    m_bSeeded = seed >= 0;
    m_nSeed = m_bSeeded ? static_cast<unsigned>(seed) : 0;
}
