// The debug report behind AUDIO_DIAGNOSTIC.
#include "audio_diagnostic.h"

#include <cstdio>

#include "platform.h"

void ReportDiagnostic(const char* file, int line, const char* text) {
    // A longer report is cut to 511 characters by snprintf, which still ends it with a NUL.
    char message[512];
    std::snprintf(message, sizeof message, "brisola: %s(%d): %s\n", file, line, text);
    platform::DebugOutput("brisola", message);
}
