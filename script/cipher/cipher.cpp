// The protected lesson-file format: not built yet.
#include "cipher.h"

int EncryptScriptFile(const std::string&, const std::string&) { return 0; }
int DecryptScriptFile(const std::string&, const std::string&) { return 0; }
