// Turns arbitrary bytes into a sound file opened on the null output and a run of seek,
// range, speed, mask and play calls, with the null output consuming audio at once so the
// decoders and the producer run at full speed. Shared by the sound fuzzer and the test
// that replays its corpus.
//
// Layout: byte 0 says how many 4-byte operations follow (its value modulo 17); the rest
// is the sound file. Every event the library reports is checked as it arrives.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "output.h"
#include "sonolux.h"

namespace sound_input {

constexpr size_t kMaxOperations = 16;
// Far above any one block: a block holds at most 256 K samples.
constexpr int32_t kMaxEventBytes = 8 << 20;

inline void Fail(const char* what) {
    std::fprintf(stderr, "sound_input: %s\n", what);
    std::abort();
}

// What the library reported for the sound being fuzzed; its callback runs on the sound's
// thread and on the thread of the call.
struct CEvents {
    std::mutex m_mutex;
    std::condition_variable m_cv;
    uint32_t m_hAudioOut = 0;
    unsigned m_nBlockAlign = 0;  // from the last event 1
    uint64_t m_nEnds = 0;

    static int32_t SONOLUX_CALL Callback(uint32_t hAudioOut, void* user, int32_t event,
                                         const void* data, int32_t length) {
        auto* self = static_cast<CEvents*>(user);
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        if (hAudioOut != self->m_hAudioOut && self->m_hAudioOut != 0)
            Fail("event for another handle");
        if (length > 0 && data == nullptr)
            Fail("event without its data");
        switch (event) {
            case kSonoluxEventStart:
                if (length != 18)
                    Fail("event 1 without an 18-byte format");
                self->m_nBlockAlign = bytes[12] | bytes[13] << 8;
                if (self->m_nBlockAlign != 2u * (bytes[2] | bytes[3] << 8))
                    Fail("block align is not two bytes a channel");
                break;
            case kSonoluxEventPlayed:
                if (length < 0 || length > kMaxEventBytes)
                    Fail("event 4 of an absurd length");
                if (self->m_nBlockAlign == 0 || length % self->m_nBlockAlign != 0)
                    Fail("event 4 not in whole frames");
                break;
            case kSonoluxEventPause:
            case kSonoluxEventResume:
                if (length != 0)
                    Fail("event with data it should not have");
                break;
            case kSonoluxEventEnd:
                if (length != 0)
                    Fail("event 5 with data");
                ++self->m_nEnds;
                self->m_cv.notify_all();
                break;
            case kSonoluxEventError:
                if (length <= 0 || bytes[length - 1] != 0)
                    Fail("event 6 without NUL-terminated text");
                break;
            default:
                Fail("unknown event code");
        }
        return 0;
    }

    // Waits a while for the next end; a sound that does not end in time is closed anyway.
    void WaitForEnd(uint64_t ends) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::seconds(1), [&] { return m_nEnds > ends; });
    }
    uint64_t Ends() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nEnds;
    }
};

inline int32_t Arg16(const uint8_t* op) {
    return static_cast<int32_t>(op[1] | op[2] << 8);
}

inline uint32_t Open(const std::u16string& path, CEvents& events) {
    {
        std::lock_guard<std::mutex> lock(events.m_mutex);
        events.m_hAudioOut = 0;
        events.m_nBlockAlign = 0;
    }
    const uint32_t handle =
        AudioOutFileOpen(kSonoluxNullDevice, path.c_str(), &CEvents::Callback, &events);
    std::lock_guard<std::mutex> lock(events.m_mutex);
    events.m_hAudioOut = handle;
    return handle;
}

inline void RunSoundInput(const uint8_t* data, size_t size) {
    sonolux::SetNullOutputRealTime(false);
    if (size == 0)
        return;
    size_t operations = data[0] % (kMaxOperations + 1);
    if (1 + operations * 4 > size)
        operations = (size - 1) / 4;
    const uint8_t* ops = data + 1;
    const uint8_t* file = ops + operations * 4;
    const size_t fileSize = size - 1 - operations * 4;

    // The file lives in memory and is opened by name like any other.
    const int fd = memfd_create("sound-fuzz", MFD_CLOEXEC);
    if (fd < 0)
        Fail("memfd_create");
    for (size_t done = 0; done < fileSize;) {
        const ssize_t n = write(fd, file + done, fileSize - done);
        if (n <= 0)
            Fail("write");
        done += static_cast<size_t>(n);
    }
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    const std::u16string path(name.begin(), name.end());

    CEvents events;
    uint32_t handle = Open(path, events);
    if (handle != 0) {
        for (size_t i = 0; i < operations; ++i) {
            const uint8_t* op = ops + i * 4;
            const uint32_t whole = AudioOutGetWholeDuration(handle);
            const int32_t span = static_cast<int32_t>(std::min<uint32_t>(whole, 0x7FFFFFFE)) + 2;
            switch (op[0] % 9) {
                case 0:
                    AudioOutPlay(handle, 0);
                    break;
                case 1:
                    AudioOutPlay(handle, 1);
                    break;
                case 2:
                    AudioOutSeek(handle, Arg16(op) % span - 1);
                    break;
                case 3:
                    AudioOutSetDuration(handle, op[1] * span / 256 - 1,
                                        op[2] == 0 ? -1 : op[2] * span / 256 + op[3] - 1);
                    break;
                case 4:
                    AudioOutSetSpeed(handle,
                                     kSonoluxSpeedMin - 1 +
                                         Arg16(op) % (kSonoluxSpeedMax - kSonoluxSpeedMin + 3));
                    break;
                case 5:
                    AudioOutSetEventMask(handle, op[1] == 0
                                                     ? SONOLUX_EVENTS_ALL
                                                     : static_cast<uint32_t>(op[2]) << 1 | 0x11u);
                    break;
                case 6: {
                    const uint64_t ends = events.Ends();
                    if (AudioOutPlay(handle, 0) != 0)
                        events.WaitForEnd(ends);
                    break;
                }
                case 7:
                    // Closed in the middle of whatever it was doing, and opened again.
                    AudioOutClose(handle);
                    handle = Open(path, events);
                    if (handle == 0)
                        Fail("a file that opened once did not open again");
                    break;
                default:
                    AudioOutPlay(handle, static_cast<int32_t>(op[1]) - 1);
                    break;
            }
        }
        AudioOutSetEventMask(handle, SONOLUX_EVENTS_ALL);
        const uint64_t ends = events.Ends();
        if (AudioOutPlay(handle, 0) != 0)
            events.WaitForEnd(ends);
        if (AudioOutClose(handle) == 0)
            Fail("close of an open sound failed");
    }
    close(fd);
}

}  // namespace sound_input
