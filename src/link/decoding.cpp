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

bool DecodeUsbSummary(CRecording& r, const std::uint8_t* reply) {
    const int kind = r.m_kind;
    if (kind == kKindTemp) {
        r.m_interval = span64(GetBE16(reply + 25)) * 60;
        r.m_intervalText = SpanText(r.m_interval);
        r.m_present |= kPresentInterval;
        r.m_tempUpper = DecodeSignMagnitude(reply[27], reply[28]);
        r.m_tempLower = DecodeSignMagnitude(reply[29], reply[30]);
        r.m_present |= kPresentTempUpper | kPresentTempLower;
    }

    LocalFields start;
    if (!wire::DecodeStamp(reply + 19, start)) return false;
    r.m_startTime = MakeLocalTime(start);
    r.m_startText = DownloadTimeText(start);
    r.m_present |= kPresentStart;

    const int stopAt = kind == kKindTempShort ? 27 : kind == kKindTemp ? 32 : 26;
    LocalFields stop;
    if (!wire::DecodeStamp(reply + stopAt, stop)) stop = UsbFallbackStopTime();
    r.m_stopTime = MakeLocalTime(stop);
    LocalFields shown;
    BreakDownLocalTime(r.m_stopTime, shown);
    r.m_stopText = DownloadTimeText(shown);
    r.m_present |= kPresentStop;

    if (kind == kKindTempShort) {
        r.m_interval = span64(reply[25]) * 60;
    } else if (kind != kKindTemp) {
        r.m_interval = span64(GetBE16(reply + 32)) * 60;
        r.m_tempUpper = ValueAt(reply + 34);
        r.m_tempLower = ValueAt(reply + 36);
        if (kind == kKindTempHumi) {
            r.m_humiUpper = ValueAt(reply + 38);
            r.m_humiLower = ValueAt(reply + 40);
        }
    }
    if (kind != kKindTemp) {
        r.m_intervalText = SpanText(r.m_interval);
        r.m_present |= kPresentInterval;
    }

    const int statsAt = kind == kKindTempShort ? 33 : kind == kKindTempHumi ? 42 : 38;
    r.m_tempMax = ValueAt(reply + statsAt);
    r.m_tempMin = ValueAt(reply + statsAt + 2);
    r.m_tempAvg = ValueAt(reply + statsAt + 4);
    if (kind == kKindTempHumi) {
        r.m_humiMax = ValueAt(reply + 48);
        r.m_humiMin = ValueAt(reply + 50);
        r.m_humiAvg = ValueAt(reply + 52);
    }
    if (kind == kKindTempShort) r.m_tempUpper = r.m_tempLower = 0.0f;
    r.m_present |= kPresentTempMax | kPresentTempMin | kPresentTempAvg;

    // The count field holds the memory bytes in use.
    const int countAt = kind == kKindTempShort ? 39 : kind == kKindTempHumi ? 54 : 44;
    r.m_count = GetBE16(reply + countAt) / BytesPerReading(kind);
    r.m_countText = QString::number(r.m_count);
    r.m_present |= kPresentCount;

    if (r.m_startTime <= r.m_stopTime)
        r.m_stopped = true;
    else
        r.m_present = kind == kKindTempShort ? kPresentId : kPresentId | kPresentStart;

    CopyStatisticsForDisplay(r);
    r.m_tempAlarmOn = kind != kKindTempShort && r.m_tempLower < r.m_tempUpper;
    r.m_humiAlarmOn = kind == kKindTempHumi && r.m_humiLower < r.m_humiUpper;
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
    const int kind = r.m_kind;
    const bool matches = (kind == kKindTempShort && length == 35) ||
                         (kind == kKindTempLimits && length == 41) ||
                         (kind == kKindTempHumi && length == 51);
    if (!matches) return false;

    // The serial layout is the USB one moved on by one position, little-endian.
    LocalFields f;
    if (wire::DecodeStamp(frame + 20, f)) {
        r.m_startTime = MakeLocalTime(f);
        r.m_startText = DownloadTimeText(f);
        r.m_present |= kPresentStart;
    } else {
        r.m_startText.clear();
        r.m_startTime = 0;
    }
    if (wire::DecodeStamp(frame + (kind == kKindTempShort ? 28 : 27), f)) {
        r.m_stopTime = MakeLocalTime(f);
        r.m_stopText = DownloadTimeText(f);
        r.m_present |= kPresentStop;
    } else {
        r.m_stopText.clear();
        r.m_stopTime = 0;
    }

    r.m_interval = span64(kind == kKindTempShort ? frame[26] : GetLE16(frame + 33)) * 60;
    r.m_intervalText = SpanText(r.m_interval);
    r.m_present |= kPresentInterval;
    if (kind == kKindTempShort) {
        r.m_tempUpper = r.m_tempLower = 0.0f;
    } else {
        r.m_tempUpper = LeValueAt(frame + 35);
        r.m_tempLower = LeValueAt(frame + 37);
    }
    if (kind == kKindTempHumi) {
        r.m_humiUpper = LeValueAt(frame + 39);
        r.m_humiLower = LeValueAt(frame + 41);
    }
    const int statsAt = kind == kKindTempShort ? 34 : kind == kKindTempHumi ? 43 : 39;
    r.m_tempMax = LeValueAt(frame + statsAt);
    r.m_tempMin = LeValueAt(frame + statsAt + 2);
    r.m_tempAvg = LeValueAt(frame + statsAt + 4);
    if (kind == kKindTempHumi) {
        r.m_humiMax = LeValueAt(frame + 49);
        r.m_humiMin = LeValueAt(frame + 51);
        r.m_humiAvg = LeValueAt(frame + 53);
    }
    r.m_present |= kPresentTempMax | kPresentTempMin | kPresentTempAvg;

    const int countAt = kind == kKindTempShort ? 40 : kind == kKindTempHumi ? 55 : 45;
    const int countField = GetLE16(frame + countAt);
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

    const int runState = frame[kind == kKindTempShort ? 42 : kind == kKindTempHumi ? 58 : 48];
    r.m_loggerCode = runState;
    if (kind != kKindTempShort) {
        r.m_runState = runState;
        r.m_present |= kPresentLoggerClock;
    }

    if (r.m_startTime != 0 && r.m_stopTime != 0 && r.m_startTime <= r.m_stopTime)
        r.m_stopped = true;
    else
        r.m_present = kPresentId;

    if (kind == kKindTempShort && (r.m_loggerCode == 0 || r.m_count == 0)) {
        // A kind-2 logger that is not running has nothing to download; its clock may be set.
        r.m_count = 0;
        r.m_present = kPresentId;
        events.PostToMain(WM_LOGGER_CLOCK_ALLOWED, 1, 0);
    }
    if (kind == kKindTempHumi) {
        r.m_tempAlarmOn = r.m_tempLower < r.m_tempUpper;
        r.m_humiAlarmOn = r.m_humiLower < r.m_humiUpper;
    }
    CopyStatisticsForDisplay(r);
    if (kind == kKindTempShort) r.m_tempAlarmOn = r.m_humiAlarmOn = false;
    if (kind == kKindTempLimits) {
        r.m_tempAlarmOn = r.m_tempLower < r.m_tempUpper;
        r.m_humiAlarmOn = false;
    }
    return true;
}

int SerialFrameReadings(int kind, int length) {
    if (length == 32) return 16;
    if (length == 64 && kind == kKindTempLimits) return 32;
    if (length == 64 && kind == kKindTempHumi) return 16;
    return 0;
}
