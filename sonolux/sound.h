// One open sound: its decoder, tempo stretcher, output and playback thread.
#pragma once

#include <sndfile.h>
#include <stdint.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output.h"
#include "sonolux.h"

namespace soundtouch {
class SoundTouch;
}

namespace sonolux {

// A sound's thread runs from its play until it ends (or the sound closes); an ended sound
// holds neither thread nor file nor device, and opens its file again when played again.
class CSound {
public:
    // Null when the file is not a regular file, cannot be decoded, has a format past what
    // it can play, or the device number names no device.
    static std::unique_ptr<CSound> Open(uint32_t hAudioOut, int32_t device,
                                        const std::string& utf8Path, SonoluxEventCallback callback,
                                        void* user);
    ~CSound();  // stops the thread and waits for it

    // Asks the thread to stop without waiting for it, so that many sounds stop at once.
    void RequestStop();

    int32_t Play(int32_t flag);
    int32_t SetSpeed(int32_t speed);
    int32_t Seek(int32_t position);
    int32_t SetRange(int32_t start, int32_t bound);
    int32_t SetEventMask(uint32_t mask);
    uint32_t WholeDuration() const { return m_dwWholeMs; }

private:
    enum class State { kIdle, kPaused, kPlaying };

    CSound() = default;
    void Run();
    void Loop(std::unique_lock<std::mutex>& lock);
    // The rest run with m_mutex held.
    // Opens the file again after the end released it; false when it is gone or changed.
    bool EnsureFile();
    bool EnsureOutput();  // opens the device again after the end released it
    void Release();       // closes the file and the device
    void Emit(int32_t event, const void* data, int32_t length);
    void EmitStart();
    bool MoveTo(sf_count_t frame);
    sf_count_t MsToFrame(int32_t ms) const;
    // Decodes the next block; fills m_output with what goes to the device and returns how
    // many source frames that output stands for. *pEnded: nothing is left to play.
    // *pFailed: this block's read failed.
    size_t Produce(bool* pEnded, bool* pFailed);

    uint32_t m_hAudioOut = 0;
    int32_t m_nDevice = 0;
    std::string m_path;
    SonoluxEventCallback m_callback = nullptr;
    void* m_pUser = nullptr;
    SNDFILE* m_pFile = nullptr;
    SF_INFO m_info{};
    unsigned m_nBlockAlign = 0;  // bytes per frame of the sound's own 16-bit format
    uint32_t m_dwWholeMs = 0;
    std::unique_ptr<COutput> m_pOutput;
    std::unique_ptr<soundtouch::SoundTouch> m_pTempo;

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::thread m_thread;
    State m_state = State::kIdle;
    bool m_bQuit = false;
    bool m_bThreadAlive = false;   // m_thread has not finished its loop
    bool m_bRunning = false;       // the thread has reported playing (1 or 3) and not 2 or 5
    bool m_bStartPending = false;  // the next run starts afresh (event 1)
    bool m_bEnded = false;
    bool m_bFlushed = false;     // the stretcher has been emptied at the end
    uint64_t m_nGeneration = 0;  // bumped whenever the cursor jumps
    uint32_t m_dwMask = SONOLUX_EVENTS_ALL;
    int32_t m_nSpeed = kSonoluxSpeedNormal;
    sf_count_t m_nCursor = 0;        // next frame to decode
    sf_count_t m_nStartFrame = 0;    // where a replay after the end begins
    sf_count_t m_nEndFrame = 0;      // exclusive end of the play range
    double m_dCarry = 0;             // fractional source frames behind stretched output
    std::vector<int16_t> m_pending;  // decoded source frames not yet reported played
    std::vector<int16_t> m_block;
    std::vector<float> m_floats;
    std::vector<int16_t> m_output;
};

}  // namespace sonolux
