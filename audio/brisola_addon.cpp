// The brisola add-on: its module record, the CAuEngine wrapper and the twelve JS functions
// with their argument tests. The work behind them is audio_calls.cpp; events travel back
// through event_delivery.cpp.
#include <nan.h>
#include <node.h>
#include <node_object_wrap.h>

#include <cstring>

#include "addon_module.h"
#include "audio_calls.h"
#include "audio_diagnostic.h"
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
using v8::Value;

// Counts UTF-16 units with the terminator, so the longest path that reaches the library has 259.
constexpr size_t kPathUnits = 260;

// Ties a JS object to one opened sound. Once wrapped, the engine belongs to its JS object and is
// deleted after that object is garbage collected, so code here never deletes one itself.
class CAuEngine : public node::ObjectWrap {
public:
    // Must run on a thread before NewInstance or FromValue can succeed there; until then both find
    // no constructor or template and refuse.
    static void Init(Isolate* isolate);
    static void New(const FunctionCallbackInfo<Value>& info);
    static void NewInstance(const FunctionCallbackInfo<Value>& info);
    // The engine behind `value`: false when it is not a CAuEngine object; *ppEngine is
    // null for an object whose wrapper is gone.
    static bool FromValue(Isolate* isolate, Local<Value> value, CAuEngine** ppEngine);
#if ADDON_PER_THREAD
    static void Teardown(void*);
#endif

    char16_t m_szPath[kPathUnits] = {};
    // 0 means no open sound. A close writes 0 back, so a second close of the same engine skips the
    // library.
    uint32_t m_hAudioOut = 0;

private:
    // The constructor and template of this thread's isolate, made by Init on the thread.
    // Heap-held: V8 handles must not be destroyed by the runtime after the isolate.
    static thread_local Global<Function>* s_pConstructor;
    // Kept beside the constructor because FromValue needs the template to recognise its instances.
    static thread_local Global<FunctionTemplate>* s_pTemplate;
};

thread_local Global<Function>* CAuEngine::s_pConstructor = nullptr;
thread_local Global<FunctionTemplate>* CAuEngine::s_pTemplate = nullptr;

void CAuEngine::Init(Isolate* isolate) {
    Local<Context> context = isolate->GetCurrentContext();
    Local<FunctionTemplate> tpl = FunctionTemplate::New(isolate, New);
    tpl->SetClassName(Nan::New("CAuEngine").ToLocalChecked());
    // ObjectWrap stores the engine's pointer in internal field 0, so Wrap needs at least one such
    // field.
    tpl->InstanceTemplate()->SetInternalFieldCount(1);
    // A repeated Init on the same thread reuses the two holders, so the cleanup hook is added once
    // and Teardown frees each holder once.
    if (s_pConstructor == nullptr) {
        s_pConstructor = new Global<Function>();
        s_pTemplate = new Global<FunctionTemplate>();
#if ADDON_PER_THREAD
        node::AddEnvironmentCleanupHook(isolate, Teardown, nullptr);
#endif
    }
    // Emptied first: if the new function cannot be made, NewInstance then refuses, instead of
    // building objects from an older template that FromValue would no longer recognise.
    s_pConstructor->Reset();
    s_pTemplate->Reset(isolate, tpl);
    Local<Function> constructor;
    if (tpl->GetFunction(context).ToLocal(&constructor))
        s_pConstructor->Reset(isolate, constructor);
}

#if ADDON_PER_THREAD
// Runs while the isolate still exists, which deleting a filled Global requires. Nulling the
// pointers makes later calls refuse, and lets a new Init on this thread allocate and hook again.
void CAuEngine::Teardown(void*) {
    delete s_pConstructor;
    delete s_pTemplate;
    s_pConstructor = nullptr;
    s_pTemplate = nullptr;
}
#endif

void CAuEngine::New(const FunctionCallbackInfo<Value>& info) {
    // NewTarget is undefined for a plain call. NewInstance then constructs properly, which enters
    // New again with NewTarget set, so this goes round only once.
    if (info.NewTarget()->IsUndefined())
        return NewInstance(info);  // called without new
    CAuEngine* engine = new CAuEngine();
    engine->Wrap(info.This());
    info.GetReturnValue().Set(info.This());
}

// Leaves the new object in the call's return value, where JsAudioOutFileOpen picks it up again.
// When nothing can be made the return value stays unset and the script sees undefined.
void CAuEngine::NewInstance(const FunctionCallbackInfo<Value>& info) {
    Isolate* isolate = info.GetIsolate();
    if (s_pConstructor == nullptr || s_pConstructor->IsEmpty())
        return;
    Local<Function> constructor = s_pConstructor->Get(isolate);
    // Passes exactly one argument on, undefined when the caller gave none; New does not read it.
    Local<Value> argv[1] = {info.Length() > 0 ? info[0] : Local<Value>(v8::Undefined(isolate))};
    Local<Object> instance;
    if (constructor->NewInstance(isolate->GetCurrentContext(), 1, argv).ToLocal(&instance)) {
        info.GetReturnValue().Set(instance);
    }
}

bool CAuEngine::FromValue(Isolate* isolate, Local<Value> value, CAuEngine** ppEngine) {
    *ppEngine = nullptr;
    if (!value->IsObject() || s_pTemplate == nullptr || s_pTemplate->IsEmpty())
        return false;
    // Only objects made by our constructor carry our wrapper in field 0.
    if (!s_pTemplate->Get(isolate)->HasInstance(value))
        return false;
    Local<Object> object = value.As<Object>();
    if (object->InternalFieldCount() < 1)
        return false;
    *ppEngine = node::ObjectWrap::Unwrap<CAuEngine>(object);
    // True can come with a null engine, so callers test the pointer separately before using it.
    return true;
}

// ---- Argument tests ----------------------------------------------------------------------

bool IsInt32(Local<Value> value) {
    // Tests without converting: 3 passes, while 1.5, the string "3" and 2147483648 are refused.
    return value->IsInt32();
}
bool IsUint32(Local<Value> value) {
    return value->IsUint32();
}

int32_t Int32Of(Isolate* isolate, Local<Value> value) {
    // Callers test with IsInt32 first, so the conversion runs no script code and the fallback 0 is
    // only a formality.
    return value->Int32Value(isolate->GetCurrentContext()).FromMaybe(0);
}
uint32_t Uint32Of(Isolate* isolate, Local<Value> value) {
    return value->Uint32Value(isolate->GetCurrentContext()).FromMaybe(0);
}

// Tests the argument count and the engine argument; false when the call must answer false.
bool EngineArgument(const FunctionCallbackInfo<Value>& info, int count, CAuEngine** ppEngine) {
    *ppEngine = nullptr;
    // Extra arguments are accepted and ignored; only too few are refused.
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
    UnInitAudio(TheAudioCore(), ThisAudioLoop());
    // Engine objects are released only after the library has shut down. UnInitAudio reports no
    // result, so the answer is true in every case.
    ForgetAllSoundEngines();
    ReturnBool(info, true);
}

void JsAudioOutFileOpen(const FunctionCallbackInfo<Value>& info) {
    Isolate* isolate = info.GetIsolate();
    HandleScope scope(isolate);
    // Bad arguments answer the number 0, not false as in the other functions; on success the
    // script gets an engine object.
    if (info.Length() < 3 || !info[0]->IsString() || !IsInt32(info[1]) || !info[2]->IsFunction()) {
        info.GetReturnValue().Set(0);
        return;
    }
    Nan::Utf8String path(info[0]);
    const int32_t device = Int32Of(isolate, info[1]);
    // Set before the open, so the function is in place before the new sound's first event can be
    // delivered.
    SetEventCallback(isolate, info[2].As<Function>());

    CAuEngine::NewInstance(info);
    // The engine object is already the function's result here. It stays so whatever handle the
    // open brings, and the handle is not tested below.
    Local<Value> result = info.GetReturnValue().Get();
    CAuEngine* engine = nullptr;
    if (!CAuEngine::FromValue(isolate, result, &engine) || engine == nullptr) {
        AUDIO_DIAGNOSTIC("AudioOutFileOpen made no engine");
        return;
    }
    // A path that does not convert, or does not fit with its terminator, reaches the
    // library empty: it opens nothing rather than some other file.
    char16_t* wide = nullptr;
    // Utf8String holds null when the value could not be converted; the empty string stands in for
    // it.
    Utf8ToWide(*path != nullptr ? *path : "", &wide);
    std::memset(engine->m_szPath, 0, sizeof engine->m_szPath);
    if (wide != nullptr) {
        size_t units = 0;
        while (wide[units] != 0) ++units;
        // Copies the units without their terminator, which the cleared array supplies. 259 units
        // fit with one zero left; 260 are not copied and the path stays empty.
        if (units < kPathUnits)
            std::memcpy(engine->m_szPath, wide, units * sizeof(char16_t));
    }
    // The engine itself travels as the library's user pointer.
    engine->m_hAudioOut =
        OpenSound(TheAudioCore(), ThisAudioLoop(), device, engine->m_szPath, engine);
    // Associates the handle with its JS object; JsAudioOutClose undoes this with
    // ForgetSoundEngine.
    SetSoundEngine(isolate, engine->m_hAudioOut, result.As<Object>());
    delete[] wide;
}

void JsAudioOutClose(const FunctionCallbackInfo<Value>& info) {
    Isolate* isolate = info.GetIsolate();
    HandleScope scope(isolate);
    CAuEngine* engine = nullptr;
    if (!EngineArgument(info, 1, &engine))
        return ReturnBool(info, false);
    if (engine != nullptr && engine->m_hAudioOut != 0) {
        // CloseSound sets the engine's handle to 0, so the value is saved for ForgetSoundEngine.
        const uint32_t handle = engine->m_hAudioOut;
        CloseSound(TheAudioCore(), ThisAudioLoop(), &engine->m_hAudioOut);
        ForgetSoundEngine(handle);
    }
    // This text, with its mirelo_ prefix, is the answer the user interface has always
    // received from a close (also when nothing was closed) and may compare: kept as it is.
    info.GetReturnValue().Set(Nan::New("mirelo_AudioOutClose_ok").ToLocalChecked());
}

// Play and pause are one library call that differs only in the flag: 0 plays, 1 pauses.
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
    // Reached only with valid arguments, so a wrong speed answers false without a debug report.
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
    // Success also moves the clock's base, hence the core and loop arguments. With a base of 5000
    // and 250 ms played since the last start event, the next position reported is 5250.
    ReturnBool(info, SeekSound(TheAudioCore(), ThisAudioLoop(), engine->m_hAudioOut,
                               Int32Of(isolate, info[1])));
}

void JsAudioOutSetDuration(const FunctionCallbackInfo<Value>& info) {
    Isolate* isolate = info.GetIsolate();
    HandleScope scope(isolate);
    CAuEngine* engine = nullptr;
    if (!EngineArgument(info, 3, &engine) || !IsInt32(info[1]) || !IsInt32(info[2]) ||
        engine == nullptr) {
        return ReturnBool(info, false);
    }
    // The first number is the start, which becomes the clock's base on success; the second is the
    // bound.
    ReturnBool(info, SetSoundRange(TheAudioCore(), ThisAudioLoop(), engine->m_hAudioOut,
                                   Int32Of(isolate, info[1]), Int32Of(isolate, info[2])));
}

void JsAudioOutSetEventMask(const FunctionCallbackInfo<Value>& info) {
    Isolate* isolate = info.GetIsolate();
    HandleScope scope(isolate);
    CAuEngine* engine = nullptr;
    // The mask is unsigned so that its top bit can be used: 2147483648 passes, -1 is refused.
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
    // A missing wrapper answers 0, while a failed argument test answers false, so scripts can tell
    // the two apart.
    const uint32_t duration = engine != nullptr ? SoundWholeDuration(engine->m_hAudioOut) : 0;
    info.GetReturnValue().Set(Integer::NewFromUnsigned(isolate, duration));
}

// ---- Registration ------------------------------------------------------------------------

// In registration order.
const addon::JsFunction kJsFunctions[] = {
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

// Runs in each thread that loads the module, and sets up that thread's constructor and event side
// before exporting the functions that rely on them.
void ModuleInit(Local<Object> exports, Local<Value>, void*) {
    Isolate* isolate = Isolate::GetCurrent();  // newer V8s no longer ask an object for it
    CAuEngine::Init(isolate);
    BindAudioEvents(isolate, isolate->GetCurrentContext());
    addon::ExportFunctions(exports, kJsFunctions);
}

}  // namespace

// Stands outside the unnamed namespace because the macro may define an exported function, which
// would get internal linkage inside it. The record must come before the registration below, which
// takes its address.
ADDON_MODULE(g_brisolaModule, "audio/brisola", "brisola", ModuleInit)
// The library's one exported symbol for node 6: a data symbol, the initializer table's entry.
ADDON_REGISTER_ENTRY(_register_brisola_, g_brisolaModule)
