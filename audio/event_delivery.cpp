// The JS side of audio events. The library's threads post every event into g_audioEvents;
// each thread that loaded brisola (the main thread, each worker) has one libuv async handle
// bound to its loop and its own event function. At each wake-up a thread takes what
// g_audioEvents holds, g_eventRouter hands each event to the thread that opened its sound,
// and the thread calls its stored JS function through node::MakeCallback for each of its
// own events, in the order the library signalled them.
#include "event_delivery.h"

#include <nan.h>
#include <uv.h>

#include "addon_module.h"
#include "audio_events.h"
#include "event_router.h"

namespace {

using v8::Context;
using v8::Function;
using v8::Global;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Value;

// One thread's delivery. Its V8 handles and async handle are touched on its thread only.
struct CThreadDelivery {
    Isolate* pIsolate = nullptr;
    uv_async_t* pAsync = nullptr;
    Global<Context> context;
    Global<Function> eventCallback;                // g_eventCallback of this thread
    Nan::AsyncResource* pAsyncResource = nullptr;  // the async context events run in
    CEventConsumer consumer;                       // its place in g_eventRouter
};

// The calling thread's delivery; null before BindAudioEvents. Node 6 has one thread.
thread_local CThreadDelivery* g_pDelivery = nullptr;

// Held for the process: library threads may still post while it exits.
CAudioEventRouter& g_eventRouter = *new CAudioEventRouter();

CEventConsumer* ThisConsumer() {
    return g_pDelivery != nullptr ? &g_pDelivery->consumer : nullptr;
}

int WakeLoop(void* pContext) {
    return uv_async_send(static_cast<uv_async_t*>(pContext));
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
    AudioEventRecord* mine = g_eventRouter.Route(g_audioEvents.TakeAll(), &self->consumer);
    while (mine != nullptr) {
        AudioEventRecord* next = mine->pNext;
        const AudioDelivery delivery = HandleAudioEvent(*mine);
        FreeAudioEventRecord(mine);
        if (delivery.nArgs > 0)
            EmitAudioEvent(*self, delivery.nArgs, delivery.nCode, delivery.nPosition);
        mine = next;
        // The event function may have ended this thread's delivery.
        if (g_pDelivery != self) {
            FreeRecords(mine);
            return;
        }
    }
}

#if ADDON_PER_THREAD
// The environment of this thread ends: its sounds' later events are dropped, its wake-up
// is closed and its V8 handles are released. The last one closes g_audioEvents.
void Teardown(void*) {
    CThreadDelivery* self = g_pDelivery;
    if (self == nullptr)
        return;
    g_eventRouter.RemoveConsumer(&self->consumer, g_audioEvents);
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
    self->consumer.wake = WakeLoop;
    self->consumer.pWakeContext = async;
    g_pDelivery = self;
    g_eventRouter.AddConsumer(&self->consumer, g_audioEvents);
#if ADDON_PER_THREAD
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
    g_eventRouter.BeginOpen();
}

void EndSoundOpen(uint32_t hAudioOut) {
    g_eventRouter.EndOpen(hAudioOut, ThisConsumer());
}

void ForgetSound(uint32_t hAudioOut) {
    g_eventRouter.Forget(hAudioOut, ThisConsumer());
}

void ForgetAllSounds() {
    g_eventRouter.ForgetAll(ThisConsumer());
}
