// Act attributes, hand-out, input-act mark and description.
#include "act.h"

#include <climits>
#include <cstring>
#include <new>

#include "attribute_reader.h"
#include "description.h"

namespace {

// Differs from a default CActLayout in the loop count alone, matching what Parse yields for an
// element that sets no layout attribute.
CActLayout LoadedBlank() {
    CActLayout layout;
    layout.m_nLoop = 1;
    return layout;
}

}  // namespace

// These two sets are recognised by address in OwnsLayout, so they are shared by pointer and never
// freed or written to.
const CActLayout CAct::kBlank;
const CActLayout CAct::kLoadedBlank = LoadedBlank();

// Parse swaps a set that passes this test for the shared one, so a new attribute must be tested
// here too, or its value is lost whenever it is the only one set.
bool CActLayout::IsBlank(int loop) const {
    return m_strPosition.empty() && m_strOperation.empty() && m_strHiIndex.empty() &&
           m_nDuration == 0 && !m_bBlock && m_nAlign == 0 && m_nFontSize == 0 &&
           m_strFontName.empty() && m_strInteractive.empty() && m_strPlayButton.empty() &&
           !m_bFlashType && m_nPlayIndex == 0 && m_strType.empty() && m_strFlashIndex.empty() &&
           m_nCount == 0 && m_nLoop == loop && m_nActMaxCount == 0 && m_nX == 0 && m_nY == 0 &&
           m_nWidth == 0 && m_nHeight == 0;
}

CAct::~CAct() {
    DropLayout();
}

// Ends on kBlank, which counts as not owned, so a repeated call frees nothing twice.
void CAct::DropLayout() {
    if (OwnsLayout()) {
        if (m_bLayoutStored) {
            // The store supplied this memory, so only the destructor runs; delete is for a set
            // that came from plain new.
            m_pLayout->~CActLayout();
        } else {
            delete m_pLayout;
        }
    }
    m_pLayout = &kBlank;
    m_bLayoutStored = false;
}

// The first call moves the act to a heap set of its own; later calls return that same set. The
// reference holds until the next DropLayout, which Parse also calls.
CActLayout& CAct::EditLayout() {
    if (!OwnsLayout() || m_bLayoutStored) {
        // Copied before DropLayout, which may destroy the set being copied.
        CActLayout* own = new CActLayout(*m_pLayout);
        DropLayout();
        m_pLayout = own;
    }
    return *const_cast<CActLayout*>(m_pLayout);
}

// The attributes are gathered in a local set first, since where they are kept depends on their
// values: an act with only an id shares kLoadedBlank, while one with x="10" or loop="0" gets its
// own set.
void CAct::Parse(CAttributeReader& reader) {
    CIdNode::Parse(reader);
    CActLayout l;
    l.m_strPosition = reader.GetText("position");
    l.m_nX = reader.GetInt("x");
    l.m_nY = reader.GetInt("y");
    l.m_nWidth = reader.GetInt("width");
    l.m_nHeight = reader.GetInt("height");
    l.m_strOperation = reader.GetText("operation");
    l.m_strHiIndex = reader.GetText("hiindex");
    l.m_bBlock = reader.GetBool("block");
    l.m_nAlign = reader.GetInt("align");
    l.m_nFontSize = reader.GetInt("fontsize");
    l.m_strFontName = reader.GetText("fontname");
    l.m_strInteractive = reader.GetText("interactive");
    l.m_strPlayButton = reader.GetText("playbutton");
    l.m_bFlashType = reader.GetBool("flashtype");
    l.m_nPlayIndex = reader.GetInt("playindex");
    l.m_nDuration = reader.GetInt("duration");
    l.m_strType = reader.GetText("type");
    l.m_strFlashIndex = reader.GetText("flashindex");
    // "loop" defaults to 1 when absent or empty.
    l.m_nLoop = reader.GetString("loop").empty() ? 1 : reader.GetInt("loop");
    l.m_nCount = reader.GetInt("count");
    l.m_nActMaxCount = reader.GetInt("maxcount");
    DropLayout();
    if (l.IsBlank(1)) {
        m_pLayout = &kLoadedBlank;
    } else if (CTreeStore* store = reader.Store()) {
        // Beside the act, which was built in the store just before.
        m_pLayout =
            new (store->Allocate(sizeof(CActLayout), alignof(CActLayout))) CActLayout(std::move(l));
        m_bLayoutStored = true;
    } else {
        m_pLayout = new CActLayout(std::move(l));
    }
}

int CAct::Query(int type, CScriptNode** out) {
    if (type == kQueryNext) {
        // Through the virtual Query, so a subclass decides whether it is an act here.
        const int result = Query(kTypeAct, out);
        if (result == 0 && out != nullptr && *out != nullptr) {
            // An act handed out in the normal course of play is never input-act.
            (*out)->Command("SetInputAct", "false");
        }
        return result;
    }
    // A null `out` makes this a plain type test, answered by the result alone.
    if (type == kQueryFirstItem || type == kTypeAct) {
        if (out != nullptr)
            *out = this;
        return 0;
    }
    return kNotFound;
}

void CAct::Reset(int) {}

// Members in ascending key order, the order they are written in.
void CAct::DescribeAct(CDescription& d) const {
    const CActLayout& l = *m_pLayout;
    d.Append("align", l.m_nAlign);
    d.Append("block", l.m_bBlock ? "true" : "false");
    if (l.m_nCount > 0) {
        // Runs 1..m, 1..m as the input hands the act out again and again; 0 before that.
        const int m = l.m_nActMaxCount > 0 ? l.m_nActMaxCount : 2;
        // With a maximum of 3, feedback counts 0, 1, 2, 3, 4 give 0, 1, 2, 3, 1; without a maximum
        // the cycle is 1, 2.
        d.Append("clickcount", (m_nFeedbackCount - 1) % m + 1);
    }
    d.Append("count", l.m_nCount);
    d.Append("duration", l.m_nDuration);
    d.Append("flashindex", l.m_strFlashIndex);
    d.Append("flashtype", l.m_bFlashType ? "true" : "false");
    d.Append("fontname", l.m_strFontName);
    d.Append("fontsize", l.m_nFontSize);
    d.Append("height", l.m_nHeight);
    d.Append("hiindex", l.m_strHiIndex);
    d.Append("id", m_strId);
    // CInput::WriteJson writes "true" under this key, which tells the two descriptions apart.
    d.Append("input", "false");
    d.Append("inputact", m_nInputAct);
    d.Append("interactive", l.m_strInteractive);
    d.Append("loop", l.m_nLoop);
    d.Append("operation", l.m_strOperation);
    d.Append("playbutton", l.m_strPlayButton);
    d.Append("playindex", l.m_nPlayIndex);
    d.Append("position", l.m_strPosition);
    d.Append("type", l.m_strType);
    d.Append("width", l.m_nWidth);
    d.Append("x", l.m_nX);
    d.Append("y", l.m_nY);
}

void CAct::WriteJson(std::string& out) {
    CDescription description(out);
    DescribeAct(description);
    description.Close();
}

// The mark fills the low half and the count the high half: count 2 with mark 1 gives 2 * 2^32 + 1.
// Going through uint32_t keeps a sign from spreading into the other half.
uint64_t CAct::DescriptionKey() const {
    return static_cast<uint32_t>(m_nInputAct) |
           static_cast<uint64_t>(static_cast<uint32_t>(m_nFeedbackCount)) << 32;
}

// ReadActState expects this order: the count at `first`, the mark right after it.
void CAct::WriteActState(std::string& out) const {
    AppendStateField(out, m_nFeedbackCount);
    AppendStateField(out, m_nInputAct);
}

void CAct::CountFeedback() {
    ListStateNode(*this, m_stateSlot);
    if (m_nFeedbackCount < INT_MAX)
        ++m_nFeedbackCount;
}

// Empty fields stand for the fresh state, both values 0. Everything is checked before anything is
// stored, so a refusal leaves the act unchanged, and CInput can check with `apply` false before it
// commits its own fields.
bool CAct::ReadActState(const CStateFields& fields, size_t first, bool apply) {
    int feedback = 0;
    int inputAct = 0;
    if (!fields.Empty() &&
        (!fields.Get(first, 0, INT_MAX, &feedback) || !fields.Get(first + 1, 0, 1, &inputAct))) {
        return false;
    }
    if (apply) {
        m_nFeedbackCount = feedback;
        m_nInputAct = inputAct;
    }
    return true;
}

bool CAct::ReadState(const CStateFields& fields, bool apply) {
    // The exact count is checked here because ReadActState also serves subclasses whose records
    // are longer.
    if (!fields.Empty() && fields.Count() != 2)
        return false;
    return ReadActState(fields, 0, apply);
}

// `name` must not be null, nor `argument` for "SetInputAct". An act with a hiindex refuses the
// mark: even "true" leaves it 0.
int CAct::Command(const char* name, const char* argument) {
    if (std::strcmp(name, "SetInputAct") == 0) {
        m_nInputAct =
            (std::strcmp(argument, "true") == 0 && m_pLayout->m_strHiIndex.empty()) ? 1 : 0;
        if (m_nInputAct != 0)
            ListStateNode(*this, m_stateSlot);
        return 0;
    }
    // Lets the user interface address the input while one of its prompt acts is shown.
    if (m_pParent != nullptr && m_pParent->Query(kTypeInput, nullptr) == 0) {
        // "SetInput" sent to a prompt act thus reaches CInput::Command, and its report of 0, 1 or
        // 2 comes back unchanged.
        return m_pParent->Command(name, argument);
    }
    return 0;
}
