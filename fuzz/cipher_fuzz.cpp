// Fuzzes reading protected lesson files: header modes, length fields and payloads, in
// memory and through the file reader (the bytes in a memory file), which must agree.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cipher.h"
#include "file_cipher.h"

namespace {

// A memory file holding `data`, opened by name like any other file.
std::string MemoryFile(const std::uint8_t* data, std::size_t size, int* fd) {
    *fd = memfd_create("cipher-fuzz", 0);
    if (*fd < 0)
        std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(*fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += static_cast<std::size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(*fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const CCipherKey& key = ModuleCipherKey();
    CCipherOutput memory;
    const bool decrypted = CipherDecryptBytes(data, size, key, &memory);
    if (decrypted && (memory.m_nLength < 1 || memory.m_nLength + 260 > size))
        std::abort();

    int fd = -1;
    const std::string path = MemoryFile(data, size, &fd);
    CCipherOutput file;
    const bool read = CipherReadFile(path, false, key, 0, &file);
    close(fd);
    if (read != decrypted)
        std::abort();
    if (read && (file.m_nLength != memory.m_nLength ||
                 std::memcmp(file.m_pBytes.get(), memory.m_pBytes.get(), file.m_nLength) != 0)) {
        std::abort();
    }

    // Whatever decrypted encrypts and decrypts back to itself.
    if (decrypted) {
        CCipherOutput sealed, opened;
        if (!CipherEncryptBytes(memory.m_pBytes.get(), memory.m_nLength, key, 1, &sealed) ||
            !CipherDecryptBytes(sealed.m_pBytes.get(), sealed.m_nLength, key, &opened) ||
            opened.m_nLength != memory.m_nLength ||
            std::memcmp(opened.m_pBytes.get(), memory.m_pBytes.get(), opened.m_nLength) != 0) {
            std::abort();
        }
    }
    return 0;
}
