// Bench-only add-on: the same events as brisola_events_bench, from a native thread to a JS
// function through a napi_threadsafe_function, for comparison.
#include <node_api.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// One heap block per event with its payload copy, as brisola's records.
struct Event {
    int32_t code;
    int32_t length;
    uint8_t payload[16];
};

// Run allocates it and Finalize deletes it. The native thread reads only tsfn and count, while
// playedMs and bytesPerSec are touched only in CallJs on the JS thread, so no lock is needed.
struct Context {
    napi_threadsafe_function tsfn = nullptr;
    uint32_t count = 0;
    double playedMs = 0;
    uint32_t bytesPerSec = 0;
    std::thread thread;
};

// Runs on the JS thread for each queued event and owns its block. When env is null the environment
// is shutting down: JS can't be called, but the event must still be freed.
void CallJs(napi_env env, napi_value fn, void* context, void* data) {
    auto* ctx = static_cast<Context*>(context);
    auto* event = static_cast<Event*>(data);
    if (env != nullptr) {
        napi_value argv[2];
        size_t argc = 1;
        napi_create_int32(env, event->code, &argv[0]);
        if (event->code == 1) {
            ctx->playedMs = 0;
            ctx->bytesPerSec = 16000;
        } else {
            // The code 1 event has to come first, since it sets the divisor. A length of 16 adds
            // 16 * 1000 / 16000 = 1 ms, so the third such event reports 3.
            ctx->playedMs += event->length * 1000.0 / ctx->bytesPerSec;
            napi_create_int32(env, static_cast<int32_t>(ctx->playedMs + 0.5), &argv[1]);
            argc = 2;
        }
        napi_value global;
        napi_get_global(env, &global);
        napi_call_function(env, global, fn, argc, argv, nullptr);
    }
    std::free(event);
}

void Finalize(napi_env, void* data, void*) {
    auto* ctx = static_cast<Context*>(data);
    // Destroying a joinable std::thread ends the process, so the join must precede the delete.
    ctx->thread.join();
    delete ctx;
}

// The block comes from malloc because CallJs releases it with free.
Event* NewEvent(int32_t code, int32_t length) {
    auto* event = static_cast<Event*>(std::malloc(sizeof(Event)));
    event->code = code;
    event->length = length;
    std::memset(event->payload, 0, sizeof event->payload);
    return event;
}

// Run(count, fn): fn receives (1) and then count times (4, position).
napi_value Run(napi_env env, napi_callback_info info) {
    size_t argc = 2;
    napi_value argv[2];
    napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
    auto* ctx = new Context();
    napi_get_value_uint32(env, argv[0], &ctx->count);
    napi_value name;
    napi_create_string_utf8(env, "tsfn_events_bench", NAPI_AUTO_LENGTH, &name);
    // Queue size 0 means no limit, so the blocking calls never wait for room. The initial thread
    // count of 1 belongs to the native thread.
    napi_create_threadsafe_function(env, argv[1], nullptr, name, 0, 1, ctx, Finalize, ctx, CallJs,
                                    &ctx->tsfn);
    // Unreferenced, the function doesn't keep the event loop alive by itself.
    napi_unref_threadsafe_function(env, ctx->tsfn);
    ctx->thread = std::thread([ctx] {
        napi_call_threadsafe_function(ctx->tsfn, NewEvent(1, 18), napi_tsfn_blocking);
        for (uint32_t i = 0; i < ctx->count; ++i) {
            napi_call_threadsafe_function(ctx->tsfn, NewEvent(4, 16), napi_tsfn_blocking);
        }
        // Gives up the only thread count; events already queued are still delivered before
        // Finalize runs.
        napi_release_threadsafe_function(ctx->tsfn, napi_tsfn_release);
    });
    return nullptr;
}

napi_value Init(napi_env env, napi_value exports) {
    napi_value fn;
    napi_create_function(env, "Run", NAPI_AUTO_LENGTH, Run, nullptr, &fn);
    napi_set_named_property(env, exports, "Run", fn);
    return exports;
}

}  // namespace

NAPI_MODULE(NODE_GYP_MODULE_NAME, Init)
