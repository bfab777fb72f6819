// ALSA opened at run time (dlopen): a machine without the sound system's library loads the
// add-on all the same, counts no device and plays on the null output.
#pragma once

#ifndef _WIN32
#include <alsa/asoundlib.h>

namespace platform {

// The ALSA calls the platform layer and the audio library make, once each.
#define PLATFORM_ALSA_FUNCTIONS(X) \
    X(snd_lib_error_set_handler)   \
    X(snd_card_next)               \
    X(snd_ctl_open)                \
    X(snd_ctl_close)               \
    X(snd_ctl_pcm_next_device)     \
    X(snd_ctl_pcm_info)            \
    X(snd_pcm_info_malloc)         \
    X(snd_pcm_info_free)           \
    X(snd_pcm_info_set_device)     \
    X(snd_pcm_info_set_subdevice)  \
    X(snd_pcm_info_set_stream)     \
    X(snd_pcm_open)                \
    X(snd_pcm_set_params)          \
    X(snd_pcm_writei)              \
    X(snd_pcm_recover)             \
    X(snd_pcm_drain)               \
    X(snd_pcm_drop)                \
    X(snd_pcm_prepare)             \
    X(snd_pcm_close)

// Each member has the name and type of the ALSA function it points at.
struct AlsaLibrary {
#define PLATFORM_ALSA_MEMBER(name) decltype(&::name) name;
    PLATFORM_ALSA_FUNCTIONS(PLATFORM_ALSA_MEMBER)
#undef PLATFORM_ALSA_MEMBER
};

// libasound.so.2's functions, opened on first use and kept for the process; nullptr when
// the library is not there or lacks one of them (then there is no ALSA device).
const AlsaLibrary* Alsa();

}  // namespace platform
#endif
