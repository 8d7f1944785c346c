// Where plugin-host's output goes, and how it says that it could not.
#pragma once

#include <string>

#include "plugin_host/options.h"

namespace testhost {

// Whether two paths name the same file (the first need not exist).
bool SameFile(const std::string& a, const std::string& b);

// One line on standard error; answers exit status 2.
int Fail(const std::string& message);

// Sets standard output apart for the report: the report goes on to a
// duplicate of descriptor 1 (on Windows, of the standard output handle)
// taken here, and descriptor 1 itself, the C runtime's stdout and on Windows
// the standard output handle become standard error for the rest of the run.
// What a module prints, however it prints it, then reaches standard error
// and never the report. Called once, before any module is loaded.
void SetReportApart();

// Standard output fails too when the device is full: every byte must be
// taken and the flush must succeed.
bool Write(const std::string& path, const std::string& text);

std::string OutputName(const Options& o);

// Writes `text` where --output says; exit 2 when it cannot.
bool Emit(const Options& o, const std::string& text, int* exitCode);

}  // namespace testhost
