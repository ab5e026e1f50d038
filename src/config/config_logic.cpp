/*
 * Holds the Config dialog's behaviour behind the ConfigView interface. Init fills every control
 * from the CRecording, hides the alarm groups the kind lacks and starts a one-second timer, and
 * OnStart, OnStop and OnExit answer the buttons. OnStart asks for confirmation, and then
 * ReadSettings, DescriptionAllowed and AlarmsOffAllowed can each refuse before anything is sent.
 * The link's presence then chooses USB, where the write is done and the status read at once, or
 * the serial line, which is handed to the session. Written limits are stored in the recording, and
 * an audit record is made, only when the write or send succeeded.
 */
#include "config/config_logic.h"

#include <QStringList>
#include <algorithm>
#include <cstring>
#include <ctime>

#include "link/records.h"
#include "platform/codepage.h"
#include "platform/log.h"
#include "recording/logger_kind.h"
#include "recording/number_text.h"
#include "recording/units.h"
#include "texts/own_texts.h"
#include "texts/texts.h"

namespace {

// Sizes of the buffers the description goes through: zero-filled, far longer than written.
constexpr int kDescriptionBuffer = 150;

// Run state 1 and run state 2 each have their own text; every other value shares a third.
QString RunStateText(int runState) {
    return LoadText(runState == 1 ? 77 : runState == 2 ? 78 : 76);
}

// A string of n spaces; the warning label is blanked with it rather than with an empty text.
QString Blanks(int n) {
    return QString(n, QLatin1Char(' '));
}

// Which alarm goes off, with the limits it had as the pages show them.
QString AlarmOffLine(OwnText text, float lower, float upper, bool temperature) {
    // Fahrenheit applies only to temperature, and only when the program shows it. Humidity always
    // uses its RH unit.
    const bool fahrenheit = temperature && IsFahrenheitShown();
    auto shown = [&](float v) { return fahrenheit ? CelsiusToFahrenheit(v) : double(v); };
    const QString unit = temperature ? g_tempUnit : g_unitRH;
    return LoadOwnText(text).arg(FixedText(shown(lower), unit), FixedText(shown(upper), unit));
}

}  // namespace

// Two decimals, so a limit of 25 in Celsius shows as "25.00". In Fahrenheit, the converted value
// is shown instead.
QString LimitEditText(float limit, bool fahrenheit) {
    return QString::number(fahrenheit ? CelsiusToFahrenheit(limit) : double(limit), 'f', 2);
}

AlarmLimits LimitsWritten(const ConfigSettings& s) {
    // The limits as the record stores them: each typed value is turned into 16-bit hundredths by
    // TempLimitHundredths and divided back by 100, so rounding matches what the logger gets.
    // Humidity is never treated as Fahrenheit.
    auto degrees = [](std::int16_t hundredths) { return float(hundredths) / 100.0f; };
    return AlarmLimits{degrees(TempLimitHundredths(s.tempUpper, s.fahrenheit)),
                       degrees(TempLimitHundredths(s.tempLower, s.fahrenheit)),
                       degrees(TempLimitHundredths(s.humiUpper, false)),
                       degrees(TempLimitHundredths(s.humiLower, false))};
}

AlarmsTurnedOff AlarmsTurnedOffBy(int kind, const std::optional<AlarmLimits>& held,
                                  const ConfigSettings& s) {
    // An alarm counts as turned off when the logger held limits in force and the new pair is
    // equal. Held 2.00 to 8.00 and new 0.00 to 0.00 turns temperature off. With no held limits,
    // nothing is off.
    AlarmsTurnedOff off;
    if (!held) return off;
    const LoggerKindInfo& k = KindInfo(kind);
    const AlarmLimits now = LimitsWritten(s);
    // In force as the decoders judge a summary's limits: the lower below the upper.
    off.temperature =
        k.alarmLimits && held->tempLower < held->tempUpper && now.tempLower == now.tempUpper;
    off.humidity =
        k.humidity && held->humiLower < held->humiUpper && now.humiLower == now.humiUpper;
    return off;
}

// m_now defaults to the wall clock. The dialog reads it too when seeding the start picker, so both
// use the same time.
CConfigLogic::CConfigLogic(CRecording& recording, CLoggerLink& link, ConfigView& view)
    : m_now([] { return time64(std::time(nullptr)); }),
      m_recording(recording),
      m_link(link),
      m_view(view) {}

// The audit text: zero-padded start fields, the interval, and each limit pair as lower:upper with
// two decimals, e.g. "2.00:8.00". Humidity is added only for kinds that have it, and the
// description only when one is given.
QString ConfigurationDetails(int kind, const ConfigSettings& settings,
                             const std::optional<QString>& description) {
    LocalFields start;
    BreakDownLocalTime(settings.start, start);
    const AlarmLimits limits = LimitsWritten(settings);
    const auto pair = [](float lower, float upper) {
        return QStringLiteral("%1:%2").arg(double(lower), 0, 'f', 2).arg(double(upper), 0, 'f', 2);
    };
    QString details = QStringLiteral("start %1-%2-%3 %4:%5, interval %6 min, temperature %7 C")
                          .arg(start.year, 4, 10, QLatin1Char('0'))
                          .arg(start.month, 2, 10, QLatin1Char('0'))
                          .arg(start.day, 2, 10, QLatin1Char('0'))
                          .arg(start.hour, 2, 10, QLatin1Char('0'))
                          .arg(start.minute, 2, 10, QLatin1Char('0'))
                          .arg(settings.intervalMinutes)
                          .arg(pair(limits.tempLower, limits.tempUpper));
    if (KindInfo(kind).humidity)
        details +=
            QStringLiteral(", humidity %1 %RH").arg(pair(limits.humiLower, limits.humiUpper));
    if (description) details += QStringLiteral(", description ") + *description;
    return details;
}

void CConfigLogic::Audit(AuditAction action, const QString& details) const {
    // With no audit sink set, nothing is recorded. The record's last field is always empty.
    if (m_audit) m_audit(AuditRecord{action, m_recording.m_id, details, QString()});
}

QString CConfigLogic::StartedDetails(const ConfigSettings& settings, time64 now,
                                     const std::optional<QString>& description) const {
    // The reported start is the later of the chosen start and now, so a start chosen an hour ago
    // is reported as now.
    ConfigSettings written = settings;
    written.start = std::max(settings.start, now);
    return ConfigurationDetails(m_recording.m_kind, written, description);
}

bool CConfigLogic::DescriptionEditable() const {
    // The description can be edited only when the kind keeps one and the recording actually read
    // it from the logger.
    return KindInfo(m_recording.m_kind).keepsDescription && m_recording.m_descriptionRead;
}

void CConfigLogic::Init() {
    const CRecording& r = m_recording;
    m_view.SetText(kCfgIdentity, r.m_id);
    m_view.SetText(kCfgStatusLabel, LoadText(66));
    ShowRunState();
    m_view.SetText(kCfgExit, LoadText(75));
    m_view.SetText(kCfgStartGroup, LoadText(67));
    m_view.SetText(kCfgIntervalGroup, LoadText(68));
    // Seconds become whole minutes: 600 gives 10, and leftover seconds are dropped.
    m_view.SetIntervalMinutes(int(r.m_interval / 60));  // the recording's interval is in seconds
    m_view.SetText(kCfgDescriptionGroup, LoadText(79));
    QString description = r.m_description;
    while (!description.isEmpty() && description.front().isSpace()) description.remove(0, 1);
    // Shown whole: a logger may hold a longer description than the keyboard may type in.
    m_descriptionShown = description;
    m_view.SetText(kCfgDescription, description);
    m_view.SetText(kCfgTempGroup, LoadText(69));
    m_view.SetText(kCfgTempLabel,
                   QStringLiteral("<  ") + LoadText(70) + g_tempUnit + QStringLiteral("  <"));
    m_view.SetText(kCfgHumiGroup, LoadText(71));
    m_view.SetText(kCfgHumiLabel,
                   QStringLiteral("<  ") + LoadText(72) + g_unitRH + QStringLiteral("  <"));
    ShowLoggerLimits();
    m_view.SetText(kCfgStart, LoadText(73));
    m_view.SetText(kCfgStop, LoadText(74));
    m_view.SetText(kCfgWarning, Blanks(63));

    // A known kind without alarm limits has no temperature group; the humidity group belongs
    // to loggers with humidity, and to that kind (which never gets this far: it takes no
    // configuration).
    const LoggerKindInfo& kind = KindInfo(r.m_kind);
    // An unknown kind (kKindNone) keeps the temperature group. When the temperature group is
    // hidden, the humidity group is left as it is.
    const bool noTemperatureAlarm = !kind.alarmLimits && r.m_kind != kKindNone;
    if (noTemperatureAlarm) {
        for (const int id : {kCfgTempGroup, kCfgTempLower, kCfgTempUpper}) m_view.Show(id, false);
        m_view.SetText(kCfgTempLabel, QString());
    }
    if (!kind.humidity && !noTemperatureAlarm) {
        for (const int id : {kCfgHumiGroup, kCfgHumiLower, kCfgHumiUpper}) m_view.Show(id, false);
        m_view.SetText(kCfgHumiLabel, QString());
    }
    // Start begins disabled; OnClockRead enables it once the battery and run state allow.
    m_view.Enable(kCfgDescription, DescriptionEditable());
    m_view.Enable(kCfgStart, false);
    // Each one-second tick reaches OnTimer, which ends the dialog when the link has closed.
    m_view.StartTimer(1000);
}

void CConfigLogic::ShowLoggerLimits() {
    const CRecording& r = m_recording;
    const LoggerKindInfo& kind = KindInfo(r.m_kind);
    const bool fahrenheit = IsFahrenheitShown();
    auto show = [&](int id, bool known, float limit, bool temperature) {
        // A limit that is not known shows as an empty field.
        m_view.SetText(id, known ? LimitEditText(limit, temperature && fahrenheit) : QString());
    };
    const std::optional<AlarmLimits>& held = r.m_loggerLimits;
    // value_or only supplies fields to pass along; they are shown only when limits are held.
    const AlarmLimits l = held.value_or(AlarmLimits{});
    const bool temp = held && kind.alarmLimits;
    const bool humi = held && kind.humidity;
    show(kCfgTempLower, temp, l.tempLower, true);
    show(kCfgTempUpper, temp, l.tempUpper, true);
    show(kCfgHumiLower, humi, l.humiLower, false);
    show(kCfgHumiUpper, humi, l.humiUpper, false);
}

bool CConfigLogic::AlarmsOffAllowed(const ConfigSettings& s) {
    const CRecording& r = m_recording;
    const AlarmsTurnedOff off = AlarmsTurnedOffBy(r.m_kind, r.m_loggerLimits, s);
    // When no alarm is turned off, Start goes on without a question.
    if (!off.Any()) return true;
    // Any() is true only when limits are held, because AlarmsTurnedOffBy returns all false without
    // them.
    const AlarmLimits& held = *r.m_loggerLimits;
    QStringList lines;
    if (off.temperature)
        lines << AlarmOffLine(OwnText::kTempAlarmOff, held.tempLower, held.tempUpper, true);
    if (off.humidity)
        lines << AlarmOffLine(OwnText::kHumiAlarmOff, held.humiLower, held.humiUpper, false);
    lines << LoadOwnText(OwnText::kStartWithAlarmOff);
    // One question lists each alarm being switched off, with its old limits, followed by the
    // confirmation line. No leaves the logger untouched.
    if (m_view.Ask(lines.join(QLatin1Char('\n')))) return true;
    qCDebug(lcSession) << "configuration not written: the user keeps the alarm";
    return false;
}

bool CConfigLogic::ReadSettings(ConfigSettings& s) {
    const LoggerKindInfo& kind = KindInfo(m_recording.m_kind);
    s.id = m_view.Text(kCfgIdentity);
    s.start = m_view.ChosenStart();
    s.intervalMinutes = m_view.ChosenIntervalMinutes();
    s.fahrenheit = IsFahrenheitShown();
    s.tempLower = TypedNumber(m_view.Text(kCfgTempLower));
    s.tempUpper = TypedNumber(m_view.Text(kCfgTempUpper));
    // Order is compared after conversion to hundredths, and equal limits pass; equal limits are
    // what mark an alarm as off. Lower 5 with upper 5 is accepted.
    bool right = TempLimitHundredths(s.tempLower, s.fahrenheit) <=
                 TempLimitHundredths(s.tempUpper, s.fahrenheit);
    // A limit its field cannot hold would be written cut to another value: refused as well.
    right = right && LimitFitsRecord(s.tempLower, s.fahrenheit) &&
            LimitFitsRecord(s.tempUpper, s.fahrenheit);
    // Non-humidity kinds leave the humidity fields of s at their defaults.
    if (kind.humidity) {
        s.humiLower = TypedNumber(m_view.Text(kCfgHumiLower));
        s.humiUpper = TypedNumber(m_view.Text(kCfgHumiUpper));
        right =
            right &&
            TempLimitHundredths(s.humiLower, false) <= TempLimitHundredths(s.humiUpper, false) &&
            LimitFitsRecord(s.humiLower, false) && LimitFitsRecord(s.humiUpper, false);
    }
    if (!right) {
        qCDebug(lcSession) << "configuration refused: limits in the wrong order or too large";
        // Wrong order and oversized limits share one message.
        m_view.Tell(LoadText(101));
        return false;
    }
    // A logger cannot record every 00:00.
    if (!ConfigIntervalAllowed(s.intervalMinutes)) {
        qCDebug(lcSession) << "configuration refused: interval" << s.intervalMinutes;
        m_view.Tell(LoadText(100));
        return false;
    }
    return true;
}

bool CConfigLogic::DescriptionAllowed() {
    // A description that cannot be edited is never written, so there is nothing to check.
    if (!DescriptionEditable()) return true;
    const QString text = m_view.Text(kCfgDescription);
    // An unchanged description passes at any length. A changed one must fit
    // kConfigDescriptionChars.
    if (text == m_descriptionShown || text.size() <= kConfigDescriptionChars) return true;
    qCDebug(lcSession) << "configuration refused: a changed description of" << text.size()
                       << "characters";
    m_view.Tell(LoadText(102));
    return false;
}

bool CConfigLogic::OnStart() {
    if (!m_view.Ask(LoadText(80))) return false;
    // The identity field is reset to the recording's id, and ReadSettings takes the id from it.
    m_view.SetText(kCfgIdentity, m_recording.m_id);
    ConfigSettings settings;
    // Settings and description are checked before the alarm question, so the user is asked about
    // alarms only when nothing else refuses.
    if (!ReadSettings(settings) || !DescriptionAllowed() || !AlarmsOffAllowed(settings))
        return false;
    const time64 now = m_now();
    const LoggerPresence& presence = m_link.Presence();
    // USB is preferred over the serial line. With neither present, nothing is sent and Start
    // reports false.
    if (presence.m_usbPresent) return StartOverUsb(settings, now);
    if (presence.m_serialPresent) return StartOverSerial(settings, now);
    return false;
}

bool CConfigLogic::StartOverUsb(const ConfigSettings& settings, time64 now) {
    CRecording& r = m_recording;
    const std::vector<std::uint8_t> record = BuildUsbConfigRecord(r.m_kind, settings, now);
    // The length sent comes from the kind's USB config length, not from the record's size.
    const int length = KindInfo(r.m_kind).config.usbLength;
    const Status written = m_link.WriteSettings(record.data(), length);
    if (written) {
        // The logger echoed the record: these are its limits now, whatever the recording shown.
        r.m_loggerLimits = LimitsWritten(settings);
        m_view.Enable(kCfgStart, false);
        m_view.Enable(kCfgStop, true);
    } else {
        qCDebug(lcSession) << "configuration write failed:" << written.Describe();
    }
    // The description is captured for the audit before it is written.
    const std::optional<QString> description =
        DescriptionEditable() ? std::optional(m_view.Text(kCfgDescription)) : std::nullopt;
    if (written) Audit(AuditAction::kConfigure, StartedDetails(settings, now, description));
    // A description that fails its check re-enables both buttons and returns false, even when the
    // settings themselves were written.
    if (DescriptionEditable() && !WriteDescriptionOverUsb()) {
        m_view.Tell(LoadText(102));
        m_view.Enable(kCfgStart, true);
        m_view.Enable(kCfgStop, true);
        return false;
    }
    int runState = 0, battery = 0;
    // A failed status read keeps the old run state and battery level, yet the status is still
    // marked valid.
    if (const Status read = m_link.ReadStatus(runState, battery); read) {
        r.m_runState = runState;
        r.m_batteryLevel = battery;
    }
    r.m_statusValid = true;
    ShowRunState();
    // Start is enabled again unless the run state is 1 or 2.
    if (r.m_runState != 1 && r.m_runState != 2) m_view.Enable(kCfgStart, true);
    // The result is the settings write alone; the status read does not change it.
    return written.ok();
}

bool CConfigLogic::WriteDescriptionOverUsb() {
    const QString text = m_view.Text(kCfgDescription);
    // The compared length is the text's length in characters, capped at
    // kConfigDescriptionCompared.
    const int n = std::min<int>(int(text.size()), kConfigDescriptionCompared);
    std::uint8_t written[kDescriptionBuffer] = {};
    // The conversion is capped one byte short of the zero-filled buffer, so a zero byte always
    // follows the text.
    const QByteArray bytes = ToCodePage936(text, kDescriptionBuffer - 1);
    std::memcpy(written, bytes.constData(), std::size_t(bytes.size()));
    // The write's status is not checked; only the read-back comparison decides.
    m_link.WriteDescription(written, wire::kDescriptionLength);
    // Read back whole: a logger sends all its 50 bytes whatever was asked, and a shorter read
    // (48) would be refused for its length every time, so the check would never be made.
    std::uint8_t readBack[kDescriptionBuffer] = {};
    // An unreadable read-back is taken as success. Only a read-back that differs in its first n
    // bytes fails.
    if (!m_link.ReadDescription(readBack, wire::kDescriptionLength)) return true;
    return std::memcmp(written, readBack, std::size_t(n)) == 0;
}

bool CConfigLogic::StartOverSerial(const ConfigSettings& settings, time64 now) {
    const int kind = m_recording.m_kind;
    // Kinds without a serial configuration record are sent a zero-length payload.
    const bool serialRecord = KindInfo(kind).configurableSerial;
    const std::vector<std::uint8_t> payload = BuildSerialConfigPayload(settings, now);
    const Status sent =
        m_link.SendConfiguration(kind, payload.data(), serialRecord ? int(payload.size()) : 0);
    // The session sends it again until the logger takes it, and says so when it gives up.
    if (sent && serialRecord) m_recording.m_loggerLimits = LimitsWritten(settings);
    // The run state field shows a pending text, and the timer restarts while the session works.
    m_view.SetText(kCfgRunState, LoadText(150));
    m_view.StartTimer(1000);
    // The main window writes it once the logger has taken the configuration.
    m_link.SetDescriptionToWrite(DescriptionEditable() ? m_view.Text(kCfgDescription) : QString());
    if (sent)
        Audit(AuditAction::kConfigure,
              StartedDetails(settings, now,
                             DescriptionEditable() ? std::optional(m_view.Text(kCfgDescription))
                                                   : std::nullopt) +
                  QStringLiteral(", sent over the serial line"));
    return sent.ok();
}

bool CConfigLogic::OnStop() {
    if (!m_view.Ask(LoadText(81))) return false;
    CRecording& r = m_recording;
    const LoggerPresence& presence = m_link.Presence();
    if (presence.m_usbPresent) {
        // Success of ReadSummary(1) is taken as the logger having stopped.
        const bool stopped = m_link.ReadSummary(1).ok();
        if (stopped) {
            m_view.Enable(kCfgStart, true);
            m_view.Enable(kCfgStop, false);
        }
        int runState = 0, battery = 0;
        if (m_link.ReadStatus(runState, battery)) {
            r.m_runState = runState;
            r.m_batteryLevel = battery;
        }
        r.m_statusValid = true;
        ShowRunState();
        const bool running = r.m_runState == 1 || r.m_runState == 2;
        // After the status read, the button that fits the state is enabled: Stop when running,
        // Start otherwise. This adds to what the stop result already enabled.
        m_view.Enable(running ? kCfgStop : kCfgStart, true);
        if (stopped) Audit(AuditAction::kStop, QString());
        return stopped;
    }
    if (presence.m_serialPresent) {
        const Status sent = m_link.SendStop(r.m_kind);
        // Over serial, the result is the send alone; the run state field shows a pending text
        // until the logger answers.
        m_view.SetText(kCfgRunState, LoadText(151));
        m_view.StartTimer(1000);
        if (sent) Audit(AuditAction::kStop, QStringLiteral("sent over the serial line"));
        return sent.ok();
    }
    return false;
}

void CConfigLogic::OnExit() {
    // The close box also reaches this through closeEvent, so both ways leave with
    // kConfigClosedByExit.
    m_view.End(kConfigClosedByExit);
}

void CConfigLogic::OnTimer() {
    // End stops this timer, so the dialog ends only once.
    if (!m_link.IsOpen()) m_view.End(kConfigClosedItself);
}

void CConfigLogic::OnClockRead() {
    // With the link closed nothing is refreshed; the next timer tick ends the dialog.
    if (!m_link.IsOpen()) return;
    const CRecording& r = m_recording;
    m_view.RepaintBattery();
    m_view.SetText(kCfgWarning, Blanks(63));
    // A battery level below 3 keeps Start disabled, and the warning shows only when the status is
    // valid. Otherwise Start needs run state 0 and a valid status.
    if (r.m_batteryLevel < 3) {
        if (r.m_statusValid) m_view.SetText(kCfgWarning, LoadText(143));
        m_view.Enable(kCfgStart, false);
    } else {
        m_view.Enable(kCfgStart, r.m_runState == 0 && r.m_statusValid);
    }
    ShowRunState();
}

void CConfigLogic::ShowRunState() {
    // Called after each status change so the run state field follows m_runState.
    m_view.SetText(kCfgRunState, RunStateText(m_recording.m_runState));
}
