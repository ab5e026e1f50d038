#include "recording/recording_file.h"

#include <QDateTime>
#include <QDebug>
#include <QTime>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "platform/codepage.h"
#include "platform/file_status.h"
#include "platform/log.h"
#include "recording/number_text.h"
#include "recording/scramble.h"

namespace {

constexpr std::size_t kHeaderLength = 15;
constexpr std::size_t kDescriptionLength = 64;
constexpr std::size_t kIdLength = 11;
constexpr std::size_t kTimeLength = 12;
constexpr std::size_t kNumberLength = 7;

// Field widths that depend on the kind: kind 2 keeps a short interval and count.
struct Layout {
    std::size_t intervalWidth;
    std::size_t countWidth;
    int numberFields;        // statistics and limits in the header
    std::size_t perReading;  // characters per reading (a pair for kind 4)

    std::size_t HeaderLength() const {
        return kIdLength + 2 * kTimeLength + intervalWidth + countWidth +
               std::size_t(numberFields) * kNumberLength;
    }
};

Layout LayoutForKind(int kind) {
    const FileLayout& f = KindInfo(kind).file;
    return {std::size_t(f.intervalWidth), std::size_t(f.countWidth), f.numberFields,
            std::size_t(f.perReading)};
}

// Characters the body may hold from its fifth character on.
struct AllowedTable {
    bool allowed[128] = {};
    constexpr AllowedTable() {
        for (char c = '0'; c <= '9'; ++c) allowed[int(c)] = true;
        allowed[int('-')] = allowed[int('.')] = allowed[int(' ')] = true;
    }
};
constexpr AllowedTable kAllowed;

bool IsAllowedFirst(char c) {
    return IsIdentityStart(c);
}

bool AllAllowed(const char* text, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        const unsigned c = static_cast<unsigned char>(text[i]);
        if (c >= 128 || !kAllowed.allowed[c]) return false;
    }
    return true;
}

// Appends value as a zero-padded decimal of exactly width characters; false when it does not
// fit (too large or negative).
bool AppendFixedWidth(QByteArray& out, long long value, std::size_t width) {
    char buf[32];
    const int len = std::snprintf(buf, sizeof buf, "%.*lld", int(width), value);
    if (len != int(width)) return false;
    out.append(buf, len);
    return true;
}

// "%4.2f" padded on the right with blanks to seven characters and cut to seven; returns the
// position after the field.
char* PutNumberField(char* out, float value) {
    char buf[kFixedTextCapacity];
    std::size_t len = FormatFixed2(value, buf);
    if (len > kNumberLength) len = kNumberLength;
    std::memcpy(out, buf, len);
    std::memset(out + len, ' ', kNumberLength - len);
    return out + kNumberLength;
}

// The years the reader accepts; the writer keeps to them so that every file it writes opens.
constexpr int kFirstYear = 1900;
constexpr int kLastYear = 3000;

bool AppendTime(QByteArray& out, time64 t) {
    LocalFields f;
    if (!BreakDownLocalTime(t, f) || f.year < kFirstYear || f.year > kLastYear) return false;
    char buf[32];
    const int len = std::snprintf(buf, sizeof buf, "%4d%.2d%.2d%.2d%.2d", f.year, f.month, f.day,
                                  f.hour, f.minute);
    if (len != int(kTimeLength)) return false;
    out.append(buf, len);
    return true;
}

// Header fields of a file, gathered before anything is stored into the recording.
struct ParsedHeader {
    QString id;
    int kind = 0;
    LocalFields start, stop;
    long intervalMinutes = 0;
    long count = 0;
    float numbers[10] = {};
};

bool ParseTime(const char* p, LocalFields& f) {
    f.year = int(ParseIntegerField(p, 4));
    f.month = int(ParseIntegerField(p + 4, 2));
    f.day = int(ParseIntegerField(p + 6, 2));
    f.hour = int(ParseIntegerField(p + 8, 2));
    f.minute = int(ParseIntegerField(p + 10, 2));
    f.second = 0;
    if (f.year < kFirstYear || f.year > kLastYear) return false;
    if (f.month < 1 || f.month > 12) return false;
    if (f.day < 1 || f.day > DaysInMonth(f.year, f.month)) return false;
    if (f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59) return false;
    return true;
}

// Parses the header fields of a descrambled body. Returns the layout's header length, or 0
// when the header is not valid.
std::size_t ParseHeader(const char* t, std::size_t bodyLength, ParsedHeader& h) {
    h.id = QString::fromLatin1(t, kIdLength);
    h.kind = KindFromIdentity(h.id);
    const Layout layout = LayoutForKind(h.kind);
    if (bodyLength < layout.HeaderLength()) return 0;
    std::size_t x = kIdLength;
    if (!ParseTime(t + x, h.start)) return 0;
    x += kTimeLength;
    if (!ParseTime(t + x, h.stop)) return 0;
    x += kTimeLength;
    h.intervalMinutes = ParseIntegerField(t + x, layout.intervalWidth);
    x += layout.intervalWidth;
    h.count = ParseIntegerField(t + x, layout.countWidth);
    x += layout.countWidth;
    if (h.count < 0 || h.count > kMaxReadings) return 0;
    for (int k = 0; k < layout.numberFields; ++k, x += kNumberLength)
        h.numbers[k] = float(ParseDecimalField(t + x, kNumberLength));
    return x;
}

// A recording whose fields do not fit the file is not saved at all.
Status Unfit(const CRecording& r) {
    qCDebug(lcFile) << "recording of" << r.m_id << "does not fit a recording file";
    return Status(StatusCode::kBadData);
}

}  // namespace

CRecordingFile::CRecordingFile(CRecording& recording) : m_recording(recording) {}

CRecordingFile::~CRecordingFile() {
    Close();
}

Status CRecordingFile::Open(const QString& path, int mode, NameOrigin origin) {
    Close();
    if (mode == kModeRead) {
        m_in = std::make_unique<QFile>(path);
        errno = 0;  // whatever the open leaves is its own reason
        if (!m_in->open(QIODevice::ReadOnly)) {
            const Status why = FileDeviceStatus(*m_in);
            qCDebug(lcFile) << "cannot open" << path << "to read:" << m_in->errorString();
            m_in.reset();
            return why;
        }
        return Status::Ok();
    }
    if (mode == kModeWrite) {
        m_out = std::make_unique<SaveFile>(path, origin);
        errno = 0;
        if (!m_out->open(QIODevice::WriteOnly)) {
            const Status why = m_out->status();
            qCDebug(lcFile) << "cannot open" << path << "to write:" << m_out->errorString();
            m_out.reset();
            return why;
        }
        return Status::Ok();
    }
    return Status(StatusCode::kNoDevice);
}

void CRecordingFile::Close() {
    if (m_in) m_in->close();
    m_in.reset();
    if (m_out) m_out->cancelWriting();  // a save that was not committed leaves no trace
    m_out.reset();
}

bool IdentityFitsRecordingFile(const QString& id) {
    if (id.size() != qsizetype(kIdLength) || KindFromIdentity(id) == kKindNone) return false;
    for (QChar c : id)
        if (c.unicode() >= 0x80) return false;
    const QByteArray bytes = id.toLatin1();
    return AllAllowed(bytes.constData(), 4, bytes.size());
}

Status CRecordingFile::WriteRecording() {
    if (!m_out) return Status(StatusCode::kNoDevice);
    const CRecording& r = m_recording;

    // Fields that would not fit, or would read back as something else, fail the save.
    if (r.m_id.size() != qsizetype(kIdLength) || KindFromIdentity(r.m_id) != r.m_kind) {
        Close();
        return Unfit(r);
    }
    for (QChar c : r.m_id) {
        if (c.unicode() >= 0x80) {
            Close();
            return Unfit(r);
        }
    }
    if (r.m_count < 0 || r.m_count > kMaxReadings) {
        Close();
        return Unfit(r);
    }

    // Five header numbers drawn from a generator seeded from the time of day; the third is
    // a divisor of the key and never drawn as 0.
    const QTime now = QTime::currentTime();
    std::minstd_rand rng(
        std::uint32_t(now.msecsSinceStartOfDay()) ^
        std::uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int i = 0; i < 5; ++i) m_header[i] = std::uint8_t(rng() % 256);
    while (m_header[2] == 0) m_header[2] = std::uint8_t(rng() % 256);
    m_key = scramble::DeriveKey(m_header[0], m_header[1], m_header[2], m_header[3], m_header[4]);

    const Layout layout = LayoutForKind(r.m_kind);
    const std::size_t n = std::size_t(r.m_count);
    const std::size_t bodyLength = layout.HeaderLength() + n * layout.perReading;

    QByteArray head;
    head.append(r.m_id.toLatin1());
    const bool fits = AppendTime(head, r.m_startTime) && AppendTime(head, r.m_stopTime) &&
                      AppendFixedWidth(head, r.m_interval / 60, layout.intervalWidth) &&
                      AppendFixedWidth(head, r.m_count, layout.countWidth);
    if (!fits) {
        Close();
        return Unfit(r);
    }

    // The plain body is assembled in place and scrambled there.
    QByteArray file(qsizetype(kHeaderLength + bodyLength + kDescriptionLength), '\0');
    char* const body = file.data() + kHeaderLength;
    std::memcpy(body, head.constData(), std::size_t(head.size()));
    char* p = body + head.size();
    p = PutNumberField(p, r.m_tempMax);
    p = PutNumberField(p, r.m_tempMin);
    p = PutNumberField(p, r.m_tempAvg);
    if (KindInfo(r.m_kind).alarmLimits) {
        p = PutNumberField(p, r.m_tempUpper);
        p = PutNumberField(p, r.m_tempLower);
    }
    if (KindInfo(r.m_kind).humidity) {
        p = PutNumberField(p, r.m_humiMax);
        p = PutNumberField(p, r.m_humiMin);
        p = PutNumberField(p, r.m_humiAvg);
        p = PutNumberField(p, r.m_humiUpper);
        p = PutNumberField(p, r.m_humiLower);
        for (std::size_t i = 0; i < n; ++i) {
            p = PutNumberField(p, r.m_temps[i]);
            p = PutNumberField(p, r.m_humis[i]);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) p = PutNumberField(p, r.m_temps[i]);
    }
    // The reader accepts only these characters; a value such as NaN would make an unreadable
    // file, so it fails the save instead.
    if (std::size_t(p - body) != bodyLength || !IsAllowedFirst(body[0]) ||
        !AllAllowed(body, 4, bodyLength)) {
        Close();
        return Unfit(r);
    }

    for (int i = 0; i < 5; ++i) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%3d", int(m_header[i]));
        std::memcpy(file.data() + 3 * i, digits, 3);
    }
    scramble::Scramble(body, body, bodyLength, m_key, kChainByte);
    const QByteArray description = ToCodePage936(r.m_description, qsizetype(kDescriptionLength));
    std::memcpy(body + bodyLength, description.constData(), std::size_t(description.size()));

    const bool ok = m_out->write(file) == file.size() && m_out->commit();
    const Status result = ok ? Status::Ok() : m_out->status();
    if (!ok) qCDebug(lcFile) << "writing" << m_out->name() << "failed:" << m_out->errorString();
    m_out.reset();
    return result;
}

Status CRecordingFile::ReadRecording() {
    if (!m_in) return Status(StatusCode::kNoDevice);
    const qint64 size = m_in->size();
    if (size < kMinFileSize || size > kMaxFileSize) {
        qCDebug(lcFile) << m_in->fileName() << "has a size no recording file has:" << size;
        Close();
        return Status(StatusCode::kBadData);
    }
    const QByteArray data = m_in->readAll();
    qCDebug(lcFile) << "reading" << m_in->fileName() << size << "bytes";
    Close();
    if (data.size() != size) return Status(StatusCode::kIoError);
    const Status read = ReadRecordingData(data);
    if (!read) qCDebug(lcFile) << "not a valid recording file:" << read.Describe();
    return read;
}

Status CRecordingFile::ReadRecordingData(const QByteArray& data) {
    const qint64 size = data.size();
    if (size < kMinFileSize || size > kMaxFileSize) return Status(StatusCode::kBadData);
    const char* raw = data.constData();
    for (int i = 0; i < 5; ++i) m_header[i] = std::uint8_t(ParseIntegerField(raw + 3 * i, 3));
    if (m_header[2] == 0) return Status(StatusCode::kBadData);  // the key would divide by zero
    m_key = scramble::DeriveKey(m_header[0], m_header[1], m_header[2], m_header[3], m_header[4]);

    const std::size_t bodyLength = std::size_t(size) - kHeaderLength;
    const QString storedDescription =
        FromCodePage936(raw + size - qint64(kDescriptionLength), qsizetype(kDescriptionLength));

    QByteArray plain(qsizetype(bodyLength), '\0');
    scramble::Descramble(raw + kHeaderLength, plain.data(), bodyLength, m_key, kChainByte);

    // Another chaining byte turns every decoded byte by one XOR value; the first character
    // can only be one of three letters, so at most four values are worth trying, ours first.
    std::array<char, 4> candidates{0, 0, 0, 0};
    int candidateCount = 0;
    auto addCandidate = [&](char d) {
        for (int i = 0; i < candidateCount; ++i)
            if (candidates[i] == d) return;
        candidates[candidateCount++] = d;
    };
    if (IsAllowedFirst(plain[0])) addCandidate(0);
    for (char first : {'D', 'i', 'U'}) addCandidate(char(plain[0] ^ first));

    // Everything but the first four identity characters and the last 64 bytes (the place of
    // the description) must be digits, '-', '.' or blanks.
    const std::size_t checkEnd =
        bodyLength > kDescriptionLength + 4 ? bodyLength - kDescriptionLength : 4;
    QByteArray work(plain.size(), '\0');
    for (int c = 0; c < candidateCount; ++c) {
        const char d = candidates[c];
        const char* t = plain.constData();
        if (d != 0) {
            for (std::size_t i = 0; i < bodyLength; ++i)
                work[qsizetype(i)] = char(plain[qsizetype(i)] ^ d);
            t = work.constData();
        }
        if (!IsAllowedFirst(t[0]) || !AllAllowed(t, 4, checkEnd)) continue;

        ParsedHeader h;
        const std::size_t x = ParseHeader(t, bodyLength, h);
        if (x == 0) continue;
        const Layout layout = LayoutForKind(h.kind);
        const std::size_t readingsEnd = x + std::size_t(h.count) * layout.perReading;
        const bool withDescription = bodyLength == readingsEnd + kDescriptionLength;
        if (!withDescription && bodyLength != readingsEnd) continue;
        // A file without description has readings where the description would be: they are
        // checked like all other readings.
        if (!withDescription && !AllAllowed(t, 4, bodyLength)) continue;

        CRecording& r = m_recording;
        r.m_id = h.id;
        r.m_kind = h.kind;
        r.m_present = kPresentId;
        r.m_startTime = MakeLocalTime(h.start);
        r.m_startText = DateTimeText(h.start);
        r.m_stopTime = MakeLocalTime(h.stop);
        r.m_stopText = DateTimeText(h.stop);
        r.m_interval = span64(h.intervalMinutes) * 60;
        r.m_intervalText = SpanText(r.m_interval);
        r.m_count = int(h.count);
        r.m_countText = QString::number(r.m_count);
        r.m_present |= kPresentStart | kPresentStop | kPresentInterval | kPresentCount;
        r.m_tempMax = h.numbers[0];
        r.m_tempMin = h.numbers[1];
        r.m_tempAvg = h.numbers[2];
        r.m_present |= kPresentTempMax | kPresentTempMin | kPresentTempAvg;
        r.m_tempUpper = r.m_tempLower = 0.0f;
        r.m_tempAlarmOn = r.m_humiAlarmOn = false;
        if (KindInfo(h.kind).alarmLimits) {
            r.m_tempUpper = h.numbers[3];
            r.m_tempLower = h.numbers[4];
            r.m_present |= kPresentTempUpper | kPresentTempLower;
            r.m_tempAlarmOn = r.m_tempLower < r.m_tempUpper;
        }
        if (KindInfo(h.kind).humidity) {
            r.m_humiMax = h.numbers[5];
            r.m_humiMin = h.numbers[6];
            r.m_humiAvg = h.numbers[7];
            r.m_humiUpper = h.numbers[8];
            r.m_humiLower = h.numbers[9];
            r.m_present |= kPresentHumiMax | kPresentHumiMin | kPresentHumiAvg | kPresentHumiUpper |
                           kPresentHumiLower;
            r.m_humiAlarmOn = r.m_humiLower < r.m_humiUpper;
        }

        r.m_dataState |= kDataReadings;
        const char* p = t + x;
        if (KindInfo(h.kind).humidity) {
            for (long i = 0; i < h.count; ++i, p += 2 * kNumberLength) {
                r.m_temps[i] = float(ParseDecimalField(p, kNumberLength));
                r.m_humis[i] = float(ParseDecimalField(p + kNumberLength, kNumberLength));
            }
        } else {
            for (long i = 0; i < h.count; ++i, p += kNumberLength)
                r.m_temps[i] = float(ParseDecimalField(p, kNumberLength));
        }

        if (withDescription && !storedDescription.isEmpty())
            r.m_description = storedDescription;
        else
            r.SetDefaultDescription();
        r.m_present |= kPresentDescription;

        r.m_shownCount = r.m_count;
        r.ComputeTimes();
        r.Evaluate();
        return Status::Ok();
    }
    return Status(StatusCode::kBadData);
}
