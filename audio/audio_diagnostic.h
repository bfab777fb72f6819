// Internal consistency failures of brisola: a debug report naming the source line, after
// which handling goes on.
#pragma once

void ReportDiagnostic(const char* file, int line, const char* text);
#define AUDIO_DIAGNOSTIC(text) ReportDiagnostic(__FILE__, __LINE__, text)
