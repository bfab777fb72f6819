// The ALSA and null outputs.
#include "output.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "alsa_library.h"
#include "platform.h"
#include "sonolux.h"

namespace sonolux {
namespace {

// Device buffer: small, so positions lead the heard sound only a little.
constexpr unsigned kAlsaLatencyUs = 60000;

// Shared by all null outputs and read at each block, so a change also reaches outputs that are
// already open.
std::atomic<bool> g_bNullRealTime{true};

class CNullOutput : public COutput {
public:
    explicit CNullOutput(unsigned nRate) : m_nRate(nRate) {}

    bool Write(const int16_t*, size_t nFrames) override {
        if (!g_bNullRealTime.load(std::memory_order_relaxed))
            return true;
        const auto now = Clock::now();
        // Blocks are added to the previous end, not to the current time, so late wake-ups do not
        // add up. An end already past is moved to now; otherwise the blocks after a pause would
        // rush through to catch up.
        if (m_tEnd < now)
            m_tEnd = now;  // first write, or after a pause
        // Divided as double: 4800 frames at 48000 Hz last 0.1 s, which integer division would turn
        // into 0.
        m_tEnd += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(nFrames) / m_nRate));
        WaitUntil(m_tEnd);
        return true;
    }
    void Finish() override {
        if (g_bNullRealTime.load(std::memory_order_relaxed))
            WaitUntil(m_tEnd);
    }
    // Back to the clock's epoch, so Finish has nothing to wait for and the next Write starts from
    // now.
    void Interrupt() override { m_tEnd = Clock::time_point(); }
    void Cancel() override {
        {
            // Set under the lock so that a waiter cannot miss it between testing the flag and
            // going to sleep. It is not cleared again: later waits return at once.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bCancelled = true;
        }
        m_cv.notify_all();
    }

private:
    using Clock = std::chrono::steady_clock;

    // A wait that a close cuts short: a block at a low rate can last a second.
    void WaitUntil(Clock::time_point end) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_until(lock, end, [this] { return m_bCancelled; });
    }

    unsigned m_nRate;
    Clock::time_point m_tEnd;  // the playback thread's own
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bCancelled = false;
};

// Owns the open PCM handle and closes it on destruction; the library table is only borrowed.
class CAlsaOutput : public COutput {
public:
    CAlsaOutput(const platform::AlsaLibrary* pAlsa, snd_pcm_t* pPcm, unsigned nChannels)
        : m_pAlsa(pAlsa), m_pPcm(pPcm), m_nChannels(nChannels) {}
    ~CAlsaOutput() override {
        m_pAlsa->snd_pcm_drop(m_pPcm);
        m_pAlsa->snd_pcm_close(m_pPcm);
    }

    // False means an error that could not be recovered. A cancelled write returns true even with
    // frames left over.
    bool Write(const int16_t* pFrames, size_t nFrames) override {
        // A blocking write waits at most for the device buffer (kAlsaLatencyUs).
        while (nFrames > 0 && !m_bCancelled.load()) {
            snd_pcm_sframes_t n = m_pAlsa->snd_pcm_writei(m_pPcm, pFrames, nFrames);
            if (n < 0) {
                // Underruns after a pause or a slow moment: recover and go on.
                if (m_pAlsa->snd_pcm_recover(m_pPcm, static_cast<int>(n), 1) < 0)
                    return false;
                // Nothing was taken, so the same frames are tried again.
                continue;
            }
            // The device may take fewer frames than offered. The pointer counts samples: 480
            // stereo frames advance it by 960.
            pFrames += static_cast<size_t>(n) * m_nChannels;
            nFrames -= static_cast<size_t>(n);
        }
        return true;
    }
    void Finish() override {
        if (m_bCancelled.load())
            return;
        m_pAlsa->snd_pcm_drain(m_pPcm);
        // Drain and drop both stop the PCM, and it must be prepared before it accepts another
        // write.
        m_pAlsa->snd_pcm_prepare(m_pPcm);
    }
    void Interrupt() override {
        m_pAlsa->snd_pcm_drop(m_pPcm);
        m_pAlsa->snd_pcm_prepare(m_pPcm);
    }
    // Only sets a flag and makes no PCM call; Write sees it before its next device write.
    void Cancel() override { m_bCancelled.store(true); }

private:
    const platform::AlsaLibrary* m_pAlsa;
    snd_pcm_t* m_pPcm;
    unsigned m_nChannels;
    std::atomic<bool> m_bCancelled{false};
};

std::unique_ptr<COutput> OpenAlsa(const std::string& name, unsigned nRate, unsigned nChannels) {
    const platform::AlsaLibrary* alsa = platform::Alsa();
    if (alsa == nullptr)
        return nullptr;
    platform::QuietAlsa();
    snd_pcm_t* pcm = nullptr;
    if (alsa->snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return nullptr;
    // The 1 lets ALSA resample when the device lacks the requested rate.
    if (alsa->snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, nChannels,
                                 nRate, 1, kAlsaLatencyUs) < 0) {
        // No CAlsaOutput owns the handle yet, so it has to be closed here.
        alsa->snd_pcm_close(pcm);
        return nullptr;
    }
    return std::make_unique<CAlsaOutput>(alsa, pcm, nChannels);
}

}  // namespace

// Null is returned only for a device number that names nothing. A device that exists but fails to
// open falls through to the null output, so playback keeps its timing without sound.
std::unique_ptr<COutput> OpenOutput(int32_t device, unsigned nRate, unsigned nChannels) {
    std::string name;
    if (device == kSonoluxDefaultDevice) {
        name = "default";
    } else if (device >= 0) {
        const std::vector<std::string> devices = platform::AlsaPlaybackDevices();
        // With two devices listed, 0 and 1 are accepted and 2 is refused.
        if (static_cast<size_t>(device) >= devices.size())
            return nullptr;
        name = devices[static_cast<size_t>(device)];
    } else if (device != kSonoluxNullDevice) {
        return nullptr;
    }
    if (!name.empty()) {
        if (std::unique_ptr<COutput> alsa = OpenAlsa(name, nRate, nChannels))
            return alsa;
    }
    return std::make_unique<CNullOutput>(nRate);
}

void SetNullOutputRealTime(bool bRealTime) {
    g_bNullRealTime.store(bRealTime);
}

}  // namespace sonolux
