#pragma once

#include <QString>
#include <QtGlobal>

// Texts of our own, beyond the numbered table: what the program says where it does more than
// the loggers' original software did. Each exists in English and Chinese like the others.
enum class OwnText : int {
    kFileBusyDuringDownload,  // Open or Save reached while a download fills the recording
    kDownloadIncomplete,      // %1 readings of %2 arrived before the logger went
    kUsbAccessDenied,         // a USB logger at node %1 this user may not open
    kSerialAccessDenied,      // the bridge port %1 this user may not open
};

// The text in the language g_language names.
QString LoadOwnText(OwnText text);
// The text in a given language.
QString LoadOwnText(OwnText text, quint16 language);
