#include "link/decoding.h"

#include "link/wire.h"

namespace {

using wire::DecodeSignMagnitude;
using wire::DecodeValue;
using wire::GetBE16;
using wire::GetLE16;

float ValueAt(const std::uint8_t* p) {
    return DecodeValue(p[0], p[1]);
}
float LeValueAt(const std::uint8_t* p) {
    return DecodeValue(p[1], p[0]);
}

// The limits just decoded are those the logger holds now.
void NoteLoggerLimits(CRecording& r, bool humidity) {
    r.m_loggerLimits = AlarmLimits{r.m_tempUpper, r.m_tempLower, humidity ? r.m_humiUpper : 0.0f,
                                   humidity ? r.m_humiLower : 0.0f};
}

void CopyStatisticsForDisplay(CRecording& r) {
    r.m_evalMax = r.m_tempMax;
    r.m_evalMin = r.m_tempMin;
    r.m_evalAvg = r.m_tempAvg;
    r.FormatStatTexts();
    r.ComputeTimes();
}

}  // namespace

QString DownloadTimeText(const LocalFields& f) {
    return QString::asprintf("%d-%d-%d  %.2d:%.2d", f.year, f.month, f.day, f.hour, f.minute);
}

LocalFields UsbFallbackStopTime() {
    return LocalFields{2010, 10, 10, 5, 5, 0};
}

namespace {

// Reads the fields of a summary laid out as the kind's table row says: the USB reply
// big-endian at the layout's positions, the serial frame little-endian one position on.
class SummaryFields {
  public:
    SummaryFields(const std::uint8_t* bytes, int shift, bool bigEndian)
        : m_p(bytes + shift), m_bigEndian(bigEndian) {}

    float Value(int at) const { return m_bigEndian ? ValueAt(m_p + at) : LeValueAt(m_p + at); }
    float Limit(int at, bool signMagnitude) const {
        return signMagnitude ? DecodeSignMagnitude(m_p[at], m_p[at + 1]) : Value(at);
    }
    int Number(int at, int bytes) const {
        if (bytes == 1) return m_p[at];
        return m_bigEndian ? GetBE16(m_p + at) : GetLE16(m_p + at);
    }
    bool Stamp(int at, LocalFields& f) const { return wire::DecodeStamp(m_p + at, f); }

  private:
    const std::uint8_t* m_p;
    bool m_bigEndian;
};

void DecodeStatistics(CRecording& r, const SummaryLayout& l, const SummaryFields& in) {
    r.m_tempMax = in.Value(l.tempStats);
    r.m_tempMin = in.Value(l.tempStats + 2);
    r.m_tempAvg = in.Value(l.tempStats + 4);
    r.m_present |= kPresentTempMax | kPresentTempMin | kPresentTempAvg;
    if (l.humiStats >= 0) {
        r.m_humiMax = in.Value(l.humiStats);
        r.m_humiMin = in.Value(l.humiStats + 2);
        r.m_humiAvg = in.Value(l.humiStats + 4);
        r.m_present |= kPresentHumiMax | kPresentHumiMin | kPresentHumiAvg;
    }
}

}  // namespace

bool DecodeUsbSummary(CRecording& r, const std::uint8_t* reply) {
    const LoggerKindInfo& kind = KindInfo(r.m_kind);
    const SummaryLayout& l = kind.summary;
    const SummaryFields in(reply, 0, true);
    // Sign-and-magnitude loggers put interval and limits ahead of the stop stamp and had them
    // taken even from a summary whose start stamp is unusable.
    const bool limitsFirst = l.signMagnitudeLimits;
    auto decodeIntervalAndLimits = [&] {
        r.m_interval = span64(in.Number(l.interval, l.intervalBytes)) * 60;
        r.m_intervalText = SpanText(r.m_interval);
        r.m_present |= kPresentInterval;
        if (kind.alarmLimits) {
            r.m_tempUpper = in.Limit(l.tempUpper, l.signMagnitudeLimits);
            r.m_tempLower = in.Limit(l.tempLower, l.signMagnitudeLimits);
        } else {
            r.m_tempUpper = r.m_tempLower = 0.0f;
        }
        if (l.signMagnitudeLimits) r.m_present |= kPresentTempUpper | kPresentTempLower;
        if (l.humiUpper >= 0) {
            r.m_humiUpper = in.Value(l.humiUpper);
            r.m_humiLower = in.Value(l.humiLower);
        }
        NoteLoggerLimits(r, l.humiUpper >= 0);
    };
    r.m_loggerLimits.reset();
    if (limitsFirst) decodeIntervalAndLimits();

    LocalFields start;
    if (!in.Stamp(l.start, start)) return false;
    r.m_startTime = MakeLocalTime(start);
    r.m_startText = DownloadTimeText(start);
    r.m_present |= kPresentStart;

    LocalFields stop;
    if (!in.Stamp(l.stop, stop)) stop = UsbFallbackStopTime();
    r.m_stopTime = MakeLocalTime(stop);
    LocalFields shown;
    BreakDownLocalTime(r.m_stopTime, shown);
    r.m_stopText = DownloadTimeText(shown);
    r.m_present |= kPresentStop;

    if (!limitsFirst) decodeIntervalAndLimits();
    DecodeStatistics(r, l, in);

    // The count field holds the memory bytes in use.
    r.m_count = in.Number(l.count, 2) / kind.bytesPerReading;
    r.m_countText = QString::number(r.m_count);
    r.m_present |= kPresentCount;

    if (r.m_startTime <= r.m_stopTime)
        r.m_stopped = true;
    else
        r.m_present = kind.alarmLimits ? kPresentId | kPresentStart : kPresentId;

    CopyStatisticsForDisplay(r);
    r.m_tempAlarmOn = kind.alarmLimits && r.m_tempLower < r.m_tempUpper;
    r.m_humiAlarmOn = kind.humidity && r.m_humiLower < r.m_humiUpper;
    return true;
}

bool DecodeSerialSummary(CRecording& r, const std::uint8_t* frame, int downloadMode,
                         LinkEvents& events) {
    const int length = frame[7];
    r.m_loggerCode = -1;
    r.m_id.clear();
    if (length + 8 >= 43) {
        r.m_present = 0;
        r.m_id = QString::fromLatin1(reinterpret_cast<const char*>(frame + 8), 11);
        r.m_present |= kPresentId;
        r.m_kind = KindFromIdentity(r.m_id);
        if (downloadMode != 2) {
            r.SetDefaultDescription();
            r.m_present |= kPresentDescription;
        }
    }
    r.m_stopped = false;
    r.m_loggerLimits.reset();
    const LoggerKindInfo& kind = KindInfo(r.m_kind);
    const SummaryLayout& l = kind.summary;
    if (!kind.serialLine || length != l.serialLength) return false;
    const SummaryFields in(frame, kSerialSummaryShift, false);

    // An unusable stamp leaves its time unset (0) and its text empty.
    auto stamp = [&](int at, time64& time, QString& text, int presentBit) {
        LocalFields f;
        time = 0;
        text.clear();
        if (!in.Stamp(at, f)) return;
        time = MakeLocalTime(f);
        text = DownloadTimeText(f);
        r.m_present |= presentBit;
    };
    stamp(l.start, r.m_startTime, r.m_startText, kPresentStart);
    stamp(l.stop, r.m_stopTime, r.m_stopText, kPresentStop);

    r.m_interval = span64(in.Number(l.interval, l.intervalBytes)) * 60;
    r.m_intervalText = SpanText(r.m_interval);
    r.m_present |= kPresentInterval;
    if (kind.alarmLimits) {
        r.m_tempUpper = in.Value(l.tempUpper);
        r.m_tempLower = in.Value(l.tempLower);
    } else {
        r.m_tempUpper = r.m_tempLower = 0.0f;
    }
    if (l.humiUpper >= 0) {
        r.m_humiUpper = in.Value(l.humiUpper);
        r.m_humiLower = in.Value(l.humiLower);
    }
    NoteLoggerLimits(r, l.humiUpper >= 0);
    DecodeStatistics(r, l, in);

    const int countField = in.Number(l.count, 2);
    if (countField <= kMaxReadings) {
        r.m_count = countField;
        r.m_present |= kPresentCount;
    } else {
        // An unknown count: as many readings as fit between start and stop. A stop before the
        // start (or an unusable stamp) would give a negative count, which never reaches the
        // arrays.
        long long computed = 0;
        if (r.m_interval > 0) computed = (r.m_stopTime - r.m_startTime) / r.m_interval + 1;
        r.m_count = (computed < 0 || computed > kMaxReadings) ? 0 : int(computed);
    }
    r.m_countText = QString::number(r.m_count);

    // The frame's last payload byte: the run state, or for some kinds whether they hold data.
    const int runState = frame[wire::kFrameHeaderLength - 1 + length];
    r.m_loggerCode = runState;
    if (kind.serialRunState) {
        r.m_runState = runState;
        r.m_present |= kPresentLoggerClock;
    }

    if (r.m_startTime != 0 && r.m_stopTime != 0 && r.m_startTime <= r.m_stopTime)
        r.m_stopped = true;
    else
        r.m_present = kPresentId;

    if (!kind.serialRunState && (r.m_loggerCode == 0 || r.m_count == 0)) {
        // A logger that reports no recording has nothing to download; its clock may be set.
        r.m_count = 0;
        r.m_present = kPresentId;
        events.PostToMain(WM_LOGGER_CLOCK_ALLOWED, 1, 0);
    }
    r.m_tempAlarmOn = kind.alarmLimits && r.m_tempLower < r.m_tempUpper;
    r.m_humiAlarmOn = kind.humidity && r.m_humiLower < r.m_humiUpper;
    CopyStatisticsForDisplay(r);
    return true;
}

int SerialFrameReadings(int kind, int length) {
    // Short frames carry 16 temperatures from any logger; full-length ones fill the payload.
    if (length == 32) return 16;
    const LoggerKindInfo& k = KindInfo(kind);
    if (k.serialLine && length == k.serialDataFrameLength) return length / k.bytesPerReading;
    return 0;
}
