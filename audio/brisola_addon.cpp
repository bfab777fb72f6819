// The brisola add-on: its module record, the CAuEngine wrapper and the twelve JS functions
// with their argument tests. The work behind them is audio_calls.cpp; events travel back
// through event_delivery.cpp.
#include <nan.h>
#include <node.h>
#include <node_object_wrap.h>

#include <cstring>

#include "audio_calls.h"
#include "audio_events.h"
#include "event_delivery.h"
#include "platform.h"

namespace {

using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Global;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

constexpr size_t kPathUnits = 260;

class CAuEngine : public node::ObjectWrap {
public:
    static void Init(Isolate* isolate);
    static void New(const FunctionCallbackInfo<Value>& info);
    static void NewInstance(const FunctionCallbackInfo<Value>& info);
    // The engine behind `value`: false when it is not a CAuEngine object; *ppEngine is
    // null for an object whose wrapper is gone.
    static bool FromValue(Isolate* isolate, Local<Value> value, CAuEngine** ppEngine);
#if BRISOLA_CLEANUP_HOOKS
    static void Teardown(void*);
#endif

    char16_t m_szPath[kPathUnits] = {};
    uint32_t m_hAudioOut = 0;

private:
    // Heap-held: V8 handles must not be destroyed by the runtime after the isolate.
    static Global<Function>& s_constructor;
    static Global<FunctionTemplate>& s_template;
};

Global<Function>& CAuEngine::s_constructor = *new Global<Function>();
Global<FunctionTemplate>& CAuEngine::s_template = *new Global<FunctionTemplate>();

void CAuEngine::Init(Isolate* isolate) {
    Local<Context> context = isolate->GetCurrentContext();
    Local<FunctionTemplate> tpl = FunctionTemplate::New(isolate, New);
    tpl->SetClassName(Nan::New("CAuEngine").ToLocalChecked());
    tpl->InstanceTemplate()->SetInternalFieldCount(1);
    s_constructor.Reset();
    s_template.Reset(isolate, tpl);
    Local<Function> constructor;
    if (tpl->GetFunction(context).ToLocal(&constructor))
        s_constructor.Reset(isolate, constructor);
}

#if BRISOLA_CLEANUP_HOOKS
void CAuEngine::Teardown(void*) {
    s_constructor.Reset();
    s_template.Reset();
}
#endif

void CAuEngine::New(const FunctionCallbackInfo<Value>& info) {
    if (info.NewTarget()->IsUndefined())
        return NewInstance(info);  // called without new
    CAuEngine* engine = new CAuEngine();
    engine->Wrap(info.This());
    info.GetReturnValue().Set(info.This());
}

void CAuEngine::NewInstance(const FunctionCallbackInfo<Value>& info) {
    Isolate* isolate = info.GetIsolate();
    if (s_constructor.IsEmpty())
        return;
    Local<Function> constructor = s_constructor.Get(isolate);
    Local<Value> argv[1] = {info.Length() > 0 ? info[0] : Local<Value>(v8::Undefined(isolate))};
    Local<Object> instance;
    if (constructor->NewInstance(isolate->GetCurrentContext(), 1, argv).ToLocal(&instance)) {
        info.GetReturnValue().Set(instance);
    }
}

bool CAuEngine::FromValue(Isolate* isolate, Local<Value> value, CAuEngine** ppEngine) {
    *ppEngine = nullptr;
    if (!value->IsObject() || s_template.IsEmpty())
        return false;
    // Only objects made by our constructor carry our wrapper in field 0.
    if (!s_template.Get(isolate)->HasInstance(value))
        return false;
    Local<Object> object = value.As<Object>();
    if (object->InternalFieldCount() < 1)
        return false;
    *ppEngine = node::ObjectWrap::Unwrap<CAuEngine>(object);
    return true;
}

// ---- Argument tests ----------------------------------------------------------------------

bool IsInt32(Local<Value> value) {
    return value->IsInt32();
}
bool IsUint32(Local<Value> value) {
    return value->IsUint32();
}

int32_t Int32Of(Isolate* isolate, Local<Value> value) {
    return value->Int32Value(isolate->GetCurrentContext()).FromMaybe(0);
}
uint32_t Uint32Of(Isolate* isolate, Local<Value> value) {
    return value->Uint32Value(isolate->GetCurrentContext()).FromMaybe(0);
}

// Tests the argument count and the engine argument; false when the call must answer false.
bool EngineArgument(const FunctionCallbackInfo<Value>& info, int count, CAuEngine** ppEngine) {
    *ppEngine = nullptr;
    if (info.Length() < count)
        return false;
    return CAuEngine::FromValue(info.GetIsolate(), info[0], ppEngine);
}

void ReturnBool(const FunctionCallbackInfo<Value>& info, bool result) {
    info.GetReturnValue().Set(result);
}

// ---- The JS functions ----------------------------------------------------------------------

void JsWaveOutGetNumDevs(const FunctionCallbackInfo<Value>& info) {
    HandleScope scope(info.GetIsolate());
    info.GetReturnValue().Set(
        Integer::NewFromUnsigned(info.GetIsolate(), platform::WaveOutDeviceCount()));
}

void JsInitSonolux(const FunctionCallbackInfo<Value>& info) {
    HandleScope scope(info.GetIsolate());
    ReturnBool(info, InitAudio());
}

void JsUnInitSonolux(const FunctionCallbackInfo<Value>& info) {
    HandleScope scope(info.GetIsolate());
    UnInitAudio();
    ReturnBool(info, true);
}

void JsAudioOutFileOpen(const FunctionCallbackInfo<Value>& info) {
    Isolate* isolate = info.GetIsolate();
    HandleScope scope(isolate);
    if (info.Length() < 3 || !info[0]->IsString() || !IsInt32(info[1]) || !info[2]->IsFunction()) {
        info.GetReturnValue().Set(0);
        return;
    }
    Nan::Utf8String path(info[0]);
    const int32_t device = Int32Of(isolate, info[1]);
    SetEventCallback(isolate, info[2].As<Function>());

    CAuEngine::NewInstance(info);
    Local<Value> result = info.GetReturnValue().Get();
    CAuEngine* engine = nullptr;
    if (!CAuEngine::FromValue(isolate, result, &engine) || engine == nullptr) {
        AUDIO_DIAGNOSTIC("AudioOutFileOpen made no engine");
        return;
    }
    // A path that does not convert, or does not fit with its terminator, reaches the
    // library empty: it opens nothing rather than some other file.
    char16_t* wide = nullptr;
    Utf8ToWide(*path != nullptr ? *path : "", &wide);
    std::memset(engine->m_szPath, 0, sizeof engine->m_szPath);
    if (wide != nullptr) {
        size_t units = 0;
        while (wide[units] != 0) ++units;
        if (units < kPathUnits)
            std::memcpy(engine->m_szPath, wide, units * sizeof(char16_t));
    }
    engine->m_hAudioOut = OpenSound(device, engine->m_szPath, engine);
    delete[] wide;
}

void JsAudioOutClose(const FunctionCallbackInfo<Value>& info) {
    Isolate* isolate = info.GetIsolate();
    HandleScope scope(isolate);
    CAuEngine* engine = nullptr;
    if (!EngineArgument(info, 1, &engine))
        return ReturnBool(info, false);
    if (engine != nullptr)
        CloseSound(&engine->m_hAudioOut);
    info.GetReturnValue().Set(Nan::New("mirelo_AudioOutClose_ok").ToLocalChecked());
}

void PlayOrPause(const FunctionCallbackInfo<Value>& info, int32_t flag) {
    HandleScope scope(info.GetIsolate());
    CAuEngine* engine = nullptr;
    if (!EngineArgument(info, 1, &engine) || engine == nullptr)
        return ReturnBool(info, false);
    ReturnBool(info, PlaySound(engine->m_hAudioOut, flag));
}

void JsAudioOutPlay(const FunctionCallbackInfo<Value>& info) {
    PlayOrPause(info, 0);
}
void JsAudioOutPause(const FunctionCallbackInfo<Value>& info) {
    PlayOrPause(info, 1);
}

void JsAudioOutSetSpeed(const FunctionCallbackInfo<Value>& info) {
    Isolate* isolate = info.GetIsolate();
    HandleScope scope(isolate);
    CAuEngine* engine = nullptr;
    if (!EngineArgument(info, 2, &engine) || !IsInt32(info[1]))
        return ReturnBool(info, false);
    if (engine == nullptr) {
        AUDIO_DIAGNOSTIC("AudioOutSetSpeed on an engine without its wrapper");
        return ReturnBool(info, false);
    }
    ReturnBool(info, SetSoundSpeed(engine->m_hAudioOut, Int32Of(isolate, info[1])));
}

void JsAudioOutSeek(const FunctionCallbackInfo<Value>& info) {
    Isolate* isolate = info.GetIsolate();
    HandleScope scope(isolate);
    CAuEngine* engine = nullptr;
    if (!EngineArgument(info, 2, &engine) || !IsInt32(info[1]) || engine == nullptr) {
        return ReturnBool(info, false);
    }
    ReturnBool(info, SeekSound(engine->m_hAudioOut, Int32Of(isolate, info[1])));
}

void JsAudioOutSetDuration(const FunctionCallbackInfo<Value>& info) {
    Isolate* isolate = info.GetIsolate();
    HandleScope scope(isolate);
    CAuEngine* engine = nullptr;
    if (!EngineArgument(info, 3, &engine) || !IsInt32(info[1]) || !IsInt32(info[2]) ||
        engine == nullptr) {
        return ReturnBool(info, false);
    }
    ReturnBool(info, SetSoundRange(engine->m_hAudioOut, Int32Of(isolate, info[1]),
                                   Int32Of(isolate, info[2])));
}

void JsAudioOutSetEventMask(const FunctionCallbackInfo<Value>& info) {
    Isolate* isolate = info.GetIsolate();
    HandleScope scope(isolate);
    CAuEngine* engine = nullptr;
    if (!EngineArgument(info, 2, &engine) || !IsUint32(info[1]) || engine == nullptr) {
        return ReturnBool(info, false);
    }
    ReturnBool(info, SetSoundEventMask(engine->m_hAudioOut, Uint32Of(isolate, info[1])));
}

void JsAudioOutGetWholeDuration(const FunctionCallbackInfo<Value>& info) {
    Isolate* isolate = info.GetIsolate();
    HandleScope scope(isolate);
    CAuEngine* engine = nullptr;
    if (!EngineArgument(info, 1, &engine))
        return ReturnBool(info, false);
    const uint32_t duration = engine != nullptr ? SoundWholeDuration(engine->m_hAudioOut) : 0;
    info.GetReturnValue().Set(Integer::NewFromUnsigned(isolate, duration));
}

// ---- Registration ------------------------------------------------------------------------

struct JsFunction {
    const char* name;
    v8::FunctionCallback callback;
};

// In registration order.
const JsFunction kJsFunctions[] = {
    {"waveOutGetNumDevs", JsWaveOutGetNumDevs},
    {"InitSonolux", JsInitSonolux},
    {"UnInitSonolux", JsUnInitSonolux},
    {"AudioOutFileOpen", JsAudioOutFileOpen},
    {"AudioOutClose", JsAudioOutClose},
    {"AudioOutPlay", JsAudioOutPlay},
    {"AudioOutPause", JsAudioOutPause},
    {"AudioOutSetSpeed", JsAudioOutSetSpeed},
    {"AudioOutSeek", JsAudioOutSeek},
    {"AudioOutSetDuration", JsAudioOutSetDuration},
    {"AudioOutSetEventMask", JsAudioOutSetEventMask},
    {"AudioOutGetWholeDuration", JsAudioOutGetWholeDuration},
};

void ModuleInit(Local<Object> exports, Local<Value>, void*) {
    Isolate* isolate = exports->GetIsolate();
    Local<Context> context = isolate->GetCurrentContext();
    CAuEngine::Init(isolate);
    BindAudioEvents(isolate, context);
#if BRISOLA_CLEANUP_HOOKS
    static bool s_bHooked = false;  // a hook may be added only once
    if (!s_bHooked) {
        node::AddEnvironmentCleanupHook(isolate, CAuEngine::Teardown, nullptr);
        s_bHooked = true;
    }
#endif
    for (const JsFunction& fn : kJsFunctions) {
        HandleScope scope(isolate);
        Local<FunctionTemplate> tpl = FunctionTemplate::New(isolate, fn.callback);
        Local<Function> function;
        if (!tpl->GetFunction(context).ToLocal(&function))
            continue;
        Local<String> name = Nan::New(fn.name).ToLocalChecked();
        function->SetName(name);
        Nan::Set(exports, name, function).FromJust();
    }
}

node::node_module g_brisolaModule = {
    NODE_MODULE_VERSION,  // the host's own add-on interface version
    0,
    nullptr,
    __FILE__,
    ModuleInit,
    nullptr,
    "brisola",
    nullptr,
    nullptr,
};

// Hands the record to the host while the library is being loaded.
void RegisterModule() {
    node_module_register(&g_brisolaModule);
}

}  // namespace

extern "C" {
// The exported pointer is itself the load-time initialiser table's entry for RegisterModule.
__attribute__((visibility("default"), used,
               section(".init_array"))) void (*_register_brisola_)() = RegisterModule;
}
