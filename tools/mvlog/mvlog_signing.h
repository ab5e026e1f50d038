#pragma once

#include <QString>
#include <cstdio>
#include <optional>

#include "signing/minisign.h"

struct MvlogOptions;

// mvlog key new|show: this station's signing key.
int KeyCommand(const MvlogOptions& o, std::FILE* out, std::FILE* err);
// mvlog verify FILE [--key FILE.pub]: the file against FILE.minisig.
int VerifyCommand(const MvlogOptions& o, std::FILE* out, std::FILE* err);

// --sign: the station key, loaded before anything is written, so that a file asked to be
// signed is never written unsigned. Returns the exit status when there is no usable key.
std::optional<int> LoadSigningKey(StationKeyPair& key, std::FILE* err);
