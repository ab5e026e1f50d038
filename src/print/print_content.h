#pragma once

#include <QString>

#include "print/print_selection.h"
#include "recording/readings_hash.h"
#include "recording/recording.h"
#include "recording/units.h"

// Everything a page is composed from besides its layout: the recording, the selection and its
// axis labels, the unit text taken when printing began (later unit switches do not reach the
// pages) and the screen's width of 240 mm, which sets the point budget of preview and paper
// alike.
struct PrintContent {
    const CRecording* recording = nullptr;
    PrintSelection selection;
    AxisLabels labels;
    QString tempUnit;
    int screenWidth240 = 907;
    // What a paper copy is matched to its file by: the recording's SHA-256 (see
    // readings_hash.h) and, when the file is signed, the signing key's id.
    QString recordingSha256;
    QString signingKeyId;

    bool Fahrenheit() const { return tempUnit == g_unitF; }
};

// The width of 240 mm in pixels of a screen with the given horizontal resolution.
inline int ScreenWidth240(int screenDpiX) {
    return int(double(screenDpiX) * 240 * 10 / 254);
}

// Content for the recording in the unit shown now; the selection is still empty.
inline PrintContent MakePrintContent(const CRecording& r, int screenDpiX) {
    PrintContent c;
    c.recording = &r;
    c.tempUnit = g_tempUnit;
    c.screenWidth240 = ScreenWidth240(screenDpiX);
    c.recordingSha256 = RecordingSha256(r);
    return c;
}

// SelectRange followed by ComputeAxisLabels, as every change of the time range needs.
inline bool SelectPrintRange(PrintContent& c, time64 from, time64 to,
                             const std::function<void(const QString&)>& message = {}) {
    if (!SelectRange(*c.recording, from, to, c.selection, message)) return false;
    c.labels = ComputeAxisLabels(*c.recording, c.selection, c.Fahrenheit());
    return true;
}

// Curve pages are as many as asked for, 1 to 99.
inline int CurvePageCount(int requested) {
    return requested < 1 ? 1 : requested > 99 ? 99 : requested;
}

// Rows of readings on one text page.
constexpr int kRowsPerPage = 60;

// Text pages: the summary, then one page per started 60 readings.
inline int TextPageCount(int count) {
    return count / kRowsPerPage + 1 + (count % kRowsPerPage > 0 ? 1 : 0);
}
