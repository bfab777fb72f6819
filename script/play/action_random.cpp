// Random action groups: the draw, the walk over the drawn actions, and the scene's moves.
#include "action_random.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "action.h"
#include "attribute_reader.h"
#include "child_cursor.h"
#include "script_document.h"

namespace {

// A range such as "0;2000000000" would otherwise fill memory with positions that name no
// child. Those are kept up to a budget (enough for any real lesson to behave exactly as
// written); positions that name a child are kept up to the overall cap.
constexpr int kMaxSkippedEntries = 4096;
constexpr size_t kMaxSelectionEntries = size_t{1} << 16;

unsigned SeedFromClock() {
    return static_cast<unsigned>(std::time(nullptr));
}

unsigned (*g_pfnSeedSource)() = &SeedFromClock;
// A fixed seed of this thread's loads, or null for the source above.
thread_local const unsigned* g_pDrawSeed = nullptr;

// The candidates still left, in their original order, with the k-th found in log time
// (a Fenwick tree of "still there" counts).
class CCandidates {
public:
    explicit CCandidates(int count) : m_tree(static_cast<size_t>(count) + 1, 0), m_nLeft(count) {
        for (int i = 1; i <= count; ++i) {
            m_tree[static_cast<size_t>(i)] += 1;
            const int parent = i + (i & -i);
            if (parent <= count)
                m_tree[static_cast<size_t>(parent)] += m_tree[static_cast<size_t>(i)];
        }
    }
    int Left() const { return m_nLeft; }
    // Removes and returns the candidate at 0-based rank `k` among those left.
    int Take(int k) {
        const int count = static_cast<int>(m_tree.size()) - 1;
        int position = 0;
        int step = 1;
        while (step * 2 <= count) step *= 2;
        int remaining = k + 1;
        for (; step > 0; step /= 2) {
            const int next = position + step;
            if (next <= count && m_tree[static_cast<size_t>(next)] < remaining) {
                position = next;
                remaining -= m_tree[static_cast<size_t>(next)];
            }
        }
        for (int i = position + 1; i <= count; i += i & -i) m_tree[static_cast<size_t>(i)] -= 1;
        --m_nLeft;
        return position;  // the slot after `position` (1-based) is candidate `position` (0-based)
    }

private:
    std::vector<int> m_tree;
    int m_nLeft;
};

// The runtime's generator stays, as lessons' draws depend on it. Its range differs: glibc's
// RAND_MAX is 2^31 - 1, the Windows runtime's 32767, so there a draw among more than 32768
// candidates never takes one past the 32768th, and among fewer the low ones come up
// slightly more often than the rest unless the count divides 32768.
int Draw(CCandidates& candidates, const std::function<int()>& next) {
    int value = next();
    if (value < 0)
        value = -(value + 1);
    return candidates.Take(value % candidates.Left());
}

// Appends start .. start + count - 1 within the budgets.
void AppendRange(std::vector<int>& selection, int64_t start, int64_t count, int childCount,
                 int& skipBudget) {
    const int64_t end = start + count;  // no overflow: both fit in 32 bits
    int64_t position = start;
    while (position < end && selection.size() < kMaxSelectionEntries) {
        if (position >= 0 && position < childCount) {
            selection.push_back(static_cast<int>(position));
            ++position;
            continue;
        }
        // A stretch that names no child: keep what the budget allows, skip the rest.
        const int64_t stretchEnd = position < 0 ? (end < 0 ? end : 0) : end;
        while (position < stretchEnd && skipBudget > 0 && selection.size() < kMaxSelectionEntries) {
            // Past INT_MAX every position is as far past the children as INT_MAX is.
            selection.push_back(static_cast<int>(position > INT_MAX ? INT_MAX : position));
            ++position;
            --skipBudget;
        }
        position = stretchEnd;
    }
}

}  // namespace

std::vector<int> DrawSelection(int need, int childCount, const std::string& randomList,
                               const std::function<int()>& next) {
    std::vector<int> selection;
    if (need <= 0)
        return selection;
    if (randomList.empty()) {
        CCandidates candidates(childCount);
        while (candidates.Left() > 0 && static_cast<int>(selection.size()) < need) {
            selection.push_back(Draw(candidates, next));
        }
        return selection;
    }
    const std::vector<std::string> groups = SplitText(randomList, '|');
    const int groupCount = groups.size() > INT_MAX ? INT_MAX : static_cast<int>(groups.size());
    CCandidates candidates(groupCount);
    int skipBudget = kMaxSkippedEntries;
    for (int draws = 0; candidates.Left() > 0 && draws < need; ++draws) {
        const std::vector<std::string> numbers =
            SplitText(groups[static_cast<size_t>(Draw(candidates, next))], ';');
        // A group that is not exactly "start;count" still uses up its draw.
        if (numbers.size() != 2)
            continue;
        const int start = ParseIntLikeAtoi(numbers[0].c_str());
        const int count = ParseIntLikeAtoi(numbers[1].c_str());
        if (count > 0)
            AppendRange(selection, start, count, childCount, skipBudget);
    }
    return selection;
}

void SetActionRandomSeedSource(unsigned (*source)()) {
    g_pfnSeedSource = source != nullptr ? source : &SeedFromClock;
}

void CActionRandom::Parse(CAttributeReader& reader) {
    CIdNode::Parse(reader);
    m_nNeed = reader.GetInt("need");
    m_strRandomList = reader.GetString("randomlist");
}

CDrawSeedScope::CDrawSeedScope(const unsigned* seed) : m_pPrevious(g_pDrawSeed) {
    g_pDrawSeed = seed;
}

CDrawSeedScope::~CDrawSeedScope() {
    g_pDrawSeed = m_pPrevious;
}

size_t MaxSelectionEntries() {
    return kMaxSelectionEntries;
}

void CActionRandom::SelectActions() {
    std::srand(g_pDrawSeed != nullptr ? *g_pDrawSeed : g_pfnSeedSource());
    m_selection =
        DrawSelection(m_nNeed, GetChildCount(), m_strRandomList, [] { return std::rand(); });
}

CScriptNode* CActionRandom::SelectedChild(int position) const {
    if (position < 0 || position >= static_cast<int>(m_selection.size()))
        return nullptr;
    return GetChild(m_selection[static_cast<size_t>(position)]);
}

void CActionRandom::Enumerate(int* actionCounter, int* inputCounter) {
    if (m_bKeepDraw) {
        m_bKeepDraw = false;
    } else {
        ListStateNode(*this, m_stateSlot);
        SelectActions();
    }
    // An action drawn again is numbered again. Any other child is numbered once: a nested
    // group numbered once per repeat multiplies its work level by level, so a few nested
    // groups in a small file would keep the load busy for hours.
    std::vector<bool> numbered(static_cast<size_t>(GetChildCount()), false);
    for (size_t i = 0; i < m_selection.size(); ++i) {
        CScriptNode* child = GetChild(m_selection[i]);
        if (child == nullptr)
            continue;
        if (child->Query(kTypeAction, nullptr) != 0) {
            const size_t position = static_cast<size_t>(m_selection[i]);
            if (numbered[position])
                continue;
            numbered[position] = true;
        }
        child->Enumerate(actionCounter, inputCounter);
    }
}

int CActionRandom::PlayNext(CScriptNode** out) {
    ListStateNode(*this, m_stateSlot);
    int result = kNotFound;
    const int size = static_cast<int>(m_selection.size());
    const auto selected = [this](int position) { return SelectedChild(position); };
    // Each pass returns or moves the cursor on, so the walk ends within the selection.
    while (CScriptNode* child = CursorItem(m_nCursor, size, selected)) {
        // On 0 the cursor stays: the drawn action plays through its own cursor.
        result = child->Query(kQueryNext, out);
        if (result == 0)
            return 0;
        ++m_nCursor;
        if (result < 0)
            break;
    }
    return result;
}

int CActionRandom::Query(int type, CScriptNode** out) {
    const int size = static_cast<int>(m_selection.size());
    switch (type) {
        case kQueryNext:
            return PlayNext(out) == 0 ? 0 : kNotFound;
        case kQueryNextAction:
            ListStateNode(*this, m_stateSlot);
            // The lesson's last action cannot be passed; an empty draw has none.
            if (m_bLastAction && size > 0 && m_nCursor == size - 1)
                return 0;
            if (m_nCursor < INT_MAX)
                ++m_nCursor;
            return m_nCursor >= size ? 1 : 0;
        case kQueryPrevAction: {
            ListStateNode(*this, m_stateSlot);
            if (CScriptNode* child = SelectedChild(m_nCursor))
                child->Reset(kResetRestart);
            if (CScriptNode* child = SelectedChild(m_nCursor - 1))
                child->Reset(kResetRestart);
            --m_nCursor;
            if (m_nCursor <= -1) {
                m_nCursor = -1;
                CScriptNode::Reset(kResetRestart);
            }
            return m_nCursor >= 0 ? 0 : kNotFound;
        }
        case kQueryReplay:
            if (CScriptNode* child = SelectedChild(m_nCursor))
                child->Reset(kResetRestart);
            return 0;
        default:
            return CScriptNode::Query(type, out);
    }
}

void CActionRandom::Reset(int flag) {
    m_nCursor = -1;
    CScriptNode::Reset(flag);
    UnlistFreshNode(*this, m_stateSlot);
}

int CActionRandom::Command(const char* name, const char*) {
    if (name == nullptr)
        return 0;
    if (std::strcmp(name, "GetActionCount") == 0)
        return m_nNeed;
    if (std::strcmp(name, "SetLastAction") == 0) {
        ListStateNode(*this, m_stateSlot);
        m_bLastAction = true;
    }
    return 0;
}

void CActionRandom::WriteState(std::string& out) const {
    AppendStateField(out, m_nCursor);
    AppendStateField(out, m_bLastAction ? 1 : 0);
    AppendStateField(out, static_cast<int64_t>(m_selection.size()));
    for (const int entry : m_selection) AppendStateField(out, entry);
}

bool CActionRandom::ReadState(const CStateFields& fields, bool apply) {
    int cursor = -1;
    int last = 0;
    int size = 0;
    if (!fields.Empty()) {
        if (fields.Count() < 3 ||
            !fields.Get(2, 0, static_cast<int64_t>(kMaxSelectionEntries), &size) ||
            fields.Count() != 3 + static_cast<size_t>(size) || !fields.Get(0, -1, size, &cursor) ||
            !fields.Get(1, 0, 1, &last)) {
            return false;
        }
        int entry = 0;
        for (size_t i = 0; i < static_cast<size_t>(size); ++i) {
            if (!fields.Get(3 + i, INT_MIN, INT_MAX, &entry))
                return false;
        }
    }
    if (apply) {
        // The draw read in place: the old one is never held beside it.
        if (m_selection.capacity() < static_cast<size_t>(size))
            std::vector<int>().swap(m_selection);
        m_selection.resize(static_cast<size_t>(size));
        for (size_t i = 0; i < m_selection.size(); ++i) {
            m_selection[i] = static_cast<int>(fields[3 + i]);
        }
        m_nCursor = cursor;
        m_bLastAction = last != 0;
    }
    return true;
}

namespace {

void ClearActionIndexes(CScriptNode* node) {
    if (node->GetType() == kTypeAction)
        static_cast<CAction*>(node)->ClearActionIndex();
    const int n = node->GetChildCount();
    for (int i = 0; i < n; ++i) {
        if (CScriptNode* child = node->GetChild(i))
            ClearActionIndexes(child);
    }
}

}  // namespace

void RenumberDrawnActions(CScriptDocument& document, int* actions, int* inputs) {
    ClearActionIndexes(&document);
    for (CScriptNode* group : document.m_randomGroups) {
        static_cast<CActionRandom*>(group)->m_bKeepDraw = true;
    }
    *actions = 0;
    *inputs = 0;
    document.Enumerate(actions, inputs);
    // A group the walk did not reach (left out of its parent's draw) keeps no flag either.
    for (CScriptNode* group : document.m_randomGroups) {
        static_cast<CActionRandom*>(group)->m_bKeepDraw = false;
    }
}
