#pragma once

#include <QString>
#include <cstdint>

#include "recording/recording.h"

// Generates a plausible recording, as a logger of the given kind would hold it: a daily
// temperature curve (and a humidity curve that moves against it) in hundredths, with the
// logger's own statistics. Used by demos, the simulated logger, tests and benchmarks.
struct SampleSpec {
    int kind = kKindTempHumi;
    int count = 2880;
    int intervalMinutes = 5;
    LocalFields start{2026, 6, 1, 8, 0, 0};
    float tempUpper = 30.0f, tempLower = 10.0f;  // ignored for kind 2
    float humiUpper = 80.0f, humiLower = 30.0f;  // kind 4 only
    QString description;                         // empty: the kind's default text
    std::uint32_t seed = 1;
};

// An 11-character identity of the given kind.
QString SampleIdentity(int kind);

// Fills the recording as a completed download leaves it: header, statistics, readings, times
// and evaluation.
void GenerateSampleRecording(CRecording& r, const SampleSpec& spec);
