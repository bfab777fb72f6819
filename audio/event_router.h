// Which loop thread gets which audio event. The library's threads post every event into
// the inbox; each loop thread that loaded brisola is a consumer here. Whichever consumer
// wakes first takes what the inbox holds and, in the same locked step, hands each event to
// the consumer whose thread opened its sound, so one sound's events keep their order
// whichever threads look. Plain C++, owned by CAudioCore (audio_core.h).
#pragma once

#include <stdint.h>

#include <map>
#include <mutex>
#include <vector>

#include "audio_event_queue.h"
#include "audio_event_record.h"

// One loop thread's place in the router.
struct CEventConsumer {
    using WakeFunction = int (*)(void* pContext);
    WakeFunction wake = nullptr;  // may be called from any thread, locks held
    void* pWakeContext = nullptr;
    CRecordList events;  // handed to this consumer, not yet taken; under the router's lock
};

class CAudioEventRouter {
public:
    // Routes what `inbox` carries; the inbox outlives the router.
    explicit CAudioEventRouter(CAudioEventQueue& inbox) : m_inbox(inbox) {}
    CAudioEventRouter(const CAudioEventRouter&) = delete;
    CAudioEventRouter& operator=(const CAudioEventRouter&) = delete;

    // A consumer joins; the first one opens the inbox with WakeAll as its wake-up.
    void AddConsumer(CEventConsumer* pConsumer);
    // A consumer leaves: its sounds are forgotten and what it was handed is freed. When it
    // was the last one, the inbox is closed (library threads then only have their records
    // freed) and the events still waiting for an open are freed.
    void RemoveConsumer(CEventConsumer* pConsumer);

    // The inbox's wake-up: wakes every consumer (the first to look takes everything).
    // Called with the inbox's lock held; takes only the innermost lock.
    int WakeAll();

    // Takes everything the inbox holds and routes it, in one step under the router's lock,
    // then returns, oldest first, the records handed to `self`, which the caller handles
    // and frees. A record goes to the consumer that opened its sound (woken when it is not
    // `self`); one whose handle nobody owns waits while an open is under way, since it may
    // be of the sound being opened; otherwise it goes to `self`, whose clock lookup drops
    // it with the debug message as for any unknown handle.
    AudioEventRecord* Take(CEventConsumer* self);

    // Around the library's open on `self`'s thread: from EndOpen on, the events of
    // `hAudioOut` (those reported during the open too) go to `self`. `self` may be null (a
    // thread without a consumer): the handle is then nobody's.
    void BeginOpen();
    void EndOpen(uint32_t hAudioOut, CEventConsumer* self);
    // After a close or UnInitSonolux: the sound's (every sound of `self`'s) later events
    // have no owner.
    void Forget(uint32_t hAudioOut, CEventConsumer* self);
    void ForgetAll(CEventConsumer* self);

private:
    // m_mutex held.
    void Hand(AudioEventRecord* pRecord, CEventConsumer* self);
    void HandAll(AudioEventRecord* records, CEventConsumer* self);  // each of a list, in order
    void ForgetAllLocked(CEventConsumer* self);

    CAudioEventQueue& m_inbox;
    std::mutex m_mutex;                            // everything below but m_wakeList
    size_t m_nConsumers = 0;                       // those in m_wakeList
    std::map<uint32_t, CEventConsumer*> m_owners;  // sound handle -> the consumer that opened it
    int m_nOpening = 0;     // opens under way, whose handles are not known yet
    CRecordList m_waiting;  // events of handles nobody owns, kept while opens are under way
    // Taken inside the inbox's lock, so nothing is locked while it is held.
    std::mutex m_wakeMutex;
    std::vector<CEventConsumer*> m_wakeList;
};
