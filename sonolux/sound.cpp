// Playback of one sound: decoding with libsndfile, tempo changes with SoundTouch, and the
// thread that feeds the output and reports events.
#include "sound.h"

#include <SoundTouch.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

namespace sonolux {
namespace {

// Events 4 come once per block of this much output.
constexpr unsigned kBlockMs = 40;
// A block never holds more samples than this, whatever the format claims: at 1024
// channels it is still 256 frames.
constexpr size_t kMaxBlockSamples = size_t{1} << 18;
// Past the fastest rate any sound is recorded at, a header is not to be believed.
constexpr int kMaxRate = 768000;
// SoundTouch's filters assert fewer than 16 channels (its own limit says 16).
constexpr int kSoundTouchMaxChannels = 15;
constexpr int kSoundTouchMaxRate = 192000;

// Opens a regular file for decoding; anything else (a FIFO, a device, a folder) is refused
// without waiting for it.
SNDFILE* OpenSoundFile(const std::string& utf8Path, SF_INFO* pInfo) {
    // Devices are not even opened (opening some has effects); the open is non-blocking and
    // checked again in case the name changed in between.
    struct stat st {};
    if (stat(utf8Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    const int fd = open(utf8Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    *pInfo = SF_INFO{};
    // The descriptor is libsndfile's from here: closed by sf_close, or when the open fails.
    return sf_open_fd(fd, SFM_READ, pInfo, SF_TRUE);
}

void PutLe16(uint8_t* p, unsigned v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
    PutLe16(p, v & 0xFFFF);
    PutLe16(p + 2, v >> 16);
}

float ToFloat(int16_t s) {
    return static_cast<float>(s) / 32768.0f;
}
int16_t ToShort(float f) {
    const float v = f * 32768.0f;
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return static_cast<int16_t>(v);
}

}  // namespace

std::unique_ptr<CSound> CSound::Open(uint32_t hAudioOut, int32_t device,
                                     const std::string& utf8Path, SonoluxEventCallback callback,
                                     void* user) {
    std::unique_ptr<CSound> sound(new CSound());
    sound->m_hAudioOut = hAudioOut;
    sound->m_nDevice = device;
    sound->m_path = utf8Path;
    sound->m_callback = callback;
    sound->m_pUser = user;
    sound->m_pFile = OpenSoundFile(utf8Path, &sound->m_info);
    if (sound->m_pFile == nullptr)
        return nullptr;
    const SF_INFO& info = sound->m_info;
    if (info.samplerate <= 0 || info.samplerate > kMaxRate || info.channels <= 0 ||
        info.channels > 0xFFFF / 2 || info.frames < 0 || info.seekable == 0) {
        return nullptr;
    }
    sound->m_nBlockAlign = static_cast<unsigned>(info.channels) * 2;
    const uint64_t wholeMs =
        static_cast<uint64_t>(info.frames) * 1000 / static_cast<uint64_t>(info.samplerate);
    sound->m_dwWholeMs = static_cast<uint32_t>(std::min<uint64_t>(wholeMs, 0xFFFFFFFFu));
    sound->m_nEndFrame = info.frames;
    sound->m_pOutput = OpenOutput(device, static_cast<unsigned>(info.samplerate),
                                  static_cast<unsigned>(info.channels));
    if (sound->m_pOutput == nullptr)
        return nullptr;
    return sound;
}

void CSound::RequestStop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bQuit = true;
        if (m_pOutput)
            m_pOutput->Cancel();
    }
    m_cv.notify_all();
}

CSound::~CSound() {
    RequestStop();
    if (m_thread.joinable()) {
        // Closing from the sound's own callback cannot wait for itself.
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach();
        } else {
            m_thread.join();
        }
    }
    Release();
}

void CSound::Release() {
    m_pOutput.reset();
    if (m_pFile != nullptr)
        sf_close(m_pFile);
    m_pFile = nullptr;
}

bool CSound::EnsureFile() {
    if (m_pFile == nullptr) {
        SF_INFO info{};
        SNDFILE* file = OpenSoundFile(m_path, &info);
        if (file == nullptr)
            return false;
        // Everything already reported (duration, format, range) must still hold.
        if (info.samplerate != m_info.samplerate || info.channels != m_info.channels ||
            info.frames != m_info.frames || info.seekable == 0) {
            sf_close(file);
            return false;
        }
        m_pFile = file;
        // Where the file was when it was released.
        if (sf_seek(m_pFile, m_nCursor, SEEK_SET) < 0)
            return false;
    }
    return true;
}

bool CSound::EnsureOutput() {
    if (m_pOutput == nullptr) {
        const unsigned rate = static_cast<unsigned>(m_info.samplerate);
        const unsigned channels = static_cast<unsigned>(m_info.channels);
        m_pOutput = OpenOutput(m_nDevice, rate, channels);
    }
    return m_pOutput != nullptr;
}

void CSound::Emit(int32_t event, const void* data, int32_t length) {
    if (m_callback == nullptr || (m_dwMask & SONOLUX_EVENT_BIT(event)) == 0)
        return;
    m_callback(m_hAudioOut, m_pUser, event, data, length);
}

void CSound::EmitStart() {
    // WAVEFORMATEX of the 16-bit PCM the sound is played as.
    uint8_t format[18];
    const uint32_t rate = static_cast<uint32_t>(m_info.samplerate);
    PutLe16(format + 0, 1);  // WAVE_FORMAT_PCM
    PutLe16(format + 2, static_cast<unsigned>(m_info.channels));
    PutLe32(format + 4, rate);
    PutLe32(format + 8, rate * m_nBlockAlign);
    PutLe16(format + 12, m_nBlockAlign);
    PutLe16(format + 14, 16);
    PutLe16(format + 16, 0);
    Emit(kSonoluxEventStart, format, sizeof format);
}

sf_count_t CSound::MsToFrame(int32_t ms) const {
    const sf_count_t frame = static_cast<sf_count_t>(ms) * m_info.samplerate / 1000;
    return std::min(frame, m_info.frames);
}

bool CSound::MoveTo(sf_count_t frame) {
    if (!EnsureFile() || sf_seek(m_pFile, frame, SEEK_SET) < 0)
        return false;
    m_nCursor = frame;
    m_pending.clear();
    m_dCarry = 0;
    m_bFlushed = false;
    if (m_pTempo)
        m_pTempo->clear();
    ++m_nGeneration;
    return true;
}

int32_t CSound::Play(int32_t flag) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (flag == 1) {
        if (m_state == State::kPlaying)
            m_state = State::kPaused;
    } else if (flag == 0) {
        if (m_state == State::kIdle) {
            if (m_bEnded && !MoveTo(m_nStartFrame))
                return 0;
            if (!EnsureFile() || !EnsureOutput())
                return 0;
            if (!m_bThreadAlive) {
                // The thread of an earlier run has left its loop and needs no lock to end.
                if (m_thread.joinable())
                    m_thread.join();
                // Out of threads is a sound that does not play, not an exception.
                try {
                    m_thread = std::thread([this] { Run(); });
                } catch (const std::system_error&) {
                    return 0;
                }
                m_bThreadAlive = true;
            }
            m_bEnded = false;
            m_bStartPending = true;
        }
        m_state = State::kPlaying;
    } else {
        return 0;
    }
    m_cv.notify_all();
    return 1;
}

int32_t CSound::SetSpeed(int32_t speed) {
    if (speed < kSonoluxSpeedMin || speed > kSonoluxSpeedMax)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (speed == m_nSpeed)
        return 1;
    if (speed != kSonoluxSpeedNormal) {
        // Formats the stretcher refuses keep playing at their own speed.
        if (m_info.channels > kSoundTouchMaxChannels || m_info.samplerate > kSoundTouchMaxRate)
            return 0;
        try {
            if (!m_pTempo) {
                auto tempo = std::make_unique<soundtouch::SoundTouch>();
                tempo->setSampleRate(static_cast<unsigned>(m_info.samplerate));
                tempo->setChannels(static_cast<unsigned>(m_info.channels));
                m_pTempo = std::move(tempo);
            }
            m_pTempo->setTempo(speed / 100.0);
        } catch (const std::exception&) {
            return 0;
        }
    } else {
        // Back to the plain path: what the stretcher still holds has not been played, so
        // decode it again rather than lose it.
        const sf_count_t unplayed = static_cast<sf_count_t>(m_pending.size()) / m_info.channels;
        if (!MoveTo(m_nCursor - unplayed))
            return 0;
    }
    m_nSpeed = speed;
    return 1;
}

int32_t CSound::Seek(int32_t position) {
    if (position < 0 || static_cast<uint32_t>(position) > m_dwWholeMs)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    const sf_count_t frame = MsToFrame(position);
    if (!MoveTo(frame))
        return 0;
    m_nStartFrame = frame;
    m_bEnded = false;
    EmitStart();
    return 1;
}

int32_t CSound::SetRange(int32_t start, int32_t bound) {
    if (start < 0 || static_cast<uint32_t>(start) > m_dwWholeMs)
        return 0;
    if (bound >= 0 && bound <= start)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    const sf_count_t frame = MsToFrame(start);
    if (!MoveTo(frame))
        return 0;
    m_nStartFrame = frame;
    m_nEndFrame = bound < 0 ? m_info.frames : MsToFrame(bound);
    m_bEnded = false;
    EmitStart();
    return 1;
}

int32_t CSound::SetEventMask(uint32_t mask) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dwMask = mask;
    return 1;
}

size_t CSound::Produce(bool* pEnded, bool* pFailed) {
    const size_t channels = static_cast<size_t>(m_info.channels);
    const bool stretch = m_nSpeed != kSonoluxSpeedNormal;
    const double tempo = m_nSpeed / 100.0;
    // At least one frame: below 25 frames a second a block would hold none and end the sound.
    size_t want = std::max<size_t>(1, static_cast<size_t>(m_info.samplerate) * kBlockMs / 1000);
    if (stretch)
        want = std::max<size_t>(1, static_cast<size_t>(want * tempo));
    want = std::min(want, std::max<size_t>(1, kMaxBlockSamples / channels));
    want = static_cast<size_t>(std::max<sf_count_t>(
        0, std::min<sf_count_t>(static_cast<sf_count_t>(want), m_nEndFrame - m_nCursor)));
    m_block.resize(want * channels);
    sf_count_t got = want > 0 ? sf_readf_short(m_pFile, m_block.data(), want) : 0;
    // The file's error stays set until its next read; blocks after the end read nothing.
    *pFailed = want > 0 && sf_error(m_pFile) != SF_ERR_NO_ERROR;
    if (got < 0)
        got = 0;
    if (static_cast<size_t>(got) < want)
        m_nEndFrame = m_nCursor + got;  // shorter than its header said
    m_nCursor += got;
    const size_t frames = static_cast<size_t>(got);
    m_pending.insert(m_pending.end(), m_block.begin(), m_block.begin() + frames * channels);

    *pEnded = false;
    if (!stretch) {
        m_output.assign(m_block.begin(), m_block.begin() + frames * channels);
        if (frames == 0)
            *pEnded = m_pending.empty();
        return frames;
    }
    if (frames > 0) {
        m_floats.resize(frames * channels);
        for (size_t i = 0; i < m_floats.size(); ++i) m_floats[i] = ToFloat(m_block[i]);
        m_pTempo->putSamples(m_floats.data(), static_cast<unsigned>(frames));
    } else if (!m_bFlushed) {
        m_pTempo->flush();
        m_bFlushed = true;
    }
    m_output.clear();
    const size_t chunk = 4096;
    m_floats.resize(chunk * channels);
    for (;;) {
        const unsigned n = m_pTempo->receiveSamples(m_floats.data(), chunk);
        if (n == 0)
            break;
        for (size_t i = 0; i < n * channels; ++i) m_output.push_back(ToShort(m_floats[i]));
    }
    const size_t pendingFrames = m_pending.size() / channels;
    size_t report;
    if (m_bFlushed) {
        report = pendingFrames;  // the end: all that went in has come out
        if (m_output.empty() && pendingFrames == 0)
            *pEnded = true;
    } else {
        m_dCarry += static_cast<double>(m_output.size() / channels) * tempo;
        report = std::min(pendingFrames, static_cast<size_t>(m_dCarry));
        m_dCarry -= static_cast<double>(report);
    }
    return report;
}

void CSound::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Out of memory, or the stretcher refused: this run ends, the process goes on.
    const char* failure = nullptr;
    try {
        Loop(lock);
    } catch (const std::bad_alloc&) {
        failure = "playback failed: out of memory";
    } catch (const std::exception&) {
        failure = "playback failed";
    }
    if (failure != nullptr) {
        if (!lock.owns_lock())
            lock.lock();
        Emit(kSonoluxEventError, failure, static_cast<int32_t>(std::strlen(failure) + 1));
        m_state = State::kIdle;
        m_bRunning = false;
        m_bEnded = true;
        Emit(kSonoluxEventEnd, nullptr, 0);
    }
    // Ended or closing: nothing is held until the sound is played again.
    Release();
    m_bThreadAlive = false;
}

void CSound::Loop(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        if (m_bQuit)
            break;
        if (m_state != State::kPlaying) {
            if (m_bRunning) {
                m_bRunning = false;
                m_pOutput->Interrupt();
                Emit(kSonoluxEventPause, nullptr, 0);
            }
            m_cv.wait(lock);
            continue;
        }
        if (!m_bRunning) {
            m_bRunning = true;
            if (m_bStartPending) {
                m_bStartPending = false;
                EmitStart();
            } else {
                Emit(kSonoluxEventResume, nullptr, 0);
            }
        }
        const uint64_t generation = m_nGeneration;
        bool ended = false;
        bool failed = false;
        const size_t reportFrames = Produce(&ended, &failed);
        if (failed) {
            const char* text = sf_strerror(m_pFile);
            Emit(kSonoluxEventError, text, static_cast<int32_t>(std::strlen(text) + 1));
            m_nEndFrame = m_nCursor;
            ended = m_pending.empty();
        }
        if (ended) {
            lock.unlock();
            m_pOutput->Finish();
            lock.lock();
            if (generation != m_nGeneration || m_state != State::kPlaying)
                continue;
            m_state = State::kIdle;
            m_bRunning = false;
            m_bEnded = true;
            Emit(kSonoluxEventEnd, nullptr, 0);
            break;
        }
        const size_t channels = static_cast<size_t>(m_info.channels);
        // Only this thread touches m_output, so the device may take it unlocked.
        lock.unlock();
        const bool written = m_pOutput->Write(m_output.data(), m_output.size() / channels);
        lock.lock();
        if (!written) {
            // The device went away: keep the clock on the null output.
            static const char kText[] = "audio device failed; playing on without it";
            Emit(kSonoluxEventError, kText, sizeof kText);
            m_pOutput = OpenOutput(kSonoluxNullDevice, static_cast<unsigned>(m_info.samplerate),
                                   static_cast<unsigned>(m_info.channels));
        }
        // A seek or range change meanwhile: the block belonged to the old position.
        if (generation != m_nGeneration || reportFrames == 0)
            continue;
        const size_t samples = std::min(reportFrames * channels, m_pending.size());
        Emit(kSonoluxEventPlayed, m_pending.data(),
             static_cast<int32_t>(samples * sizeof(int16_t)));
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(samples));
    }
}

}  // namespace sonolux
