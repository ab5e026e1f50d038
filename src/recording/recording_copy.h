#pragma once

#include <memory>

#include "recording/recording.h"

// A copy of the whole recording, header, texts and readings, for work on another thread: the
// window's recording changes with the next download or file, the copy does not. The class
// itself is not copyable (its named texts refer into its own arrays).
std::unique_ptr<CRecording> CopyOfRecording(const CRecording& r);
