/*
 * Resolves the alarm zones a command uses, taking --zones or else the given fallback, and writes
 * any failure to err with an exit status. Preset names are expanded by ZonePreset. Any other value
 * is read as a UTF-8 zone file and parsed by ParseZoneText, then checked for humidity zones on a
 * logger kind without humidity. ProblemText turns each line problem into its message.
 */
#include "mvlog_zones.h"

#include <QFile>
#include <cerrno>

#include "mvlog_file_failure.h"
#include "mvlog_options.h"
#include "mvlog_session.h"
#include "platform/file_status.h"
#include "recording/logger_kind.h"

namespace {

QString ProblemText(ZoneLineProblem p) {
    switch (p) {
        case ZoneLineProblem::kFieldCount:
            return QStringLiteral(
                "a zone is QUANTITY SIDE THRESHOLD MODE DELAY_MINUTES [NAME], five fields at "
                "least");
        case ZoneLineProblem::kQuantity:
            return QStringLiteral("the quantity is temperature or humidity");
        case ZoneLineProblem::kSide:
            return QStringLiteral("the side is above or below");
        case ZoneLineProblem::kThreshold:
            return QStringLiteral("the threshold is a number, degrees C or %RH");
        case ZoneLineProblem::kMode:
            return QStringLiteral("the mode is single or cumulative");
        case ZoneLineProblem::kDelay:
            return QStringLiteral("the delay is whole minutes, 0 to 5256000");
        case ZoneLineProblem::kNoHumidity:
            break;
    }
    // kNoHumidity breaks out to this return, which also covers any value the switch does not list.
    return QStringLiteral("a humidity zone, but this logger records no humidity");
}

}  // namespace

std::optional<int> MvlogZones(const MvlogOptions& o, const CRecording& r, const char* fallback,
                              std::vector<AlarmZone>& zones, std::FILE* err) {
    // --zones takes precedence over fallback; a null fallback counts as empty, meaning no zones.
    const QString given = o.zones.value_or(QString::fromLatin1(fallback ? fallback : ""));
    zones.clear();
    if (given.isEmpty()) return std::nullopt;
    if (IsZonePreset(given)) {
        zones = ZonePreset(given, r);
        return std::nullopt;
    }
    QFile file(given);
    errno = 0;
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    // Catches both a failed open and an error during readAll on an open file.
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        MvlogWrite(err, MvlogFileFailure(given, FileDeviceStatus(file), FileAccess::kRead));
        return 1;
    }
    // Parsing goes into a local vector, so zones stays cleared on a bad file and is filled only at
    // the final move.
    std::vector<AlarmZone> read;
    std::optional<ZoneFileError> bad = ParseZoneText(QString::fromUtf8(bytes), read);
    if (!bad) {
        // A returned index points at an offending zone, whose line number is then reported as a
        // kNoHumidity error.
        if (const auto i = ZoneWithoutQuantity(read, KindInfo(r.m_kind).humidity))
            bad = ZoneFileError{read[*i].line, ZoneLineProblem::kNoHumidity};
    }
    if (bad) {
        MvlogWrite(err, QStringLiteral("mvlog: %1 line %2: %3\n")
                            .arg(given)
                            .arg(bad->line)
                            .arg(ProblemText(bad->problem)));
        return 2;
    }
    zones = std::move(read);
    return std::nullopt;
}
