// The mirelo add-on frame: the module record, the JS functions and the argument
// rules they share. Everything else is the plain C++ engine behind ScriptPlayer. Builds
// against node 6 (add-on interface 48) and today's node; NAN covers the calls that differ.
#include <nan.h>
#include <node.h>
#include <node_buffer.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "addon_module.h"
#include "file_cipher.h"
#include "lesson_reading.h"
#include "platform.h"
#include "script_node.h"
#include "script_player.h"

namespace {

using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

#if ADDON_PER_THREAD
// One per thread that loaded the module (the main thread, each worker): made by the
// thread's ModuleInit, deleted when the thread's environment ends.
thread_local ScriptPlayer* g_pPlayer = nullptr;

void DeletePlayer(void*) {
    delete g_pPlayer;
    g_pPlayer = nullptr;
}
#else
// One for the process; whatever is loaded at exit is abandoned with it.
ScriptPlayer* g_pPlayer = nullptr;
#endif

// The JS functions exist only after ModuleInit has run on their thread.
ScriptPlayer& Player() {
    return *g_pPlayer;
}

// ---- Argument rules -------------------------------------------------------------------

// 0 when the first `count` arguments are there and are strings; otherwise the result the
// function must give: 1 for too few, 2 for a non-string (first argument tested first).
int CheckStringArguments(const FunctionCallbackInfo<Value>& info, int count) {
    if (info.Length() < count)
        return 1;
    for (int i = 0; i < count; ++i) {
        if (!info[i]->IsString())
            return 2;
    }
    return 0;
}

// The engine's texts end at their first zero character; cutting here means the text a
// function tests is the text it uses, whether it becomes a path, an id or a command.
std::string Utf8Argument(const FunctionCallbackInfo<Value>& info, int index) {
    Nan::Utf8String text(info[index]);
    return *text != nullptr ? std::string(*text) : std::string();
}

Local<String> NewUtf8(const std::string& text) {
    return Nan::New<String>(text.data(), static_cast<int>(text.size()))
        .FromMaybe(Nan::EmptyString());
}

bool IsAscii(const std::string& text) {
    unsigned char any = 0;
    for (const char c : text) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// The same string as NewUtf8 makes; plain ASCII, as most step texts are, is taken as it is
// instead of going through the UTF-8 decoder.
Local<String> NewStepText(const std::string& text) {
    if (!IsAscii(text))
        return NewUtf8(text);
    return String::NewFromOneByte(Isolate::GetCurrent(),
                                  reinterpret_cast<const uint8_t*>(text.data()),
                                  v8::NewStringType::kNormal, static_cast<int>(text.size()))
        .FromMaybe(Nan::EmptyString());
}

Local<String> NewLiteral(const char* text) {
    return Nan::New<String>(text).ToLocalChecked();
}

void ReturnInt(const FunctionCallbackInfo<Value>& info, int result) {
    info.GetReturnValue().Set(result);
}

// A node's texts as the script was given them, handed to it again while the node shows
// the same description: the id and the cast text never change, the description is kept
// under its key. Released with the node, on "Clear" or the next "Load".
class CJsTexts : public CHostTexts {
public:
    Nan::Global<String> m_id;
    Nan::Global<String> m_cast;
    Nan::Global<String> m_json[kKept];
};

// The three strings of a step with a node: those kept for the node when they are current,
// else new ones, which are kept.
void StepArguments(const StepTexts& texts, Local<Value> argv[3]) {
    std::unique_ptr<CHostTexts>& place = *texts.hostTexts;
    CJsTexts* kept = static_cast<CJsTexts*>(place.get());  // only this frame fills places
    int json = texts.kept;
    if (texts.written) {
        if (kept == nullptr) {
            kept = new CJsTexts();
            place.reset(kept);
            kept->m_id.Reset(NewStepText(texts.id));
            kept->m_cast.Reset(NewStepText(texts.cast));
        }
        json = kept->Take(texts.key);
        kept->m_json[json].Reset(NewStepText(texts.json));
    }
    argv[0] = Nan::New(kept->m_id);
    argv[1] = Nan::New(kept->m_json[json]);
    argv[2] = Nan::New(kept->m_cast);
}

// The callback of a play function: the script's first argument, called with the three
// texts of the step on the current context's global object. Its result is ignored; an
// exception it throws stays pending and reaches the calling script.
StepCallback MakeStepCallback(const FunctionCallbackInfo<Value>& info) {
    Isolate* isolate = info.GetIsolate();
    Local<Value> callback = info.Length() > 0 ? info[0] : Local<Value>(v8::Undefined(isolate));
    return [isolate, callback](const StepTexts* texts) {
        HandleScope scope(isolate);
        Local<Context> context = isolate->GetCurrentContext();
        if (!callback->IsFunction()) {
            Nan::ThrowTypeError("callback is not a function");
            return;
        }
        Local<Value> argv[3];
        if (texts != nullptr) {
            // The tree is not touched once the script runs: it may clear the lesson.
            StepArguments(*texts, argv);
        } else {
            argv[0] = NewLiteral("null");
            argv[1] = NewLiteral("<null>");
            argv[2] = NewLiteral("<null>");
        }
        v8::MaybeLocal<Value> ignored =
            Local<Function>::Cast(callback)->Call(context, context->Global(), 3, argv);
        (void)ignored;
    };
}

// ---- The JS functions -------------------------------------------------------------------

void JsLoad(const FunctionCallbackInfo<Value>& info) {
    HandleScope scope(info.GetIsolate());
    if (int rc = CheckStringArguments(info, 1))
        return ReturnInt(info, rc);
    ReturnInt(info, Player().Load(Utf8Argument(info, 0)));
}

void JsClear(const FunctionCallbackInfo<Value>& info) {
    HandleScope scope(info.GetIsolate());
    Player().Clear();
    ReturnInt(info, 0);
}

void JsStart(const FunctionCallbackInfo<Value>& info) {
    HandleScope scope(info.GetIsolate());
    ReturnInt(info, Player().Start(MakeStepCallback(info)));
}

void JsPlayNext(const FunctionCallbackInfo<Value>& info) {
    HandleScope scope(info.GetIsolate());
    ReturnInt(info, Player().PlayNext(MakeStepCallback(info)));
}

void JsPlayNextAction(const FunctionCallbackInfo<Value>& info) {
    HandleScope scope(info.GetIsolate());
    ReturnInt(info, Player().PlayNextAction());
}

void JsPlayPreAction(const FunctionCallbackInfo<Value>& info) {
    HandleScope scope(info.GetIsolate());
    ReturnInt(info, Player().PlayPreAction());
}

void JsReplayAction(const FunctionCallbackInfo<Value>& info) {
    HandleScope scope(info.GetIsolate());
    ReturnInt(info, Player().ReplayAction());
}

// Kept for the user interface, which still calls it: the engine takes no value from the
// script this way, so the call only answers 0.
void JsSetReturnValue(const FunctionCallbackInfo<Value>& info) {
    HandleScope scope(info.GetIsolate());
    ReturnInt(info, 0);
}

void JsNotify(const FunctionCallbackInfo<Value>& info) {
    HandleScope scope(info.GetIsolate());
    if (int rc = CheckStringArguments(info, 2))
        return ReturnInt(info, rc);
    const std::string command = Utf8Argument(info, 0);
    const std::string argument = Utf8Argument(info, 1);
    ReturnInt(info, Player().DispatchNotify(command.c_str(), argument.c_str()));
}

void JsGetCast(const FunctionCallbackInfo<Value>& info) {
    Isolate* isolate = info.GetIsolate();
    HandleScope scope(isolate);
    if (int rc = CheckStringArguments(info, 2))
        return ReturnInt(info, rc);
    const std::string text = Player().GetCastInfo(Utf8Argument(info, 0), Utf8Argument(info, 1));
    Local<String> result;
    if (Nan::New<String>(text.data(), static_cast<int>(text.size())).ToLocal(&result)) {
        info.GetReturnValue().Set(result);
    } else {
        info.GetReturnValue().SetUndefined();
    }
}

void JsEncryptFile(const FunctionCallbackInfo<Value>& info) {
    HandleScope scope(info.GetIsolate());
    if (int rc = CheckStringArguments(info, 2))
        return ReturnInt(info, rc);
    ReturnInt(info, EncryptScriptFile(Utf8Argument(info, 0), Utf8Argument(info, 1)));
}

void JsDecryptFile(const FunctionCallbackInfo<Value>& info) {
    HandleScope scope(info.GetIsolate());
    if (int rc = CheckStringArguments(info, 2))
        return ReturnInt(info, rc);
    ReturnInt(info, DecryptScriptFile(Utf8Argument(info, 0), Utf8Argument(info, 1)));
}

// Opens a document or program with the shell; the argument types are not tested (any
// value is read as its text).
void JsExecute(const FunctionCallbackInfo<Value>& info) {
    HandleScope scope(info.GetIsolate());
    if (info.Length() < 2)
        return ReturnInt(info, 1);
    const std::string file = Utf8Argument(info, 0);
    const std::string parameters = Utf8Argument(info, 1);
    ReturnInt(info, platform::ShellOpen(file, parameters) ? 0 : 1);
}

void JsSaveState(const FunctionCallbackInfo<Value>& info) {
    HandleScope scope(info.GetIsolate());
    const std::string state = Player().SaveState();
    // Plain ASCII.
    info.GetReturnValue().Set(NewStepText(state));
}

void JsRestoreState(const FunctionCallbackInfo<Value>& info) {
    HandleScope scope(info.GetIsolate());
    if (int rc = CheckStringArguments(info, 1))
        return ReturnInt(info, rc);
    // Longer than any state of the loaded lesson (each character is a byte at least):
    // refused before it is copied.
    if (static_cast<size_t>(info[0].As<String>()->Length()) > Player().MaxStateSize())
        return ReturnInt(info, -1);
    // Read whole: a state is ASCII, so a zero character (which would end an engine text)
    // or any other character outside it makes the text no state.
    Nan::Utf8String text(info[0]);
    const std::string_view state = *text != nullptr
                                       ? std::string_view(*text, static_cast<size_t>(text.length()))
                                       : std::string_view();
    ReturnInt(info, Player().RestoreState(state));
}

// A whole number from 0 to 4294967295 seeds the later loads' draws; no argument or a
// negative number goes back to the clock; anything else answers 2 and changes nothing.
void JsSetRandomSeed(const FunctionCallbackInfo<Value>& info) {
    HandleScope scope(info.GetIsolate());
    if (info.Length() < 1 || info[0]->IsUndefined()) {
        Player().SetRandomSeed(-1);
        return ReturnInt(info, 0);
    }
    if (!info[0]->IsNumber())
        return ReturnInt(info, 2);
    const double seed = Nan::To<double>(info[0]).FromMaybe(0.0);
    if (seed < 0) {
        Player().SetRandomSeed(-1);
        return ReturnInt(info, 0);
    }
    if (!(seed <= 4294967295.0) || seed != static_cast<double>(static_cast<int64_t>(seed)))
        return ReturnInt(info, 2);  // NaN, a fraction, or beyond 32 bits
    Player().SetRandomSeed(static_cast<int64_t>(seed));
    ReturnInt(info, 0);
}

// ---- ReadLesson: the tools' reading of a lesson ---------------------------------------

const char* RefusalName(LoadRefusal why) {
    switch (why) {
        case LoadRefusal::kNone:
            return "";
        case LoadRefusal::kUnreadable:
            return "unreadable";
        case LoadRefusal::kNoRoot:
            return "no-root";
        case LoadRefusal::kNotDocument:
            return "not-document";
        case LoadRefusal::kTooDeep:
            return "too-deep";
        case LoadRefusal::kNoMemory:
            return "no-memory";
    }
    return "";
}

// The numbers of every element, kReadStride to an element, as a Buffer (read in JS as an
// Int32Array); offsets and columns in UTF-16 units, -1 for none.
constexpr int kReadStride = 11;

void SetField(Local<Object> target, const char* name, Local<Value> value) {
    Nan::Set(target, NewLiteral(name), value).FromJust();
}

Local<Value> Int32Buffer(const std::vector<int32_t>& values) {
    Local<Object> buffer;
    if (!Nan::CopyBuffer(reinterpret_cast<const char*>(values.data()),
                         static_cast<uint32_t>(values.size() * sizeof(int32_t)))
             .ToLocal(&buffer))
        return Nan::Null();
    return buffer;
}

// What JsReadLesson answers for a reading.
Local<Object> ReadingObject(const LessonReading& reading) {
    const CUtf16Offsets units(reading.text);
    const auto unit = [&](size_t offset) {
        return offset == kNoOffset ? -1 : static_cast<int32_t>(units.At(offset));
    };
    const auto column = [&](size_t offset, int line) {
        if (offset == kNoOffset || line < 1)
            return -1;
        return unit(offset) - unit(reading.lineStarts[static_cast<size_t>(line) - 1]);
    };
    // Written straight into the Buffer: a copy of a lesson's numbers is tens of megabytes.
    Local<Object> numbers;
    const size_t count = reading.elements.size() * kReadStride;
    const bool made =
        Nan::NewBuffer(static_cast<uint32_t>(count * sizeof(int32_t))).ToLocal(&numbers);
    int32_t* number = made ? reinterpret_cast<int32_t*>(node::Buffer::Data(numbers)) : nullptr;
    for (const ReadElement& e : reading.elements) {
        if (number == nullptr)
            break;
        const int32_t values[kReadStride] = {
            e.parent,         e.depth,       e.node,
            e.type,           unit(e.start), unit(e.tagEnd),
            unit(e.end),      e.line,        column(e.start, e.line),
            e.attributeCount, e.nameIndex};
        std::memcpy(number, values, sizeof values);
        number += kReadStride;
    }
    std::vector<int32_t> groups;
    for (const ReadGroup& g : reading.groups) {
        groups.push_back(g.element);
        groups.push_back(g.least);
        groups.push_back(g.most);
    }

    Local<Object> out = Nan::New<Object>();
    SetField(out, "result", Nan::New(reading.result));
    SetField(out, "refusal", NewLiteral(RefusalName(reading.refusal)));
    SetField(out, "refusalOffset", Nan::New(unit(reading.refusalOffset)));
    SetField(out, "refusalLine", Nan::New(reading.refusalLine));
    SetField(out, "deepest", Nan::New(reading.deepest));
    if (reading.stop.id != 0) {
        Local<Object> stop = Nan::New<Object>();
        SetField(stop, "id", Nan::New(reading.stop.id));
        SetField(stop, "message", NewUtf8(reading.stop.message));
        SetField(stop, "offset", Nan::New(unit(reading.stop.offset)));
        SetField(stop, "line", Nan::New(reading.stop.line));
        SetField(stop, "column", Nan::New(column(reading.stop.offset, reading.stop.line)));
        SetField(out, "stop", stop);
    } else {
        SetField(out, "stop", Nan::Null());
    }
    SetField(out, "actions", Nan::New(reading.actionCount));
    SetField(out, "inputs", Nan::New(reading.inputCount));
    SetField(out, "nodes", Nan::New(reading.nodeCount));
    SetField(out, "leastActions", Nan::New(reading.leastActions));
    SetField(out, "mostActions", Nan::New(reading.mostActions));
    SetField(out, "groups", Int32Buffer(groups));
    SetField(out, "elements", made ? Local<Value>(numbers) : Local<Value>(Nan::Null()));
    std::string names;
    for (const std::string& name : reading.names) names.append(name).push_back('\0');
    SetField(out, "names", NewStepText(names));
    SetField(out, "attributeNames", Int32Buffer(reading.attributeNames));
    SetField(out, "values", NewStepText(reading.values));
    SetField(out, "length", Nan::New(unit(reading.text.size())));
    return out;
}

// ReadLesson(text) or ReadLesson(path, true), and a third argument true to hand the
// reading's memory back to the system before returning: what Load would make of it
// (docs/api.md).
void JsReadLesson(const FunctionCallbackInfo<Value>& info) {
    HandleScope scope(info.GetIsolate());
    if (int rc = CheckStringArguments(info, 1))
        return ReturnInt(info, rc);
    const bool isPath = info.Length() > 1 && Nan::To<bool>(info[1]).FromMaybe(false);
    const bool release = info.Length() > 2 && Nan::To<bool>(info[2]).FromMaybe(false);
    std::string source;
    if (isPath) {
        source = Utf8Argument(info, 0);
    } else {
        Nan::Utf8String text(info[0]);
        if (*text != nullptr)
            source.assign(*text, static_cast<size_t>(text.length()));
    }
    Local<Object> out;
    {
        // The text is handed on: the loader parses it in place and frees it once parsed.
        const LessonReading reading = Player().ReadLesson(std::move(source), isPath);
        out = ReadingObject(reading);
    }
    // A long-running reader's next allocations then come from the system, not on top of
    // what the parser's tree left with the C allocator (many times the lesson's size).
    if (release)
        platform::ReleaseFreedMemory();
    info.GetReturnValue().Set(out);
}

// ---- Registration -------------------------------------------------------------------------

// In registration order.
const addon::JsFunction kJsFunctions[] = {
    {"Load", JsLoad},
    {"Clear", JsClear},
    {"Start", JsStart},
    {"PlayNext", JsPlayNext},
    {"PlayNextAction", JsPlayNextAction},
    {"PlayPreAction", JsPlayPreAction},
    {"ReplayAction", JsReplayAction},
    {"SetReturnValue", JsSetReturnValue},
    {"Notify", JsNotify},
    {"GetCast", JsGetCast},
    {"EncryptFile", JsEncryptFile},
    {"DecryptFile", JsDecryptFile},
    {"Execute", JsExecute},
    {"SaveState", JsSaveState},
    {"RestoreState", JsRestoreState},
    {"SetRandomSeed", JsSetRandomSeed},
    {"ReadLesson", JsReadLesson},
};

void ModuleInit(Local<Object> exports, Local<Value>, void*) {
    if (g_pPlayer == nullptr) {  // a thread that loads the module again keeps its player
        g_pPlayer = new ScriptPlayer();
#if ADDON_PER_THREAD
        node::AddEnvironmentCleanupHook(Isolate::GetCurrent(), DeletePlayer, nullptr);
#endif
    }
    addon::ExportFunctions(exports, kJsFunctions);
}

}  // namespace

ADDON_MODULE(g_mireloModule, "script/addon/mirelo", "mirelo", ModuleInit)
// For node 6 the library's one exported symbol.
ADDON_REGISTER_FUNCTION(_register_mirelo_, g_mireloModule)
