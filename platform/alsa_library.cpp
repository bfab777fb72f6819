// Opens the sound system's library (ALSA's libasound.so.2) at run time.
#include "alsa_library.h"

#include <dlfcn.h>

namespace platform {
namespace {

const AlsaLibrary* OpenAlsa() {
    // Never closed: the sound threads may call into it until the process ends.
    void* handle = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    static AlsaLibrary library;
    bool complete = true;
#define PLATFORM_ALSA_LOOKUP(name)                                            \
    library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
    complete = complete && library.name != nullptr;
    PLATFORM_ALSA_FUNCTIONS(PLATFORM_ALSA_LOOKUP)
#undef PLATFORM_ALSA_LOOKUP
    if (!complete) {
        dlclose(handle);
        return nullptr;
    }
    return &library;
}

}  // namespace

const AlsaLibrary* Alsa() {
    static const AlsaLibrary* const library = OpenAlsa();
    return library;
}

}  // namespace platform
