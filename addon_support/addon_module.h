// What both add-on frames (mirelo's and brisola's) share to become a node module: the
// table of their JS functions and the loop that binds it, and the module record with its
// registration for both hosts, node 6 (add-on interface 48, one thread) and later nodes
// (context-aware: every thread that loads the module gets its own exports). V8 and node
// code, included only by the frames.
#ifndef ADDON_SUPPORT_ADDON_MODULE_H
#define ADDON_SUPPORT_ADDON_MODULE_H

#include <nan.h>
#include <node.h>

#include <cstddef>

// Node 6 loads an add-on once per process, in its one thread. Later hosts load it again
// in every worker thread, so the frames keep their state per thread there.
#define ADDON_PER_THREAD (NODE_MAJOR_VERSION >= 12)

namespace addon {

// One JS function of a module: the name it is exported under and what it calls.
struct JsFunction {
    const char* name;
    v8::FunctionCallback callback;
};

// Sets each function of `functions` on `exports` under its name, in table order (the
// order scripts see in Object.keys). A function V8 cannot make is left out.
template <std::size_t N>
void ExportFunctions(v8::Local<v8::Object> exports, const JsFunction (&functions)[N]) {
    // The loading thread's isolate: newer V8s no longer ask an object for its own.
    v8::Isolate* isolate = v8::Isolate::GetCurrent();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    for (const JsFunction& fn : functions) {
        v8::HandleScope scope(isolate);
        v8::Local<v8::FunctionTemplate> tpl = v8::FunctionTemplate::New(isolate, fn.callback);
        v8::Local<v8::Function> function;
        if (!tpl->GetFunction(context).ToLocal(&function))
            continue;
        v8::Local<v8::String> name = Nan::New<v8::String>(fn.name).ToLocalChecked();
        function->SetName(name);
        Nan::Set(exports, name, function).FromJust();
    }
}

}  // namespace addon

// The module record `record` of the module `name` (the name the host's checks use; `file`
// only for its diagnostics), whose register function is `init(exports, module, priv)`.
// The record carries NODE_MODULE_VERSION, the interface of the headers built against:
// hosts refuse others. (The record's fields in order: version, flags, the host's handle,
// file, register function, context-aware register function, name, private data, link.)
// Used once, at file scope, then registered by one of the two macros below.
#if ADDON_PER_THREAD
// Context-aware: the host may call the register function once in each thread that loads
// the module. A thread that loads it after every earlier loader has ended finds it still
// mapped (the frames are linked never to be unloaded), so the load-time registration does
// not run again; the host then asks for the initializer by its well-known name, which
// is therefore exported too.
#define ADDON_MODULE(record, file, name, init)                                           \
    namespace {                                                                          \
    void record##ContextInit(v8::Local<v8::Object> exports, v8::Local<v8::Value> module, \
                             v8::Local<v8::Context>, void* priv) {                       \
        init(exports, module, priv);                                                     \
    }                                                                                    \
    node::node_module record = {NODE_MODULE_VERSION, 0,    nullptr, file,   nullptr,     \
                                record##ContextInit, name, nullptr, nullptr};            \
    }                                                                                    \
    extern "C" __attribute__((visibility("default"))) void NODE_MODULE_INITIALIZER(      \
        v8::Local<v8::Object> exports, v8::Local<v8::Value> module,                      \
        v8::Local<v8::Context> context) {                                                \
        record##ContextInit(exports, module, context, nullptr);                          \
    }
#else
#define ADDON_MODULE(record, file, name, init)                                         \
    namespace {                                                                        \
    node::node_module record = {                                                       \
        NODE_MODULE_VERSION, 0, nullptr, file, init, nullptr, name, nullptr, nullptr}; \
    }
#endif

// Registers `record` with the host while the library is being loaded. The library exports
// `symbol`, which node 6 looks for, in one of the two forms a load-time initializer can
// take; each frame keeps the form its users already find in its symbol table:
// - ADDON_REGISTER_FUNCTION: `symbol` is the load-time function itself (a text symbol);
// - ADDON_REGISTER_ENTRY: `symbol` is the entry of the file's table of load-time
//   initializers, a data pointer to the function that registers.
#define ADDON_REGISTER_FUNCTION(symbol, record)                                    \
    extern "C" __attribute__((constructor, visibility("default"))) void symbol() { \
        node_module_register(&record);                                             \
    }

#define ADDON_REGISTER_ENTRY(symbol, record)                                     \
    namespace {                                                                  \
    void symbol##Register() {                                                    \
        node_module_register(&record);                                           \
    }                                                                            \
    }                                                                            \
    extern "C" {                                                                 \
    __attribute__((visibility("default"), used,                                  \
                   section(".init_array"))) void (*symbol)() = symbol##Register; \
    }

#endif  // ADDON_SUPPORT_ADDON_MODULE_H
