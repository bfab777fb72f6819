// The JS side of audio events: one libuv async handle bound on the loop thread, emptying
// g_audioEvents at each wake-up and calling the stored JS function through
// node::MakeCallback for each event, in the order the library signalled them.
#include "event_delivery.h"

#include <nan.h>
#include <uv.h>

#include "audio_events.h"

namespace {

using v8::Context;
using v8::Function;
using v8::Global;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Value;

// Heap-held so that nothing V8 is destroyed by the runtime after the isolate has gone.
struct DeliveryState {
    Isolate* pIsolate = nullptr;
    uv_async_t* pAsync = nullptr;
    Global<Context> context;
    Global<Function> eventCallback;                // g_eventCallback
    Nan::AsyncResource* pAsyncResource = nullptr;  // the async context events run in
};
DeliveryState& g_delivery = *new DeliveryState();

void EmitAudioEvent(int argc, int32_t code, int32_t position) {
    Isolate* isolate = g_delivery.pIsolate;
    HandleScope scope(isolate);
    if (g_delivery.eventCallback.IsEmpty() || g_delivery.context.IsEmpty()) {
        AUDIO_DIAGNOSTIC("no event function to deliver to");
        return;
    }
    Local<Function> callback = g_delivery.eventCallback.Get(isolate);
    Local<Context> context = g_delivery.context.Get(isolate);
    Context::Scope contextScope(context);
    Local<Value> argv[2] = {Integer::New(isolate, code), Integer::New(isolate, position)};
    // MakeCallback runs queued ticks and promise jobs afterwards; a throw is left to the
    // host's uncaught-exception handling.
    Nan::MaybeLocal<Value> ignored =
        g_delivery.pAsyncResource->runInAsyncScope(context->Global(), callback, argc, argv);
    (void)ignored;
}

// libuv merges sends, so each wake-up takes everything queued.
void UvCallback(uv_async_t*) {
    AudioEventRecord* record = g_audioEvents.TakeAll();
    while (record != nullptr) {
        AudioEventRecord* next = record->pNext;
        const AudioDelivery delivery = HandleAudioEvent(*record);
        FreeAudioEventRecord(record);
        if (delivery.nArgs > 0)
            EmitAudioEvent(delivery.nArgs, delivery.nCode, delivery.nPosition);
        record = next;
    }
}

int WakeLoop(void* pContext) {
    return uv_async_send(static_cast<uv_async_t*>(pContext));
}

#if BRISOLA_CLEANUP_HOOKS
void Teardown(void*) {
    g_audioEvents.Close();  // from here library threads only have their records freed
    if (g_delivery.pAsync != nullptr) {
        uv_close(reinterpret_cast<uv_handle_t*>(g_delivery.pAsync),
                 [](uv_handle_t* handle) { delete reinterpret_cast<uv_async_t*>(handle); });
        g_delivery.pAsync = nullptr;
    }
    delete g_delivery.pAsyncResource;
    g_delivery.pAsyncResource = nullptr;
    g_delivery.eventCallback.Reset();
    g_delivery.context.Reset();
}
#else
// Node 6 closes no handles at exit: the library's threads only stop waking the loop.
void CloseAtExit(void*) {
    g_audioEvents.Close();
}
#endif

}  // namespace

void BindAudioEvents(Isolate* isolate, Local<Context> context) {
    if (g_delivery.pAsync != nullptr)
        return;
    uv_loop_t* loop = Nan::GetCurrentEventLoop();
    uv_async_t* async = new uv_async_t();
    if (loop == nullptr || uv_async_init(loop, async, UvCallback) != 0) {
        delete async;
        AUDIO_DIAGNOSTIC("the event wake-up could not be bound to the loop");
        return;
    }
    uv_unref(reinterpret_cast<uv_handle_t*>(async));  // playing sounds do not keep the process
    g_delivery.pIsolate = isolate;
    g_delivery.pAsync = async;
    g_delivery.context.Reset(isolate, context);
    g_delivery.pAsyncResource = new Nan::AsyncResource("brisola:AudioEvent");
    g_audioEvents.Open(WakeLoop, async);
#if BRISOLA_CLEANUP_HOOKS
    node::AddEnvironmentCleanupHook(isolate, Teardown, nullptr);
#else
    node::AtExit(CloseAtExit);
#endif
}

void SetEventCallback(Isolate* isolate, Local<Function> callback) {
    g_delivery.eventCallback.Reset(isolate, callback);
}
