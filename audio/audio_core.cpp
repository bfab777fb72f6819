// brisola's core object: the library's callback, the loop threads' parts and the
// bookkeeping of opens and closes.
#include "audio_core.h"

#include <cerrno>

#include "audio_diagnostic.h"

// Library events enter through one static callback, which finds the receiving core in this pointer
// and posts a copied record into its inbox. Loop threads join with a wake-up, then take their own
// sounds' records through the router. The loop list is changed under m_loopsMutex, while the
// clocks are used without a lock and so belong to their loop's thread.
std::atomic<CAudioCore*> CAudioCore::s_pReceiver{nullptr};

CAudioCore::CAudioCore() {
    s_pReceiver.store(this);
}

CAudioCore::~CAudioCore() {
    CAudioCore* self = this;
    // Clears the pointer only if it still names this core, so a core made later keeps receiving. A
    // failed exchange overwrites `self`, hence the local copy.
    s_pReceiver.compare_exchange_strong(self, nullptr);
    std::lock_guard<std::mutex> lock(m_loopsMutex);
    // The router is given pointers into m_loops, so they are withdrawn before the list frees its
    // elements.
    for (CAudioLoop& loop : m_loops) m_router.RemoveConsumer(&loop.consumer);
    m_loops.clear();
}

int32_t SONOLUX_CALL CAudioCore::OnAudioOutEvent(uint32_t hAudioOut, void*, int32_t nEvent,
                                                 const void* data, int32_t nDataLen) {
    CAudioCore* core = s_pReceiver.load();
    if (core == nullptr)
        return CAudioEventQueue::kClosed;
    return core->Post(hAudioOut, nEvent, data, nDataLen);
}

int CAudioCore::Post(uint32_t hAudioOut, int32_t nEvent, const void* data, int32_t nDataLen) {
    AudioEventRecord* record = NewAudioEventRecord(hAudioOut, nEvent, data, nDataLen);
    if (record == nullptr)
        return -ENOMEM;  // nothing to post; the library only sees the code
    // The inbox owns the record from here and frees it itself when closed.
    return m_inbox.Post(record);
}

CAudioLoop* CAudioCore::Join(CEventConsumer::WakeFunction wake, void* pContext) {
    std::lock_guard<std::mutex> lock(m_loopsMutex);
    // A std::list keeps its elements in place, so the returned pointer and the consumer's address
    // survive other threads joining and leaving.
    m_loops.emplace_back();
    CAudioLoop* loop = &m_loops.back();
    loop->consumer.wake = wake;
    loop->consumer.pWakeContext = pContext;
    // Comes after the wake-up fields are set, since the router may use them once it knows the
    // consumer.
    m_router.AddConsumer(&loop->consumer);
    return loop;
}

void CAudioCore::Leave(CAudioLoop* pLoop) {
    std::lock_guard<std::mutex> lock(m_loopsMutex);
    for (auto it = m_loops.begin(); it != m_loops.end(); ++it) {
        // Matched by address; a pointer that is not in the list, null included, changes nothing.
        if (&*it == pLoop) {
            m_router.RemoveConsumer(&it->consumer);
            m_loops.erase(it);
            return;
        }
    }
}

AudioEventRecord* CAudioCore::TakeEvents(CAudioLoop* pLoop) {
    return m_router.Take(&pLoop->consumer);
}

void CAudioCore::BeginOpen() {
    m_router.BeginOpen();
}

void CAudioCore::EndOpen(CAudioLoop* pLoop, uint32_t hAudioOut) {
    if (pLoop != nullptr)
        pLoop->clocks.Add(hAudioOut);  // before its events can be taken
    // Runs for a null loop too, so that every BeginOpen gets its EndOpen.
    m_router.EndOpen(hAudioOut, pLoop != nullptr ? &pLoop->consumer : nullptr);
}

void CAudioCore::Forget(CAudioLoop* pLoop, uint32_t hAudioOut) {
    if (pLoop == nullptr)
        return;
    pLoop->clocks.Erase(hAudioOut);
    m_router.Forget(hAudioOut, &pLoop->consumer);
}

void CAudioCore::ForgetAll(CAudioLoop* pLoop) {
    if (pLoop == nullptr)
        return;
    pLoop->clocks.Clear();
    m_router.ForgetAll(&pLoop->consumer);
}

AudioOutState* CAudioCore::FindClock(CAudioLoop* pLoop, uint32_t hAudioOut) {
    if (pLoop == nullptr) {
        AUDIO_DIAGNOSTIC("a clock asked for on a thread without audio events");
        return nullptr;
    }
    return pLoop->clocks.Find(hAudioOut);
}
