// The library's exported functions: the table of open sounds behind the handles.
#include "sonolux.h"

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sound.h"

namespace sonolux {
namespace {

// Turns the exported C calls into method calls on CSound objects, found by handle in one
// process-wide table. A lookup copies the shared_ptr and drops the table's mutex before the sound
// is used, so a slow call on one sound does not block the others and a close elsewhere cannot
// destroy it mid-call. Closing removes the entry first, then stops the sound outside the lock.
// Failures and exceptions both come back as 0, which is therefore never a handle.
struct CSoundTable {
    std::mutex m_mutex;
    std::map<uint32_t, std::shared_ptr<CSound>> m_sounds;
    uint32_t m_dwNextHandle = 1;
};

// Left alive at exit: playback threads may still be running while the process ends.
CSoundTable& Table() {
    static CSoundTable* table = new CSoundTable();
    return *table;
}

std::shared_ptr<CSound> Find(uint32_t hAudioOut) {
    CSoundTable& table = Table();
    std::lock_guard<std::mutex> lock(table.m_mutex);
    auto it = table.m_sounds.find(hAudioOut);
    // The returned copy is made before the lock guard is destroyed, so the count is raised while
    // the entry still exists.
    return it == table.m_sounds.end() ? nullptr : it->second;
}

// Expects a code point up to 0x10FFFF that is no surrogate; the caller ensures both. 0x20AC takes
// the three-byte branch: E2 82 AC.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// File names on POSIX are bytes; ours are UTF-8. Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const char16_t* text) {
    std::string out;
    for (const char16_t* p = text; *p != 0; ++p) {
        uint32_t c = *p;
        // Reading p[1] stays in bounds: *p is not 0, so p[1] is at worst the terminator, which
        // fails the range test.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(p[1]) - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// No exception may leave the library: its callers are C. Whatever throws answers 0.
template <typename Result, typename Body>
Result Guarded(Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return 0;
    }
}

template <typename Result, typename Call>
Result WithSound(uint32_t hAudioOut, Call call) noexcept {
    return Guarded<Result>([&]() -> Result {
        // If the handle is closed during the call, this may be the last reference, and the sound's
        // destructor then runs here.
        std::shared_ptr<CSound> sound = Find(hAudioOut);
        return sound ? call(*sound) : 0;
    });
}

}  // namespace
}  // namespace sonolux

using sonolux::CSound;

extern "C" {

// Nothing to prepare: the table is created on first use.
SONOLUX_API int32_t InitSonolux(void) {
    return 1;
}

SONOLUX_API int32_t UnInitSonolux(void) {
    return sonolux::Guarded<int32_t>([] {
        std::map<uint32_t, std::shared_ptr<CSound>> sounds;
        {
            sonolux::CSoundTable& table = sonolux::Table();
            std::lock_guard<std::mutex> lock(table.m_mutex);
            // Swapped out so that no sound is destroyed under the table's mutex, where waiting for
            // a thread would block every other call. The handle counter keeps its value, so old
            // handles stay unknown.
            sounds.swap(table.m_sounds);
        }
        // Every thread is told first, so they stop together rather than one after another.
        for (auto& entry : sounds) entry.second->RequestStop();
        sounds.clear();  // each sound's thread is waited for
        return 1;
    });
}

SONOLUX_API uint32_t AudioOutFileOpen(int32_t device, const char16_t* path,
                                      SonoluxEventCallback callback, void* user) {
    if (path == nullptr || path[0] == 0)
        return 0;
    return sonolux::Guarded<uint32_t>([&]() -> uint32_t {
        const std::string utf8 = sonolux::Utf16ToUtf8(path);
        sonolux::CSoundTable& table = sonolux::Table();
        uint32_t handle = 0;
        {
            std::lock_guard<std::mutex> lock(table.m_mutex);
            // Handles are not reused while the counter has not wrapped round.
            do {
                // After 0xFFFFFFFF the counter wraps to 0, which is skipped, as are handles still
                // open. A failed open still uses up its number.
                handle = table.m_dwNextHandle++;
            } while (handle == 0 || table.m_sounds.count(handle) != 0);
        }
        // Opened without the lock, since file and device may be slow. The handle is chosen
        // beforehand because the sound passes it to the callback.
        std::shared_ptr<CSound> sound = CSound::Open(handle, device, utf8, callback, user);
        if (!sound)
            return 0;
        std::lock_guard<std::mutex> lock(table.m_mutex);
        table.m_sounds[handle] = std::move(sound);
        return handle;
    });
}

SONOLUX_API int32_t AudioOutClose(uint32_t hAudioOut) {
    return sonolux::Guarded<int32_t>([&]() -> int32_t {
        std::shared_ptr<CSound> sound;
        {
            sonolux::CSoundTable& table = sonolux::Table();
            std::lock_guard<std::mutex> lock(table.m_mutex);
            auto it = table.m_sounds.find(hAudioOut);
            if (it == table.m_sounds.end())
                return 0;
            sound = std::move(it->second);
            table.m_sounds.erase(it);
        }
        // Needed besides the reset: when another call holds the sound, the destructor does not run
        // yet, but playback should stop now.
        sound->RequestStop();
        sound.reset();  // waits for the thread unless another call still holds the sound
        return 1;
    });
}

// Pausing a sound that is not playing changes nothing and still answers 1; flags other than 0 and
// 1 answer 0.
SONOLUX_API int32_t AudioOutPlay(uint32_t hAudioOut, int32_t flag) {
    return sonolux::WithSound<int32_t>(hAudioOut, [&](CSound& s) { return s.Play(flag); });
}

SONOLUX_API int32_t AudioOutSetSpeed(uint32_t hAudioOut, int32_t speed) {
    return sonolux::WithSound<int32_t>(hAudioOut, [&](CSound& s) { return s.SetSpeed(speed); });
}

SONOLUX_API int32_t AudioOutSeek(uint32_t hAudioOut, int32_t position) {
    return sonolux::WithSound<int32_t>(hAudioOut, [&](CSound& s) { return s.Seek(position); });
}

// A bound at or before start is refused; one past the end is cut to the last frame. A later seek
// keeps the bound.
SONOLUX_API int32_t AudioOutSetDuration(uint32_t hAudioOut, int32_t start, int32_t bound) {
    return sonolux::WithSound<int32_t>(hAudioOut,
                                       [&](CSound& s) { return s.SetRange(start, bound); });
}

// Mask 0x11 leaves events 1 and 5.
SONOLUX_API int32_t AudioOutSetEventMask(uint32_t hAudioOut, uint32_t mask) {
    return sonolux::WithSound<int32_t>(hAudioOut, [&](CSound& s) { return s.SetEventMask(mask); });
}

SONOLUX_API uint32_t AudioOutGetWholeDuration(uint32_t hAudioOut) {
    return sonolux::WithSound<uint32_t>(hAudioOut, [](CSound& s) { return s.WholeDuration(); });
}

}  // extern "C"
