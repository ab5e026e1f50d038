#pragma once

#include <cstdio>
#include <optional>

struct MvlogOptions;

// Before a command reads or writes anything, what it is about to write: a file it reads as well
// (the recording, the zone file, the station key or trail; also through a hard or symbolic
// link, or as standard output) is refused with exit 2, so no recording is replaced by its own
// report; a name that is a symbolic link it may not follow (save_file.h) is refused with exit
// 1. Nothing is written then. Returns the exit status on a refusal.
std::optional<int> CheckMvlogOutputs(const MvlogOptions& o, std::FILE* out, std::FILE* err);
