// The JS side of audio events: one libuv async handle bound on the loop thread, emptying
// g_audioEvents at each wake-up and calling the stored JS function through
// node::MakeCallback for each event, in the order the library signalled them.
#include "event_delivery.h"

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
    Global<Function> eventCallback;  // g_eventCallback
    Global<Object> resource;
    node::async_context asyncContext{0, 0};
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
    v8::MaybeLocal<Value> ignored = node::MakeCallback(isolate, context->Global(), callback, argc,
                                                       argv, g_delivery.asyncContext);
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

void Teardown(void*) {
    g_audioEvents.Close();  // from here library threads only have their records freed
    if (g_delivery.pAsync != nullptr) {
        uv_close(reinterpret_cast<uv_handle_t*>(g_delivery.pAsync),
                 [](uv_handle_t* handle) { delete reinterpret_cast<uv_async_t*>(handle); });
        g_delivery.pAsync = nullptr;
    }
    if (g_delivery.pIsolate != nullptr) {
        node::EmitAsyncDestroy(g_delivery.pIsolate, g_delivery.asyncContext);
    }
    g_delivery.eventCallback.Reset();
    g_delivery.resource.Reset();
    g_delivery.context.Reset();
}

}  // namespace

void BindAudioEvents(Isolate* isolate, Local<Context> context) {
    if (g_delivery.pAsync != nullptr)
        return;
    uv_loop_t* loop = node::GetCurrentEventLoop(isolate);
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
    Local<Object> resource = Object::New(isolate);
    g_delivery.resource.Reset(isolate, resource);
    g_delivery.asyncContext = node::EmitAsyncInit(isolate, resource, "brisola:AudioEvent");
    g_audioEvents.Open(WakeLoop, async);
    node::AddEnvironmentCleanupHook(isolate, Teardown, nullptr);
}

void SetEventCallback(Isolate* isolate, Local<Function> callback) {
    g_delivery.eventCallback.Reset(isolate, callback);
}
