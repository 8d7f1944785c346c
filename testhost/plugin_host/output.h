// Where plugin-host's output goes, and how it says that it could not.
#pragma once

#include <string>

#include "plugin_host/options.h"

namespace testhost {

// Whether two paths name the same file (the first need not exist).
bool SameFile(const std::string& a, const std::string& b);

// One line on standard error; answers exit status 2.
int Fail(const std::string& message);

// Standard output fails too when the device is full: every byte must be
// taken and the flush must succeed.
bool Write(const std::string& path, const std::string& text);

std::string OutputName(const Options& o);

// Writes `text` where --output says; exit 2 when it cannot.
bool Emit(const Options& o, const std::string& text, int* exitCode);

}  // namespace testhost
