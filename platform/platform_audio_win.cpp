// Windows audio services of the platform layer: the wave-output device count and UTF-8 to
// UTF-16 conversion.
// mmsystem.h needs the types windows.h declares, so it comes after it.
#include <windows.h>

#include <mmsystem.h>

#include "platform.h"

namespace platform {

unsigned WaveOutDeviceCount() {
    return waveOutGetNumDevs();
}

int Utf8ToUtf16(const char* text, char16_t* out, int capacity, uint32_t* pError) {
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, text, -1, reinterpret_cast<wchar_t*>(out), capacity);
    if (units == 0 && pError != nullptr)
        *pError = GetLastError();
    return units;
}

}  // namespace platform
