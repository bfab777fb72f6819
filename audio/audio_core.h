// brisola's core: the queue the library's threads post every event into, the router that
// hands each event to the loop thread that opened its sound, and each loop thread's clocks.
// The add-on holds one for the process; tests and benchmarks make their own. Plain C++.
#pragma once

#include <stdint.h>

#include <atomic>
#include <list>
#include <mutex>

#include "audio_clock.h"
#include "audio_event_queue.h"
#include "audio_event_record.h"
#include "event_router.h"
#include "sonolux.h"

// One loop thread's part of the core: its place in the router and the clocks of the sounds
// it opened. Its clocks are touched on its thread only.
struct CAudioLoop {
    CEventConsumer consumer;
    CAudioClocks clocks;
};

class CAudioCore {
public:
    // From construction to destruction this core receives the library's events (the
    // latest one made, when there are several).
    CAudioCore();
    ~CAudioCore();
    CAudioCore(const CAudioCore&) = delete;
    CAudioCore& operator=(const CAudioCore&) = delete;

    // The callback given to the library with every open: copies the event into a record
    // and posts it into the receiving core. Any thread; takes no lock but the inbox's.
    static int32_t SONOLUX_CALL OnAudioOutEvent(uint32_t hAudioOut, void* user, int32_t nEvent,
                                                const void* data, int32_t nDataLen);
    // Posts into this core's inbox: the wake-up's result, 0 when none was needed,
    // CAudioEventQueue::kClosed when no loop thread has joined; -ENOMEM without memory.
    int Post(uint32_t hAudioOut, int32_t nEvent, const void* data, int32_t nDataLen);

    // A loop thread joins with its wake-up, which may be called from any thread with the
    // core's locks held; the part it gets is the core's until Leave, which drops the later
    // events of its sounds and frees what it had been handed.
    CAudioLoop* Join(CEventConsumer::WakeFunction wake, void* pContext);
    void Leave(CAudioLoop* pLoop);

    // At a wake-up of `pLoop`'s thread: the records of its sounds, oldest first, taken and
    // routed in one step. The caller hands each to pLoop->clocks and frees it.
    AudioEventRecord* TakeEvents(CAudioLoop* pLoop);

    // The bookkeeping around the library's calls, on the loop thread of `pLoop`; pLoop may
    // be null (a thread that could not join), which then owns no sound and no clock.
    // Around the library's open: from EndOpen on, the events of `hAudioOut` (those
    // reported during the open too) go to pLoop, whose clock for it is zeroed unless it
    // already has one.
    void BeginOpen();
    void EndOpen(CAudioLoop* pLoop, uint32_t hAudioOut);
    // After a close (every sound of pLoop: after UnInitSonolux): later events are dropped.
    void Forget(CAudioLoop* pLoop, uint32_t hAudioOut);
    void ForgetAll(CAudioLoop* pLoop);
    // The sound's clock, or null (with the debug message) when it has none.
    AudioOutState* FindClock(CAudioLoop* pLoop, uint32_t hAudioOut);

private:
    static std::atomic<CAudioCore*> s_pReceiver;

    CAudioEventQueue m_inbox;
    CAudioEventRouter m_router{m_inbox};
    std::mutex m_loopsMutex;
    std::list<CAudioLoop> m_loops;
};
