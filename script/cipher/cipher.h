// The protected lesson-file format and its two file operations.
#pragma once

#include <string>

// Encrypts `source` into `destination` (paths in the narrow code page): 1 done, 0 failed,
// -1 as the format's operations define it.
int EncryptScriptFile(const std::string& source, const std::string& destination);
// Decrypts a protected file written by EncryptScriptFile: 1, 0 or -1 likewise.
int DecryptScriptFile(const std::string& source, const std::string& destination);
