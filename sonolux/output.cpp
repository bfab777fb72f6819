// The ALSA and null outputs.
#include "output.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"
#include "sonolux.h"

namespace sonolux {
namespace {

// Device buffer: small, so positions lead the heard sound only a little.
constexpr unsigned kAlsaLatencyUs = 60000;

class CNullOutput : public COutput {
public:
    explicit CNullOutput(unsigned nRate) : m_nRate(nRate) {}

    bool Write(const int16_t*, size_t nFrames) override {
        const auto now = Clock::now();
        if (m_tEnd < now)
            m_tEnd = now;  // first write, or after a pause
        m_tEnd += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(nFrames) / m_nRate));
        std::this_thread::sleep_until(m_tEnd);
        return true;
    }
    void Finish() override { std::this_thread::sleep_until(m_tEnd); }
    void Interrupt() override { m_tEnd = Clock::time_point(); }

private:
    using Clock = std::chrono::steady_clock;
    unsigned m_nRate;
    Clock::time_point m_tEnd;
};

class CAlsaOutput : public COutput {
public:
    CAlsaOutput(snd_pcm_t* pPcm, unsigned nChannels) : m_pPcm(pPcm), m_nChannels(nChannels) {}
    ~CAlsaOutput() override {
        snd_pcm_drop(m_pPcm);
        snd_pcm_close(m_pPcm);
    }

    bool Write(const int16_t* pFrames, size_t nFrames) override {
        while (nFrames > 0) {
            snd_pcm_sframes_t n = snd_pcm_writei(m_pPcm, pFrames, nFrames);
            if (n < 0) {
                // Underruns after a pause or a slow moment: recover and go on.
                if (snd_pcm_recover(m_pPcm, static_cast<int>(n), 1) < 0)
                    return false;
                continue;
            }
            pFrames += static_cast<size_t>(n) * m_nChannels;
            nFrames -= static_cast<size_t>(n);
        }
        return true;
    }
    void Finish() override {
        snd_pcm_drain(m_pPcm);
        snd_pcm_prepare(m_pPcm);
    }
    void Interrupt() override {
        snd_pcm_drop(m_pPcm);
        snd_pcm_prepare(m_pPcm);
    }

private:
    snd_pcm_t* m_pPcm;
    unsigned m_nChannels;
};

std::unique_ptr<COutput> OpenAlsa(const std::string& name, unsigned nRate, unsigned nChannels) {
    platform::QuietAlsa();
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return nullptr;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, nChannels, nRate,
                           1, kAlsaLatencyUs) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return std::make_unique<CAlsaOutput>(pcm, nChannels);
}

}  // namespace

std::unique_ptr<COutput> OpenOutput(int32_t device, unsigned nRate, unsigned nChannels) {
    std::string name;
    if (device == kSonoluxDefaultDevice) {
        name = "default";
    } else if (device >= 0) {
        const std::vector<std::string> devices = platform::AlsaPlaybackDevices();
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

}  // namespace sonolux
