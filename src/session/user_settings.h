#pragma once

#include <QString>

#include "recording/zone_choice.h"

// The user's remembered choices, in $XDG_CONFIG_HOME/molvane-velquist/molvane-velquist.conf.

// The folder a file dialog was last used in; empty when none is remembered or it is gone.
QString LastFileFolder();
// Remembers the folder of a file just chosen in a dialog.
void RememberFileFolder(const QString& filePath);

// Whether downloads are kept in the data folder (on unless the user turned it off).
bool KeepDownloadsSetting();
void SetKeepDownloadsSetting(bool keep);

// Whether a logger that arrives with readings is downloaded at once (off unless the user
// turned it on).
bool AutoDownloadSetting();
void SetAutoDownloadSetting(bool automatic);

// Whether what the window writes (Save, a PDF printed or reported, a kept download) is signed
// with the station key beside it (off unless the user turned it on).
bool SignSavedSetting();
void SetSignSavedSetting(bool sign);

// The archive's URL chosen in the window (a PostgreSQL URI without a password, or an SQLite
// file); empty when none was chosen.
QString ArchiveUrlSetting();
void SetArchiveUrlSetting(const QString& url);

// The alarm zones the Analysis page judges with (the recording's limits unless chosen).
ZoneChoice ZoneChoiceSetting();
void SetZoneChoiceSetting(const ZoneChoice& choice);
