/*
 * Reads and writes the user's remembered choices through QSettings, in the native user-scope
 * format under one fixed organization and application name. Each accessor builds a fresh QSettings
 * object, so no state is held between calls. Defaults are applied at read time: an unset key gives
 * downloads kept, automatic download and signing off, and an empty archive URL.
 */
#include "session/user_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString kLastFolderKey = QStringLiteral("files/lastFolder");
const QString kKeepDownloadsKey = QStringLiteral("downloads/keep");
const QString kAutoDownloadKey = QStringLiteral("downloads/automatic");
const QString kSignSavedKey = QStringLiteral("signing/signSaved");
const QString kArchiveUrlKey = QStringLiteral("archive/url");
const QString kZonesOwnKey = QStringLiteral("zones/own");
const QString kZonesPresetKey = QStringLiteral("zones/preset");
const QString kZonesTextKey = QStringLiteral("zones/ownText");

// Named here rather than through the application's names, so the window and mvlog share it.
QSettings Settings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QStringLiteral("molvane-velquist"), QStringLiteral("molvane-velquist"));
}

}  // namespace

QString LastFileFolder() {
    const QString folder = Settings().value(kLastFolderKey).toString();
    // A folder that was remembered but has since been removed, or replaced by a file, is reported
    // as none. A dialog then never opens at a missing path.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return QString();
    return folder;
}

void RememberFileFolder(const QString& filePath) {
    if (filePath.isEmpty()) return;
    // Only the absolute parent folder is stored. A relative path such as "run/a.csv" is resolved
    // against the working directory before its folder is taken.
    Settings().setValue(kLastFolderKey, QFileInfo(filePath).absolutePath());
}

bool KeepDownloadsSetting() {
    return Settings().value(kKeepDownloadsKey, true).toBool();
}

void SetKeepDownloadsSetting(bool keep) {
    Settings().setValue(kKeepDownloadsKey, keep);
}

bool AutoDownloadSetting() {
    return Settings().value(kAutoDownloadKey, false).toBool();
}

void SetAutoDownloadSetting(bool automatic) {
    Settings().setValue(kAutoDownloadKey, automatic);
}

bool SignSavedSetting() {
    return Settings().value(kSignSavedKey, false).toBool();
}

void SetSignSavedSetting(bool sign) {
    Settings().setValue(kSignSavedKey, sign);
}

QString ArchiveUrlSetting() {
    return Settings().value(kArchiveUrlKey).toString();
}

void SetArchiveUrlSetting(const QString& url) {
    Settings().setValue(kArchiveUrlKey, url);
}

ZoneChoice ZoneChoiceSetting() {
    const QSettings settings = Settings();
    ZoneChoice choice;
    choice.own = settings.value(kZonesOwnKey, false).toBool();
    // The fallback is the preset already held by a default ZoneChoice, so an unset key leaves the
    // struct's own preset in place.
    choice.preset = settings.value(kZonesPresetKey, choice.preset).toString();
    choice.ownText = settings.value(kZonesTextKey).toString();
    return choice;
}

void SetZoneChoiceSetting(const ZoneChoice& choice) {
    // All three keys are written through one object, which opens the settings store once for the
    // whole choice.
    QSettings settings = Settings();
    settings.setValue(kZonesOwnKey, choice.own);
    settings.setValue(kZonesPresetKey, choice.preset);
    settings.setValue(kZonesTextKey, choice.ownText);
}
