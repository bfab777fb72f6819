// Bench-only add-on: a native thread signals audio events through brisola's own callback,
// queue and delivery (event_delivery.cpp), as the Sonolux library's thread does.
#include <node.h>

#include <thread>

#include "audio_core.h"
#include "event_delivery.h"

namespace {

constexpr uint32_t kHandle = 0xB0B0;
std::thread* g_pThread = nullptr;

// Run(count, fn): fn receives (1) and then count times (4, position).
void Run(const v8::FunctionCallbackInfo<v8::Value>& info) {
    v8::Isolate* isolate = info.GetIsolate();
    if (info.Length() < 2 || !info[0]->IsUint32() || !info[1]->IsFunction())
        return;
    const uint32_t count = info[0].As<v8::Uint32>()->Value();
    SetEventCallback(isolate, info[1].As<v8::Function>());
    // A fresh clock for the handle, whose events this thread owns, as after an open.
    TheAudioCore().Forget(ThisAudioLoop(), kHandle);
    TheAudioCore().BeginOpen();
    TheAudioCore().EndOpen(ThisAudioLoop(), kHandle);
    if (g_pThread != nullptr) {
        g_pThread->join();
        delete g_pThread;
    }
    g_pThread = new std::thread([count] {
        uint8_t format[18] = {};
        format[8] = 0x80;  // 16000 bytes per second, little-endian
        format[9] = 0x3E;
        CAudioCore::OnAudioOutEvent(kHandle, nullptr, 1, format, sizeof format);
        const uint8_t played[16] = {};
        for (uint32_t i = 0; i < count; ++i) {
            CAudioCore::OnAudioOutEvent(kHandle, nullptr, 4, played, sizeof played);
        }
    });
}

void ModuleInit(v8::Local<v8::Object> exports, v8::Local<v8::Value>, void*) {
    v8::Isolate* isolate = v8::Isolate::GetCurrent();  // newer V8s no longer ask an object for it
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    BindAudioEvents(isolate, context);
    v8::Local<v8::Function> run =
        v8::FunctionTemplate::New(isolate, Run)->GetFunction(context).ToLocalChecked();
    exports->Set(context, v8::String::NewFromUtf8Literal(isolate, "Run"), run).Check();
}

node::node_module g_module = {
    NODE_MODULE_VERSION,    0,       nullptr, __FILE__, ModuleInit, nullptr,
    "brisola_events_bench", nullptr, nullptr,
};

}  // namespace

extern "C" __attribute__((constructor)) void _register_brisola_events_bench_() {
    node_module_register(&g_module);
}
