// Runs arbitrary bytes through the protected-file reader: header modes, length fields and
// payloads, in memory and through the file reader (the bytes in a memory file), which must
// agree; whatever decrypts must encrypt and decrypt back. Shared by the cipher fuzzer and
// the test that replays its seeds.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "cipher.h"
#include "file_cipher.h"

namespace cipher_input {

// "" when every check held, else what failed.
inline std::string RunCipherInput(const std::uint8_t* data, std::size_t size) {
    const CCipherKey& key = ModuleCipherKey();
    CCipherOutput memory;
    const bool decrypted = CipherDecryptBytes(data, size, key, &memory);
    if (decrypted && (memory.m_nLength < 1 || memory.m_nLength + 260 > size))
        return "a payload longer than the file allows";

    // A memory file holding the bytes, opened by name like any other file.
    const int fd = memfd_create("cipher-input", 0);
    if (fd < 0)
        return "";
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return "";
        }
        done += static_cast<std::size_t>(n);
    }
    CCipherOutput file;
    const bool read = CipherReadFile("/proc/self/fd/" + std::to_string(fd), false, key, 0, &file);
    close(fd);
    if (read != decrypted)
        return "the file reader and the memory form disagree on success";
    if (read && (file.m_nLength != memory.m_nLength ||
                 std::memcmp(file.m_pBytes.get(), memory.m_pBytes.get(), file.m_nLength) != 0))
        return "the file reader and the memory form give different bytes";

    if (decrypted) {
        CCipherOutput sealed, opened;
        if (!CipherEncryptBytes(memory.m_pBytes.get(), memory.m_nLength, key, 1, &sealed) ||
            !CipherDecryptBytes(sealed.m_pBytes.get(), sealed.m_nLength, key, &opened) ||
            opened.m_nLength != memory.m_nLength ||
            std::memcmp(opened.m_pBytes.get(), memory.m_pBytes.get(), opened.m_nLength) != 0)
            return "what decrypted does not encrypt and decrypt back";
    }
    return "";
}

}  // namespace cipher_input
