#pragma once

#include <cstdio>

struct MvlogOptions;

// The commands that talk to a connected logger through the session logic of the main window,
// with no window: download and status. They run an event loop of their own (creating the
// application object when there is none) and return the exit status.
int DownloadFromLogger(const MvlogOptions& o, std::FILE* err);
int ShowLoggerStatus(const MvlogOptions& o, std::FILE* out, std::FILE* err);
