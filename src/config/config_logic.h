#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "audit/audit_chain.h"
#include "link/logger_link.h"
#include "recording/local_time.h"
#include "recording/recording.h"

// Control ids of the configuration dialog.
enum ConfigControl : int {
    kCfgExit = 1,
    kCfgIdentity = 1082,
    kCfgRunState = 1083,
    kCfgStartTime = 1084,
    kCfgInterval = 1085,
    kCfgStart = 1086,
    kCfgStop = 1087,
    kCfgTempLower = 1114,
    kCfgTempUpper = 1115,
    kCfgHumiLower = 1116,
    kCfgHumiUpper = 1117,
    kCfgStatusLabel = 1118,
    kCfgStartGroup = 1119,
    kCfgIntervalGroup = 1120,
    kCfgTempGroup = 1121,
    kCfgHumiGroup = 1122,
    kCfgTempLabel = 1123,
    kCfgHumiLabel = 1124,
    kCfgBattery = 1125,
    kCfgDescription = 1126,
    kCfgDescriptionGroup = 1127,
    kCfgIdLabel = 1133,
    kCfgWarning = 1135,
};

// The most characters the edits take.
constexpr int kConfigDescriptionChars = 24;
constexpr int kConfigLimitChars = 7;
// The intervals a logger takes: 00:01 to 23:59, in the dialog and for mvlog start alike.
constexpr bool ConfigIntervalAllowed(int minutes) {
    return minutes >= 1 && minutes <= 23 * 60 + 59;
}
// Description bytes compared with what the logger reads back after a USB write.
constexpr int kConfigDescriptionCompared = 48;

// A limit as its edit shows it at opening: the logger's limit in the unit shown, two decimals.
// Read back as typed it gives the hundredths it came from, so an untouched limit is written
// back as the logger held it.
QString LimitEditText(float limit, bool fahrenheit);

// The limits a configuration writes, to the hundredth as its record carries them.
AlarmLimits LimitsWritten(const struct ConfigSettings& settings);

// The alarms a Start would turn off on a logger of the kind: in force on it (its limits known,
// the lower below the upper) and given equal limits now. Equal limits are how a logger is told
// "no alarm".
struct AlarmsTurnedOff {
    bool temperature = false;
    bool humidity = false;
    bool Any() const { return temperature || humidity; }
};
AlarmsTurnedOff AlarmsTurnedOffBy(int kind, const std::optional<AlarmLimits>& held,
                                  const struct ConfigSettings& settings);

// A configuration's fields as the audit trail records them: "start YYYY-MM-DD HH:MM, interval
// N min, temperature LOWER:UPPER C[, humidity LOWER:UPPER %RH][, description TEXT]", the
// limits to the hundredth as written, humidity for a kind that measures it, the description
// when one is written.
QString ConfigurationDetails(int kind, const struct ConfigSettings& settings,
                             const std::optional<QString>& description);

// Results the dialog ends with.
constexpr int kConfigClosedByExit = 1;
constexpr int kConfigClosedItself = 2;

// What the configuration logic needs of its dialog: texts, enabling and showing of controls by
// id, the two pickers, questions and messages, its battery strip, its one-second timer and its
// end. The dialog implements it, and so does mvlog's headless runner.
class ConfigView {
  public:
    virtual ~ConfigView() = default;
    virtual void SetText(int id, const QString& text) = 0;
    virtual QString Text(int id) const = 0;
    virtual void Enable(int id, bool enabled) = 0;
    virtual void Show(int id, bool shown) = 0;
    // The start time chosen in the picker, local time.
    virtual time64 ChosenStart() const = 0;
    // The interval picker: hours and minutes.
    virtual int ChosenIntervalMinutes() const = 0;
    virtual void SetIntervalMinutes(int minutes) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool Ask(const QString& question) = 0;
    // A message box with an OK button.
    virtual void Tell(const QString& message) = 0;
    virtual void RepaintBattery() = 0;
    // (Re)starts the dialog's timer with the period.
    virtual void StartTimer(int milliseconds) = 0;
    virtual void End(int result) = 0;
};

// The configuration dialog's behaviour without its widgets: the texts and groups by kind, Start
// (the record of the kind and line, the limit checks, the USB write with the description and its
// read-back, or the serial command whose acknowledgement the main window carries on), Stop, the
// timer that closes the dialog when the logger goes and the serial clock-and-state answer.
class CConfigLogic {
  public:
    CConfigLogic(CRecording& recording, CLoggerLink& link, ConfigView& view);

    // The computer's clock; tests replace it.
    std::function<time64()> m_now;
    // Told of every configuration and stop the logger took (over the serial line: sent; the
    // session sends it again until taken and says when it gives up), for the audit trail.
    // The dialog hands it on off its thread; mvlog records it at once.
    std::function<void(const AuditRecord&)> m_audit;

    void Init();
    // Over USB: whether the logger took the configuration (with the description) or the stop.
    // Over the serial line: whether the command went out; its answer comes later.
    bool OnStart();
    bool OnStop();
    void OnExit();
    void OnTimer();
    // Message 1132: the logger's clock and state were read over the serial line.
    void OnClockRead();

    // The logger kind whose battery strip the dialog draws (the kind alone decides the gauge).
    int Kind() const { return m_recording.m_kind; }
    int BatteryLevel() const { return m_recording.m_batteryLevel; }

  private:
    // Reads the limit edits into settings; false (text 101 told, nothing written) when they are
    // in the wrong order or do not fit their record fields.
    bool ReadSettings(struct ConfigSettings& settings);
    // Puts the limits the logger holds into the edits where they are known, so that a Start
    // changes only the limits the user changed; empty edits otherwise.
    void ShowLoggerLimits();
    // False when the settings turn an alarm off and the user, asked, says No.
    bool AlarmsOffAllowed(const struct ConfigSettings& settings);
    bool StartOverUsb(const struct ConfigSettings& settings, time64 now);
    bool StartOverSerial(const struct ConfigSettings& settings, time64 now);
    // Writes the description and reads it back; false when it reads back different.
    bool WriteDescriptionOverUsb();
    void ShowRunState();
    void Audit(AuditAction action, const QString& details) const;
    // A Start's details: the start the record carries (the chosen one, or now once it passed).
    QString StartedDetails(const struct ConfigSettings& settings, time64 now,
                           const std::optional<QString>& description) const;
    bool DescriptionEditable() const;
    // False (text 102 told) when the user changed the description to more than the edit takes
    // from the keyboard; an unchanged one of any length is written back as it was shown.
    bool DescriptionAllowed();

    CRecording& m_recording;
    QString m_descriptionShown;  // as Init put it in the edit
    CLoggerLink& m_link;
    ConfigView& m_view;
};
