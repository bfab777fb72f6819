// Bench-only add-on: the cheapest native function that does what one play step must do at
// least, calling a JS callback with three strings made from native bytes. The playback
// bench compares a step of mirelo against it.
#include <node.h>

#include <string>
#include <vector>

namespace {

using v8::Array;
using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::NewStringType;
using v8::String;
using v8::Value;

struct Triple {
    std::string id, json, cast;
};
std::vector<Triple> g_triples;
size_t g_next = 0;

std::string Utf8(Isolate* isolate, Local<Value> value) {
#if NODE_MODULE_VERSION < 57
    (void)isolate;  // node 6's V8 takes the value alone
    String::Utf8Value text(value);
#else
    String::Utf8Value text(isolate, value);
#endif
    return *text != nullptr ? std::string(*text, static_cast<size_t>(text.length()))
                            : std::string();
}

Local<String> NewUtf8(Isolate* isolate, const std::string& text) {
    return String::NewFromUtf8(isolate, text.data(), NewStringType::kNormal,
                               static_cast<int>(text.size()))
        .ToLocalChecked();
}

// Prepare([[id, json, cast], ...]): the texts that Step hands out, in turn.
void Prepare(const FunctionCallbackInfo<Value>& info) {
    Isolate* isolate = info.GetIsolate();
    Local<Context> context = isolate->GetCurrentContext();
    g_triples.clear();
    g_next = 0;
    Local<Array> rows = info[0].As<Array>();
    for (uint32_t i = 0; i < rows->Length(); ++i) {
        Local<Array> row = rows->Get(context, i).ToLocalChecked().As<Array>();
        g_triples.push_back({Utf8(isolate, row->Get(context, 0).ToLocalChecked()),
                             Utf8(isolate, row->Get(context, 1).ToLocalChecked()),
                             Utf8(isolate, row->Get(context, 2).ToLocalChecked())});
    }
}

// Step(callback): calls the callback with the next prepared texts; returns 0.
void Step(const FunctionCallbackInfo<Value>& info) {
    Isolate* isolate = info.GetIsolate();
    HandleScope scope(isolate);
    Local<Context> context = isolate->GetCurrentContext();
    const Triple& t = g_triples[g_next];
    g_next = (g_next + 1) % g_triples.size();
    Local<Value> argv[3] = {NewUtf8(isolate, t.id), NewUtf8(isolate, t.json),
                            NewUtf8(isolate, t.cast)};
    v8::MaybeLocal<Value> ignored =
        info[0].As<Function>()->Call(context, context->Global(), 3, argv);
    (void)ignored;
    info.GetReturnValue().Set(0);
}

void Init(Local<v8::Object> exports, Local<Value>, void*) {
    NODE_SET_METHOD(exports, "Prepare", Prepare);
    NODE_SET_METHOD(exports, "Step", Step);
}

}  // namespace

NODE_MODULE(NODE_GYP_MODULE_NAME, Init)
