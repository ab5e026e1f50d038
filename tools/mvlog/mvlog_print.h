#pragma once

#include <QGuiApplication>
#include <cstdio>
#include <memory>

class CRecording;
struct MvlogOptions;

// mvlog print: the pages of the window's Print, composed by the same code, as a PDF on A4 at
// printer resolution. Creates a graphical application object when there is none (text needs
// the font database) and writes through a temporary file, so a failure leaves an older output
// as it was. Returns the exit status.
int PrintRecordingToPdf(const CRecording& r, const MvlogOptions& o, std::FILE* err);

// A graphical application object where there is none yet (text needs the font database), on
// the offscreen platform unless one is chosen: a PDF needs no display.
std::unique_ptr<QGuiApplication> GuiApplicationIfNone();
