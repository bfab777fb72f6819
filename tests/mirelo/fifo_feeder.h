// Test helpers for files that are not regular files: a FIFO that hands a text to whoever
// opens it for reading, so that an operation that waits on it reads the text instead of
// answering at once.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

class CFifoFeeder {
public:
    // Makes a FIFO at `path` and waits, for up to two seconds or until the feeder is
    // destroyed, for a reader to feed `text` to.
    CFifoFeeder(std::string path, std::string text) : m_path(std::move(path)) {
        unlink(m_path.c_str());
        m_bMade = mkfifo(m_path.c_str(), 0600) == 0;
        m_thread = std::thread([this, text = std::move(text)] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!m_bStop && std::chrono::steady_clock::now() < until) {
                // Without a reader a non-blocking open fails with ENXIO.
                const int fd = open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_bMet = true;
                    if (write(fd, text.data(), text.size()) < 0) {
                        // The reader went away: nothing to feed.
                    }
                    close(fd);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~CFifoFeeder() {
        Stop();
        unlink(m_path.c_str());
    }

    // Stops feeding; true when a reader had opened the FIFO.
    bool Stop() {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_bMet;
    }
    CFifoFeeder(const CFifoFeeder&) = delete;
    CFifoFeeder& operator=(const CFifoFeeder&) = delete;

    bool Made() const { return m_bMade; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    bool m_bMade = false;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bMet{false};
    std::thread m_thread;
};
