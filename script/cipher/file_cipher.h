// The protected lesson-file format's file operations: CipherReadFile and the two
// operations behind "EncryptFile" and "DecryptFile".
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "cipher.h"
#include "cipher_key.h"

// Takes finished output bytes in order; false stops the operation, which then fails.
using CCipherSink = std::function<bool(const std::uint8_t* data, std::size_t length)>;

// Reads the whole file at `path` (UTF-8) and encrypts it into a protected
// file, or decrypts a protected file into its payload. False when the path is empty, the
// file cannot be read, is too small or too large for the format, is not in the format,
// or memory is exhausted. `seedTime` (whole seconds) seeds the header of an encryption.
// A `sink` is handed each stretch of the output as soon as it is final, so writing it
// can overlap reading; the whole output is in `out` all the same.
bool CipherReadFile(const std::string& path, bool encrypt, const CCipherKey& key,
                    std::time_t seedTime, CCipherOutput* out, const CCipherSink& sink = nullptr);

// Encrypts `source` into `destination` (UTF-8 paths) with the module's
// key: 1 done; 0 when the source cannot be encrypted or the destination cannot be
// written, in which case the destination is left as it was; -1 for an empty path.
// Source and destination may be the same file.
int EncryptScriptFile(const std::string& source, const std::string& destination);
// Decrypts a protected file into `destination` with the module's key: 1, 0 or -1 as above.
int DecryptScriptFile(const std::string& source, const std::string& destination);

// The same with another key, and with the clock reading that seeds the header.
int EncryptScriptFile(const std::string& source, const std::string& destination,
                      const CCipherKey& key, std::time_t seedTime);
int DecryptScriptFile(const std::string& source, const std::string& destination,
                      const CCipherKey& key);
