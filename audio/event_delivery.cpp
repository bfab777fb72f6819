// The JS side of audio events. The library's threads post every event into g_audioEvents;
// each thread that loaded brisola (the main thread, each worker) has one libuv async handle
// bound to its loop, its own event function and its own list of events. At each wake-up a
// thread takes what g_audioEvents holds, hands each event to the thread that opened its
// sound, and calls its stored JS function through node::MakeCallback for each of its own
// events, in the order the library signalled them.
#include "event_delivery.h"

#include <nan.h>
#include <uv.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "audio_events.h"

namespace {

using v8::Context;
using v8::Function;
using v8::Global;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Value;

// A list of records linked through pNext, oldest first.
struct CRecordList {
    AudioEventRecord* pHead = nullptr;
    AudioEventRecord** ppTail = &pHead;

    void Append(AudioEventRecord* pRecord) {
        pRecord->pNext = nullptr;
        *ppTail = pRecord;
        ppTail = &pRecord->pNext;
    }
    AudioEventRecord* TakeAll() {
        AudioEventRecord* head = pHead;
        pHead = nullptr;
        ppTail = &pHead;
        return head;
    }
    bool IsEmpty() const { return pHead == nullptr; }
};

void FreeRecords(AudioEventRecord* pRecord) {
    while (pRecord != nullptr) {
        AudioEventRecord* next = pRecord->pNext;
        FreeAudioEventRecord(pRecord);
        pRecord = next;
    }
}

// One thread's delivery. Its V8 handles and async handle are touched on its thread only;
// m_events under g_routeMutex.
struct CThreadDelivery {
    Isolate* pIsolate = nullptr;
    uv_async_t* pAsync = nullptr;
    Global<Context> context;
    Global<Function> eventCallback;                // g_eventCallback of this thread
    Nan::AsyncResource* pAsyncResource = nullptr;  // the async context events run in
    CRecordList m_events;                          // handed to this thread, not yet handled
};

// The calling thread's delivery; null before BindAudioEvents. Node 6 has one thread.
thread_local CThreadDelivery* g_pDelivery = nullptr;

// Which thread opened which sound. Held for the process (library threads may still post
// while it exits); every field under g_routeMutex.
struct CRouter {
    std::vector<CThreadDelivery*> deliveries;
    std::map<uint32_t, CThreadDelivery*> owners;  // sound handle -> the thread that opened it
    int nOpening = 0;       // opens under way: their handles are not known yet
    CRecordList unclaimed;  // events of handles nobody owns, kept while opens are under way
};
std::mutex& g_routeMutex = *new std::mutex();
CRouter& g_router = *new CRouter();

// The async handles to wake when g_audioEvents turns non-empty. Taken inside g_audioEvents'
// own lock, so it is the innermost lock: nothing is locked while it is held.
std::mutex& g_wakeMutex = *new std::mutex();
std::vector<uv_async_t*>& g_wakeList = *new std::vector<uv_async_t*>();

// g_audioEvents' wake-up, on a library thread: every thread looks, the first takes all.
int WakeLoops(void*) {
    std::lock_guard<std::mutex> lock(g_wakeMutex);
    int result = 0;
    for (uv_async_t* async : g_wakeList) {
        const int rc = uv_async_send(async);
        if (result == 0)
            result = rc;
    }
    return result;
}

// Hands a record to the thread that opened its sound (waking it when it is not `self`).
// A record whose handle nobody owns waits while an open is under way, since it may be of
// the sound being opened; otherwise `self` takes it, and its clock lookup drops it with
// the debug message as for any unknown handle (without a `self` it is freed here).
// g_routeMutex held.
void RouteRecord(AudioEventRecord* pRecord, CThreadDelivery* self) {
    auto it = g_router.owners.find(pRecord->hAudioOut);
    if (it != g_router.owners.end()) {
        it->second->m_events.Append(pRecord);
        if (it->second != self)
            uv_async_send(it->second->pAsync);
    } else if (g_router.nOpening > 0) {
        g_router.unclaimed.Append(pRecord);
    } else if (self != nullptr) {
        self->m_events.Append(pRecord);
    } else {
        FreeAudioEventRecord(pRecord);
    }
}

void EmitAudioEvent(CThreadDelivery& delivery, int argc, int32_t code, int32_t position) {
    Isolate* isolate = delivery.pIsolate;
    HandleScope scope(isolate);
    if (delivery.eventCallback.IsEmpty() || delivery.context.IsEmpty()) {
        AUDIO_DIAGNOSTIC("no event function to deliver to");
        return;
    }
    Local<Function> callback = delivery.eventCallback.Get(isolate);
    Local<Context> context = delivery.context.Get(isolate);
    Context::Scope contextScope(context);
    Local<Value> argv[2] = {Integer::New(isolate, code), Integer::New(isolate, position)};
    // MakeCallback runs queued ticks and promise jobs afterwards; a throw is left to the
    // host's uncaught-exception handling.
    Nan::MaybeLocal<Value> ignored =
        delivery.pAsyncResource->runInAsyncScope(context->Global(), callback, argc, argv);
    (void)ignored;
}

// libuv merges sends, so each wake-up takes everything queued.
void UvCallback(uv_async_t* async) {
    CThreadDelivery* self = static_cast<CThreadDelivery*>(async->data);
    AudioEventRecord* fresh = g_audioEvents.TakeAll();
    AudioEventRecord* mine = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_routeMutex);
        while (fresh != nullptr) {
            AudioEventRecord* next = fresh->pNext;
            RouteRecord(fresh, self);
            fresh = next;
        }
        mine = self->m_events.TakeAll();
    }
    while (mine != nullptr) {
        AudioEventRecord* next = mine->pNext;
        const AudioDelivery delivery = HandleAudioEvent(*mine);
        FreeAudioEventRecord(mine);
        if (delivery.nArgs > 0)
            EmitAudioEvent(*self, delivery.nArgs, delivery.nCode, delivery.nPosition);
        mine = next;
        // The event function may have ended this thread's delivery (a worker that exits).
        if (g_pDelivery != self) {
            FreeRecords(mine);
            return;
        }
    }
}

// Forgets every sound of `self`; g_routeMutex held.
void DisownAll(CThreadDelivery* self) {
    for (auto it = g_router.owners.begin(); it != g_router.owners.end();) {
        it = it->second == self ? g_router.owners.erase(it) : std::next(it);
    }
}

#if BRISOLA_PER_THREAD
// The environment of this thread ends: its sounds' later events are dropped, its wake-up
// is closed and its V8 handles are released. The last one closes g_audioEvents.
void Teardown(void*) {
    CThreadDelivery* self = g_pDelivery;
    if (self == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(g_routeMutex);
        auto& list = g_router.deliveries;
        list.erase(std::remove(list.begin(), list.end(), self), list.end());
        DisownAll(self);
        FreeRecords(self->m_events.TakeAll());
        if (list.empty()) {
            g_audioEvents.Close();  // from here library threads only have their records freed
            FreeRecords(g_router.unclaimed.TakeAll());
        }
        std::lock_guard<std::mutex> wakeLock(g_wakeMutex);
        g_wakeList.erase(std::remove(g_wakeList.begin(), g_wakeList.end(), self->pAsync),
                         g_wakeList.end());
    }
    uv_close(reinterpret_cast<uv_handle_t*>(self->pAsync),
             [](uv_handle_t* handle) { delete reinterpret_cast<uv_async_t*>(handle); });
    delete self->pAsyncResource;
    self->eventCallback.Reset();
    self->context.Reset();
    delete self;
    g_pDelivery = nullptr;
}
#else
// Node 6 closes no handles at exit: the library's threads only stop waking the loop.
void CloseAtExit(void*) {
    g_audioEvents.Close();
}
#endif

}  // namespace

void BindAudioEvents(Isolate* isolate, Local<Context> context) {
    if (g_pDelivery != nullptr)
        return;
    uv_loop_t* loop = Nan::GetCurrentEventLoop();
    uv_async_t* async = new uv_async_t();
    if (loop == nullptr || uv_async_init(loop, async, UvCallback) != 0) {
        delete async;
        AUDIO_DIAGNOSTIC("the event wake-up could not be bound to the loop");
        return;
    }
    uv_unref(reinterpret_cast<uv_handle_t*>(async));  // playing sounds do not keep the process
    CThreadDelivery* self = new CThreadDelivery();
    self->pIsolate = isolate;
    self->pAsync = async;
    async->data = self;
    self->context.Reset(isolate, context);
    self->pAsyncResource = new Nan::AsyncResource("brisola:AudioEvent");
    g_pDelivery = self;
    {
        std::lock_guard<std::mutex> lock(g_routeMutex);
        g_router.deliveries.push_back(self);
        {
            std::lock_guard<std::mutex> wakeLock(g_wakeMutex);
            g_wakeList.push_back(async);
        }
        if (g_router.deliveries.size() == 1)
            g_audioEvents.Open(WakeLoops, nullptr);
    }
#if BRISOLA_PER_THREAD
    node::AddEnvironmentCleanupHook(isolate, Teardown, nullptr);
#else
    node::AtExit(CloseAtExit);  // once: node 6 binds in its one thread only
#endif
}

void SetEventCallback(Isolate* isolate, Local<Function> callback) {
    if (g_pDelivery != nullptr)
        g_pDelivery->eventCallback.Reset(isolate, callback);
}

void BeginSoundOpen() {
    std::lock_guard<std::mutex> lock(g_routeMutex);
    ++g_router.nOpening;
}

void EndSoundOpen(uint32_t hAudioOut) {
    CThreadDelivery* self = g_pDelivery;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(g_routeMutex);
        --g_router.nOpening;
        if (self != nullptr)
            g_router.owners[hAudioOut] = self;
        // What waited for this open is routed again: the new sound's events reach this
        // thread; with no open left under way, the rest has no owner.
        AudioEventRecord* waiting = g_router.unclaimed.TakeAll();
        while (waiting != nullptr) {
            AudioEventRecord* next = waiting->pNext;
            RouteRecord(waiting, self);
            waiting = next;
        }
        wake = self != nullptr && !self->m_events.IsEmpty();
    }
    if (wake)
        uv_async_send(self->pAsync);  // delivered in a later turn of the loop, as always
}

void ForgetSound(uint32_t hAudioOut) {
    std::lock_guard<std::mutex> lock(g_routeMutex);
    auto it = g_router.owners.find(hAudioOut);
    if (it != g_router.owners.end() && it->second == g_pDelivery)
        g_router.owners.erase(it);
}

void ForgetAllSounds() {
    std::lock_guard<std::mutex> lock(g_routeMutex);
    DisownAll(g_pDelivery);
}
