// POSIX audio services of the platform layer: the ALSA playback devices and UTF-8 to UTF-16
// conversion.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "alsa_library.h"
#include "platform.h"

namespace platform {
namespace {

// Drops every message the ALSA library would otherwise print to standard error.
void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}

constexpr uint32_t kErrorInsufficientBuffer = 122;  // ERROR_INSUFFICIENT_BUFFER
constexpr uint32_t kErrorInvalidParameter = 87;     // ERROR_INVALID_PARAMETER

// Decodes one UTF-8 sequence at p; returns its length and the code point (U+FFFD for a
// malformed sequence, which then covers one byte).
size_t DecodeUtf8(const unsigned char* p, uint32_t* pCode) {
    const unsigned char lead = p[0];
    size_t length = 0;
    uint32_t code = 0;
    uint32_t minimum = 0;
    if (lead < 0x80) {
        *pCode = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // 0xC0 and 0xC1 could only begin overlong forms, so two-byte leads start at 0xC2. The
        // minimum is the smallest code point that needs this length.
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        *pCode = 0xFFFD;
        return 1;
    }
    for (size_t i = 1; i < length; ++i) {
        // The terminating zero is no continuation byte either, so a sequence cut off by the end of
        // the string stops here and nothing past the end is read.
        if ((p[i] & 0xC0) != 0x80) {
            *pCode = 0xFFFD;
            return 1;
        }
        code = (code << 6) | (p[i] & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, and ED A0 80 to the surrogate 0xD800. Both are refused,
    // and since one byte is consumed, each stray continuation byte then yields its own U+FFFD.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        *pCode = 0xFFFD;
        return 1;
    }
    *pCode = code;
    return length;
}

}  // namespace

void QuietAlsa() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (const AlsaLibrary* alsa = Alsa())
            alsa->snd_lib_error_set_handler(SilentAlsaError);
    });
}

std::vector<std::string> AlsaPlaybackDevices() {
    QuietAlsa();
    std::vector<std::string> names;
    const AlsaLibrary* alsa = Alsa();
    if (alsa == nullptr)
        return names;
    int card = -1;
    // Starting from -1 asks for the first card; the library sets the number back to -1 after the
    // last one.
    while (alsa->snd_card_next(&card) == 0 && card >= 0) {
        char ctlName[32];
        snprintf(ctlName, sizeof ctlName, "hw:%d", card);
        snd_ctl_t* ctl = nullptr;
        if (alsa->snd_ctl_open(&ctl, ctlName, 0) < 0)
            continue;
        snd_pcm_info_t* info = nullptr;
        if (alsa->snd_pcm_info_malloc(&info) < 0 || info == nullptr) {
            alsa->snd_ctl_close(ctl);  // out of memory: this card's devices go uncounted
            continue;
        }
        int device = -1;
        while (alsa->snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
            alsa->snd_pcm_info_set_device(info, static_cast<unsigned>(device));
            alsa->snd_pcm_info_set_subdevice(info, 0);
            alsa->snd_pcm_info_set_stream(info, SND_PCM_STREAM_PLAYBACK);
            // A device without a playback stream, such as a capture-only one, fails here and is
            // left out.
            if (alsa->snd_ctl_pcm_info(ctl, info) < 0)
                continue;
            // The plughw plugin converts sample format, rate and channels where the hardware lacks
            // them. Card 0, device 3 gives "plughw:0,3".
            names.push_back("plughw:" + std::to_string(card) + "," + std::to_string(device));
        }
        alsa->snd_pcm_info_free(info);
        alsa->snd_ctl_close(ctl);
    }
    return names;
}

unsigned WaveOutDeviceCount() {
    return static_cast<unsigned>(AlsaPlaybackDevices().size());
}

// Returns the UTF-16 units including the terminating zero, or 0 on failure. With capacity 0 it
// only counts, so "a" gives 2. The error is written on failure only.
int Utf8ToUtf16(const char* text, char16_t* out, int capacity, uint32_t* pError) {
    uint32_t ignored = 0;
    if (pError == nullptr)
        pError = &ignored;
    if (text == nullptr || capacity < 0 || (capacity > 0 && out == nullptr)) {
        *pError = kErrorInvalidParameter;
        return 0;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    int units = 0;
    for (;;) {
        uint32_t code = 0;
        const size_t length = *p == 0 ? 1 : DecodeUtf8(p, &code);
        const int need = code >= 0x10000 ? 2 : 1;
        if (capacity > 0) {
            // Checked for the whole character before storing, so a surrogate pair is never split.
            if (units + need > capacity) {
                *pError = kErrorInsufficientBuffer;
                return 0;
            }
            if (need == 2) {
                // U+1F600 leaves 0xF600 after the subtraction: the top bits 0x3D give 0xD83D, the
                // low ten 0x200 give 0xDE00.
                out[units] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
                out[units + 1] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                out[units] = static_cast<char16_t>(code);
            }
        }
        units += need;
        // Tested after storing, so the terminator is written and counted too.
        if (*p == 0)
            break;
        p += length;
    }
    return units;
}

}  // namespace platform
