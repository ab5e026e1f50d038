#pragma once

#include <cstdio>
#include <functional>

#include "recording/local_time.h"

struct MvlogOptions;

// The commands that talk to a connected logger through the session logic of the main window
// (and, for start and stop, of its configuration dialog), with no window. They run an event
// loop of their own (creating the application object when there is none) and return the exit
// status.
int DownloadFromLogger(const MvlogOptions& o, std::FILE* err);
int ShowLoggerStatus(const MvlogOptions& o, std::FILE* out, std::FILE* err);
int StartLogger(const MvlogOptions& o, std::FILE* out, std::FILE* err);
int StopLogger(const MvlogOptions& o, std::FILE* out, std::FILE* err);
int CalibrateLoggerClock(const MvlogOptions& o, std::FILE* err);
// Every attached logger, one line each (mvlog loggers).
int ListLoggers(std::FILE* out);
// Waits for loggers and downloads each that arrives into a folder; see mvlog_watch.h.
int WatchForLoggers(const MvlogOptions& o, std::FILE* out, std::FILE* err);

class LoggerCommand;
// Starts the connected logger again, now, with the interval, alarm limits and description of
// the recording just downloaded from it, through the Config dialog's Start. True when the
// logger took it.
bool RestartLogger(LoggerCommand& c);

// Replaces the computer's clock the logger commands go by; an empty function restores it.
// Tests fix the time this way.
void SetMvlogClock(std::function<time64()> now);
