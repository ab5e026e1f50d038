#include "recording/recording_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <limits>

#include "platform/system_language.h"
#include "recording/file_problem.h"
#include "recording/readings_hash.h"
#include "recording/sample_recording.h"
#include "recording/scramble.h"
#include "recording/units.h"
#include "test_support.h"

namespace {

class RecordingFileTest : public ::testing::Test {
  protected:
    LanguageScope language{kLanguageEnglish};
    QTemporaryDir dir;
    std::unique_ptr<CRecording> r = NewRecording();
    std::unique_ptr<CRecording> back = NewRecording();

    // The plain body of the worked kind-2 example: two readings, 76 characters.
    static QByteArray Kind2Body(const char* id = "D5000012345", const char* start = "202003050830",
                                const char* count = "0002") {
        return QByteArray(id) + start + "202003060830" + "30" + count + Field("5.25") +
               Field("4.10") + Field("4.68") + Field("4.10") + Field("5.25");
    }

    // A plain kind-1 body: limits 5/0, the given interval field, count field and readings.
    static QByteArray Kind1Body(const char* interval, const char* count, int readings) {
        QByteArray body = QByteArray("U2500012345") + "202003050830" + "202003060830" + interval +
                          count + Field("1") + Field("1") + Field("1") + Field("5") + Field("0");
        for (int i = 0; i < readings; ++i) body += Field(i % 2 ? "-2.5" : "12.75");
        return body;
    }

    bool Load(const QByteArray& bytes) {
        return LoadRecording(*back, WriteFile(dir, QStringLiteral("x.mvrd"), bytes));
    }
};

TEST_F(RecordingFileTest, FileSizesByKind) {
    const struct {
        int kind;
        int count;
        qint64 size;
    } cases[] = {{2, 3, 162}, {1, 3, 182}, {3, 3, 182},       {4, 3, 238},
                 {2, 0, 141}, {4, 0, 196}, {4, 60000, 840196}};
    for (const auto& c : cases) {
        SampleSpec spec;
        spec.kind = c.kind;
        spec.count = c.count;
        GenerateSampleRecording(*r, spec);
        const QString path = SaveRecording(*r, dir, QStringLiteral("s.mvrd"));
        ASSERT_FALSE(path.isEmpty()) << c.kind;
        EXPECT_EQ(QFileInfo(path).size(), c.size) << c.kind << " " << c.count;
    }
}

TEST_F(RecordingFileTest, WorkedExampleBodyIsByteExact) {
    r->m_id = QStringLiteral("D5000012345");
    r->m_kind = 2;
    r->m_startTime = MakeLocalTime({2020, 3, 5, 8, 30, 0});
    r->m_stopTime = MakeLocalTime({2020, 3, 6, 8, 30, 0});
    r->m_interval = 30 * 60;
    r->m_count = 2;
    r->m_temps[0] = 4.10f;
    r->m_temps[1] = 5.25f;
    r->m_tempMax = 5.25f;
    r->m_tempMin = 4.10f;
    r->m_tempAvg = 4.68f;
    r->m_description = QStringLiteral("Truck 7");
    const QByteArray file = ReadFile(SaveRecording(*r, dir, QStringLiteral("w.mvrd")));
    ASSERT_EQ(file.size(), 155);
    for (int i = 0; i < 5; ++i) {
        const int h = file.mid(3 * i, 3).trimmed().toInt();
        EXPECT_TRUE(h >= 0 && h <= 255);
        EXPECT_EQ(file.mid(3 * i, 3), QByteArray::number(h).rightJustified(3, ' '));
    }
    EXPECT_NE(file.mid(6, 3).trimmed().toInt(), 0) << "header H3 is never 0";
    EXPECT_EQ(PlainBody(file).left(76), Kind2Body());
    EXPECT_EQ(file.mid(91), QByteArray("Truck 7").leftJustified(64, '\0'));
    for (char c : file.mid(15, 76)) EXPECT_TRUE(uchar(c) < 0x80 || uchar(c) == 0x9A);
}

// Stored bytes worked out by hand for a kind-2 body of 50 readings (412 bytes: file offsets 15
// to 426) and the chaining byte 0x4D:
//   K = (H1 * H2 / H3 + H4 * H5) mod 256, dividing with truncation:
//     200 * 100 / 7 = 2857, + 3 * 5 = 2872, mod 256 = 56 (0x38);
//     255 * 2 / 4 = 127, + 4 * 5 = 147 (0x93).
//   q(pos) = parity of the low seven bits of (pos XOR pos >> 8):
//     q(15) = parity(0x0F) = 0, q(16) = parity(0x10) = 1, q(128) = parity(0x80 & 0x7F) = 0,
//     q(256) = parity(0x01) = 1, q(384) = parity(0x81 & 0x7F) = 1.
//   stored = (plain XOR prev XOR K XOR q) & 0x7F, 26 stored as 0x9A; without K:
//     pos  15: 'D' 0x44 ^ C0  0x4D ^ 0 = 0x09;  ^ 0x38 = 0x31;  ^ 0x93 = 0x9A -> 26 -> 0x9A
//     pos  16: '5' 0x35 ^ 'D' 0x44 ^ 1 = 0x70;  ^ 0x38 = 0x48;  ^ 0x93 = 0xE3 -> 0x63
//     pos 128: '2' 0x32 ^ '.' 0x2E ^ 0 = 0x1C;  ^ 0x38 = 0x24;  ^ 0x93 = 0x8F -> 0x0F
//     pos 256: ' ' 0x20 ^ '5' 0x35 ^ 1 = 0x14;  ^ 0x38 = 0x2C;  ^ 0x93 = 0x87 -> 0x07
//     pos 384: ' ' 0x20 ^ ' ' 0x20 ^ 1 = 0x01;  ^ 0x38 = 0x39;  ^ 0x93 = 0x92 -> 0x12
// (Readings counted from 0 start at body character 62: pos 128 is the '2' of reading 7's "5.25",
// pos 256 the first blank after reading 25's "5.25", pos 384 the last blank of reading 43.)
TEST_F(RecordingFileTest, StoredBytesMatchTheScramblingRules) {
    QByteArray body = QByteArray("D5000012345") + "202003050830" + "202003060830" + "30" + "0050" +
                      Field("5.25") + Field("4.10") + Field("4.68");
    for (int i = 0; i < 50; ++i) body += Field(i % 2 ? "5.25" : "4.10");
    ASSERT_EQ(body.size(), 412);
    static_assert(CRecordingFile::kChainByte == 0x4D);
    const int positions[] = {15, 16, 128, 256, 384};
    const int withoutKey[] = {0x09, 0x70, 0x1C, 0x14, 0x01};
    const struct {
        std::uint8_t header[5];
        int key;
        uchar stored[5];  // at positions
    } cases[] = {
        {{200, 100, 7, 3, 5}, 0x38, {0x31, 0x48, 0x24, 0x2C, 0x39}},
        {{255, 2, 4, 4, 5}, 0x93, {0x9A, 0x63, 0x0F, 0x07, 0x12}},
    };
    const QByteArray description("Truck 7");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(
            scramble::DeriveKey(c.header[0], c.header[1], c.header[2], c.header[3], c.header[4]),
            c.key);
        FileParts parts;
        std::copy(c.header, c.header + 5, parts.header);
        const QByteArray file = MakeFile(body, &description, parts);
        ASSERT_EQ(file.size(), 15 + 412 + 64);
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(uchar(file[positions[j]]), c.stored[j]) << positions[j];

        // The reader decodes these bytes, and takes only the low seven bits of each.
        for (const QByteArray& f : {file, QByteArray(file).replace(char(0x9A), char(0x1A))}) {
            ASSERT_TRUE(Load(f));
            EXPECT_EQ(back->m_id, QStringLiteral("D5000012345"));
            EXPECT_EQ(back->m_count, 50);
            EXPECT_EQ(back->m_temps[48], 4.10f);
            EXPECT_EQ(back->m_temps[49], 5.25f);
            EXPECT_EQ(back->m_description, QStringLiteral("Truck 7"));
        }
    }

    // The writer draws its own header; its bytes are the key-free values above turned by its key.
    r->m_id = QStringLiteral("D5000012345");
    r->m_kind = 2;
    r->m_startTime = MakeLocalTime({2020, 3, 5, 8, 30, 0});
    r->m_stopTime = MakeLocalTime({2020, 3, 6, 8, 30, 0});
    r->m_interval = 30 * 60;
    r->m_count = 50;
    for (int i = 0; i < 50; ++i) r->m_temps[i] = i % 2 ? 5.25f : 4.10f;
    r->m_tempMax = 5.25f;
    r->m_tempMin = 4.10f;
    r->m_tempAvg = 4.68f;
    for (int save = 0; save < 3; ++save) {
        const QByteArray file = ReadFile(SaveRecording(*r, dir, QStringLiteral("h.mvrd")));
        ASSERT_EQ(file.size(), 15 + 412 + 64);
        std::uint8_t h[5];
        for (int i = 0; i < 5; ++i) h[i] = std::uint8_t(file.mid(3 * i, 3).trimmed().toInt());
        const int key = scramble::DeriveKey(h[0], h[1], h[2], h[3], h[4]);
        for (int j = 0; j < 5; ++j) {
            const int s = (withoutKey[j] ^ key) & 0x7F;
            EXPECT_EQ(uchar(file[positions[j]]), s == 26 ? 0x9A : s) << positions[j] << " " << key;
        }
    }
}

TEST_F(RecordingFileTest, RoundTripOfEveryKind) {
    for (int kind = 1; kind <= 4; ++kind) {
        SampleSpec spec;
        spec.kind = kind;
        spec.count = 500;
        spec.intervalMinutes = kind == 2 ? 99 : 1440;
        spec.description = QStringLiteral(u"冷库 %1 号").arg(kind);
        GenerateSampleRecording(*r, spec);
        r->m_temps[7] = -1000.0f;  // a missing reading survives the trip
        const QString path = SaveRecording(*r, dir, QStringLiteral("k.mvrd"));
        ASSERT_FALSE(path.isEmpty());
        ASSERT_TRUE(LoadRecording(*back, path)) << kind;
        EXPECT_EQ(back->m_kind, kind);
        EXPECT_EQ(back->m_count, 500);
        EXPECT_EQ(back->m_shownCount, 500);
        EXPECT_EQ(back->m_startTime, r->m_startTime);
        EXPECT_EQ(back->m_stopTime, r->m_stopTime);
        EXPECT_EQ(back->m_interval, r->m_interval);
        EXPECT_EQ(back->m_description, spec.description);
        for (int k = 0; k < 16; ++k) EXPECT_EQ(back->m_values[k], r->m_values[k]) << kind << k;
        for (int i = 0; i < 500; ++i) {
            ASSERT_EQ(back->m_temps[i], r->m_temps[i]) << i;
            ASSERT_EQ(back->m_series[i], r->m_temps[i]) << i;
            ASSERT_EQ(back->m_times[i], r->m_times[i]) << i;
            if (kind == 4) {
                ASSERT_EQ(back->m_humis[i], r->m_humis[i]) << i;
            }
        }
        EXPECT_EQ(back->m_tempAlarmOn, kind != 2);
        EXPECT_EQ(back->m_humiAlarmOn, kind == 4);
        EXPECT_TRUE(back->m_dataState & kDataReadings);
        // Identity, times, interval, count, description and the kind's statistics and limits.
        const int expected = 0x3F | 0x1C0 | (kind != 2 ? 0x600 : 0) | (kind == 4 ? 0xF800 : 0);
        EXPECT_EQ(back->m_present, expected) << kind;
    }
}

TEST_F(RecordingFileTest, LengthLimits) {
    EXPECT_FALSE(Load(QByteArray(76, ' ')));
    const QByteArray empty77 = MakeFile(Kind2Body().left(62).replace(37, 4, "0000"), nullptr);
    ASSERT_EQ(empty77.size(), 77);
    ASSERT_TRUE(Load(empty77));
    EXPECT_EQ(back->m_count, 0);
    EXPECT_EQ(back->m_description, QStringLiteral("Temp Record"));
    EXPECT_EQ(back->m_times[0], MakeLocalTime({2020, 3, 5, 8, 30, 0}));

    const QByteArray description("Truck 7");
    const QByteArray good = MakeFile(Kind2Body(), &description);
    ASSERT_TRUE(Load(good));
    EXPECT_FALSE(Load(good.left(good.size() - 1)));  // one byte short of the readings
    EXPECT_FALSE(Load(good + ' '));
    EXPECT_FALSE(Load(QByteArray(int(CRecordingFile::kMaxFileSize) + 1, '1')));
}

TEST_F(RecordingFileTest, ShortFormAndEmptyDescription) {
    ASSERT_TRUE(Load(MakeFile(Kind2Body(), nullptr)));  // older files end after the readings
    EXPECT_EQ(back->m_description, QStringLiteral("Temp Record"));
    EXPECT_EQ(back->m_temps[1], 5.25f);

    const QByteArray none;
    ASSERT_TRUE(Load(MakeFile(Kind2Body(), &none)));
    EXPECT_EQ(back->m_description, QStringLiteral("Temp Record"));

    // The readings of a short file lie where a description would be: they are checked too.
    QByteArray body = Kind2Body();
    body[70] = 'e';
    EXPECT_FALSE(Load(MakeFile(body, nullptr)));

    LanguageScope zh(kLanguageChinese);
    const QByteArray padded("  Truck 7 \t");
    ASSERT_TRUE(Load(MakeFile(Kind2Body(), &padded)));
    EXPECT_EQ(back->m_description, QStringLiteral("Truck 7"));
}

TEST_F(RecordingFileTest, LargeNegativeValuesAreCutToSevenCharacters) {
    FillKind1(*r);
    r->m_temps[0] = -1000.0f;
    r->m_temps[1] = -1234.56f;
    r->m_tempMin = -1000.0f;
    const QByteArray file = ReadFile(SaveRecording(*r, dir, QStringLiteral("n.mvrd")));
    const QByteArray plain = PlainBody(file);
    EXPECT_EQ(plain.mid(82, 21), QByteArray("-1000.0-1234.5-3.50  "));
    ASSERT_TRUE(LoadRecording(*back, SaveRecording(*r, dir, QStringLiteral("n.mvrd"))));
    EXPECT_EQ(back->m_temps[0], -1000.0f);
    EXPECT_EQ(back->m_temps[1], -1234.5f);
    EXPECT_EQ(back->m_tempMin, -1000.0f);
}

TEST_F(RecordingFileTest, IntervalTextShowsHoursWithinTheDay) {
    ASSERT_TRUE(Load(MakeFile(Kind1Body("01500", "0000003", 3), nullptr)));
    EXPECT_EQ(back->m_kind, 1);
    EXPECT_EQ(back->m_intervalText, QStringLiteral("01:00:00"));
    EXPECT_EQ(back->m_interval, 1500 * 60);
}

TEST_F(RecordingFileTest, DamageInTheBodyIsRejectedButNotInTheDescription) {
    FillKind1(*r);
    const QString path = SaveRecording(*r, dir, QStringLiteral("d.mvrd"));
    const QByteArray good = ReadFile(path);
    ASSERT_TRUE(Load(good));

    QByteArray reading = good;
    reading[97 + 3] = char(reading[97 + 3] ^ 0x40);  // inside the first reading
    EXPECT_FALSE(Load(reading));

    QByteArray description = good;
    description[good.size() - 64] = 'K';
    ASSERT_TRUE(Load(description));
    EXPECT_EQ(back->m_description, QStringLiteral("Kold room 3"));
    EXPECT_EQ(back->m_temps[2], -3.5f);

    // A lower-case first letter is not an identity this format knows.
    EXPECT_FALSE(Load(MakeFile(Kind2Body("u2500012345"), nullptr)));
}

TEST_F(RecordingFileTest, OtherChainingBytesOpen) {
    const QByteArray description("Truck 7");
    for (int chain : {0x00, 0x01, 0x4C, 0x5A, 0x7F, 0xFF}) {
        FileParts parts;
        parts.chain = std::uint8_t(chain);
        for (const char* id : {"D5000012345", "i5000012345"}) {
            ASSERT_TRUE(Load(MakeFile(Kind2Body(id), &description, parts))) << chain << id;
            EXPECT_EQ(back->m_id, QString::fromLatin1(id));
            EXPECT_EQ(back->m_temps[1], 5.25f);
            EXPECT_EQ(back->m_description, QStringLiteral("Truck 7"));
        }
    }
    // The kind-4 sample too, written by us and rewritten with another chaining byte.
    SampleSpec spec;
    spec.count = 50;
    GenerateSampleRecording(*r, spec);
    const QByteArray ours = ReadFile(SaveRecording(*r, dir, QStringLiteral("c.mvrd")));
    FileParts parts;
    for (int i = 0; i < 5; ++i)
        parts.header[i] = std::uint8_t(ours.mid(3 * i, 3).trimmed().toInt());
    parts.chain = 0x11;
    const QByteArray plain = PlainBody(ours).chopped(64);
    const QByteArray theirs = MakeFile(plain, nullptr, parts) + ours.right(64);
    ASSERT_TRUE(Load(theirs));
    EXPECT_EQ(back->m_humis[49], r->m_humis[49]);
}

TEST_F(RecordingFileTest, RejectedHeaderFields) {
    const QByteArray description("x");
    FileParts zeroH3;
    zeroH3.header[2] = 0;
    EXPECT_FALSE(Load(MakeFile(Kind2Body(), &description, zeroH3)));

    const char* badStarts[] = {"189912312359", "300101010000", "202013050830", "202000050830",
                               "202003320830", "202002300830", "202003052430", "202003050860",
                               "2020-3050830", " 20003050830"};
    for (const char* start : badStarts)
        EXPECT_FALSE(Load(MakeFile(Kind2Body("D5000012345", start), &description))) << start;
    EXPECT_TRUE(Load(MakeFile(Kind2Body("D5000012345", "202402292359"), &description)));
    EXPECT_TRUE(Load(MakeFile(Kind2Body("D5000012345", "300012312359"), &description)));
    EXPECT_FALSE(Load(MakeFile(Kind2Body("D5000012345", "202003050830", "-001"), &description)));

    // A count above the capacity is rejected even when the size matches it.
    EXPECT_FALSE(Load(MakeFile(Kind1Body("00030", "0060001", 60001), nullptr)));
    ASSERT_TRUE(Load(MakeFile(Kind1Body("00030", "0060000", 60000), nullptr)));
    EXPECT_EQ(back->m_count, 60000);
    EXPECT_EQ(back->m_temps[59999], -2.5f);
}

TEST_F(RecordingFileTest, FieldsThatDoNotFitFailTheSaveAndKeepTheOldFile) {
    FillKind1(*r);
    const QString path = SaveRecording(*r, dir, QStringLiteral("keep.mvrd"));
    const QByteArray old = ReadFile(path);

    auto fails = [&](const char* what) {
        CRecordingFile file(*r);
        ASSERT_TRUE(file.Open(path, CRecordingFile::kModeWrite)) << what;
        const Status written = file.WriteRecording();
        EXPECT_EQ(FileProblemOf(written, FileAccess::kWrite), FileProblem::kDoesNotFit) << what;
        EXPECT_EQ(ReadFile(path), old) << what;
        FillKind1(*r);
    };
    r->m_startTime = MakeLocalTime({999, 1, 1, 0, 0, 0});
    fails("year 999");
    r->m_stopTime = MakeLocalTime({10000, 1, 1, 0, 0, 0});
    fails("year 10000");
    r->m_startTime = MakeLocalTime({1899, 12, 31, 0, 0, 0});
    fails("a year the reader refuses");
    r->m_interval = -60;
    fails("negative interval");
    r->m_interval = 100000 * 60;
    fails("interval above 99999 minutes");
    r->m_temps[1] = std::numeric_limits<float>::quiet_NaN();
    fails("NaN reading");
    r->m_id = QStringLiteral("U25000123");
    fails("short identity");
    r->m_kind = 3;
    fails("kind that disagrees with the identity");

    r->m_id = QStringLiteral("D5000012345");
    r->m_kind = 2;
    r->m_interval = 100 * 60;
    fails("kind-2 interval of 100 minutes");
    r->m_id = QStringLiteral("D5000012345");
    r->m_kind = 2;
    r->m_count = 10000;
    fails("kind-2 count of 10000");
    r->m_id = QStringLiteral("D5000012345");
    r->m_kind = 2;
    r->m_interval = 99 * 60;
    r->m_count = 9999;
    CRecordingFile file(*r);
    ASSERT_TRUE(file.Open(path, CRecordingFile::kModeWrite));
    EXPECT_TRUE(file.WriteRecording());
    EXPECT_EQ(QFileInfo(path).size(), 141 + 7 * 9999);
}

// A save that runs out of room (the file-size limit of a child process, with the signal for it
// ignored, so that writes fail as on a full disk) fails, keeps the old file byte for byte and
// leaves no temporary file beside it.
TEST_F(RecordingFileTest, SaveThatRunsOutOfRoomKeepsTheOldFile) {
    FillKind1(*r);
    const QString path = SaveRecording(*r, dir, QStringLiteral("full.mvrd"));
    ASSERT_FALSE(path.isEmpty());
    const QByteArray old = ReadFile(path);
    SampleSpec spec;
    spec.kind = 4;
    spec.count = 60000;  // 840196 bytes, far beyond the limit
    GenerateSampleRecording(*r, spec);

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        CRecordingFile file(*r);
        const bool opened =
            ::setrlimit(RLIMIT_FSIZE, &limit) == 0 && file.Open(path, CRecordingFile::kModeWrite);
        const bool saved = opened && file.WriteRecording();
        ::_exit(!opened ? 2 : saved ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save reported success; 2: it could not start";
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("full.mvrd")});
}

// What the user is told when a file cannot be opened, read or written is the reason the
// system gave, or what the reader found.
TEST_F(RecordingFileTest, FilesThatCannotBeOpenedSayWhy) {
    FillKind1(*r);
    const QString notARecording = WriteFile(dir, QStringLiteral("bad.mvrd"), QByteArray(200, 'x'));
    const struct {
        QString path;
        int mode;
        FileProblem problem;
    } cases[] = {
        {dir.filePath(QStringLiteral("missing/x.mvrd")), CRecordingFile::kModeWrite,
         FileProblem::kNotFound},
        {dir.filePath(QStringLiteral("absent.mvrd")), CRecordingFile::kModeRead,
         FileProblem::kNotFound},
        {notARecording + QStringLiteral("/x.mvrd"), CRecordingFile::kModeRead,
         FileProblem::kNotFound},
        {dir.path(), CRecordingFile::kModeRead, FileProblem::kIsFolder},
        {dir.path(), CRecordingFile::kModeWrite, FileProblem::kIsFolder},
    };
    for (const auto& c : cases) {
        CRecordingFile file(*r);
        const Status opened = file.Open(c.path, c.mode);
        const FileAccess access =
            c.mode == CRecordingFile::kModeRead ? FileAccess::kRead : FileAccess::kWrite;
        EXPECT_EQ(FileProblemOf(opened, access), c.problem) << c.path.toStdString();
        EXPECT_FALSE(file.WriteRecording());
        EXPECT_FALSE(file.ReadRecording());
    }
    CRecordingFile file(*r);
    ASSERT_TRUE(file.Open(notARecording, CRecordingFile::kModeRead));
    EXPECT_EQ(FileProblemOf(file.ReadRecording(), FileAccess::kRead), FileProblem::kNotARecording);

    // Reasons no test folder can provoke, by the system's error number; a rarer one in the
    // system's own words, whatever language the system speaks.
    const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));
    const struct {
        int systemError;
        FileProblem problem;
        QString english;
        QString chinese;
    } reasons[] = {
        {EACCES, FileProblem::kPermissionDenied, QStringLiteral(u"Permission denied"),
         QStringLiteral(u"权限不足")},
        {EPERM, FileProblem::kPermissionDenied, QStringLiteral(u"Permission denied"),
         QStringLiteral(u"权限不足")},
        {EROFS, FileProblem::kReadOnlyFileSystem, QStringLiteral(u"Read-only file system"),
         QStringLiteral(u"只读文件系统")},
        {ENOSPC, FileProblem::kNoSpace, QStringLiteral(u"No space left on device"),
         QStringLiteral(u"磁盘空间不足")},
        {EDQUOT, FileProblem::kNoSpace, QStringLiteral(u"No space left on device"),
         QStringLiteral(u"磁盘空间不足")},
        {EFBIG, FileProblem::kSystemError, tooLarge, tooLarge},
        {0, FileProblem::kSystemError, QStringLiteral(u"input/output error"),
         QStringLiteral(u"输入/输出错误")},
    };
    for (const auto& c : reasons) {
        const Status status(StatusCode::kIoError, c.systemError);
        const FileProblem problem = FileProblemOf(status, FileAccess::kWrite);
        EXPECT_EQ(problem, c.problem) << c.systemError;
        EXPECT_EQ(FileProblemText(problem, kLanguageEnglish, c.systemError), c.english);
        EXPECT_EQ(FileProblemText(problem, kLanguageChinese, c.systemError), c.chinese);
    }
    EXPECT_EQ(FileProblemOf(Status::Ok(), FileAccess::kRead), FileProblem::kNone);
}

TEST_F(RecordingFileTest, FailedReadLeavesTheRecordingAsItWas) {
    FillKind1(*back);
    QByteArray body = Kind2Body();
    body[60] = 'x';
    const QByteArray description("y");
    EXPECT_FALSE(Load(MakeFile(body, &description)));
    EXPECT_EQ(back->m_id, QStringLiteral("U2500012345"));
    EXPECT_EQ(back->m_count, 3);
}

TEST_F(RecordingFileTest, SavingTwiceGivesDifferentFiles) {
    FillKind1(*r);
    const QByteArray a = ReadFile(SaveRecording(*r, dir, QStringLiteral("a.mvrd")));
    const QByteArray b = ReadFile(SaveRecording(*r, dir, QStringLiteral("b.mvrd")));
    EXPECT_NE(a, b);
    EXPECT_EQ(PlainBody(a).chopped(64), PlainBody(b).chopped(64));
}

}  // namespace

// The readings' canonical form and its hash: the same after a save and a reopen, another for
// one changed reading.
TEST(ReadingsHash, CanonicalFormSurvivesSavingAndReopening) {
    QTemporaryDir dir;
    auto r = NewRecording();
    FillKind1(*r);
    r->m_temps[2] = kMissingReading;
    EXPECT_EQ(CanonicalReadings(*r), QByteArray("U2500012345\n202003050830\n1800\n"
                                                "4.10\n5.25\n-1000.00\n"));
    const QString path = SaveRecording(*r, dir, QStringLiteral("k1.mvrd"));
    auto again = NewRecording();
    ASSERT_TRUE(LoadRecording(*again, path));
    EXPECT_EQ(ReadingsSha256(*again), ReadingsSha256(*r));
    EXPECT_EQ(ReadingsSha256(*r).size(), 64);
    again->m_temps[1] = 5.26f;
    EXPECT_NE(ReadingsSha256(*again), ReadingsSha256(*r));
    // An identity with a tab is escaped as mvlog prints it.
    again->m_id = QStringLiteral("U25\t0012345");
    EXPECT_TRUE(CanonicalReadings(*again).startsWith("U25\\t0012345\n"));
}

// The recording's form covers what a judgement depends on besides the readings: the same
// readings under other limits give the same readings' hash and another recording's hash.
TEST(ReadingsHash, TheRecordingsFormCoversLimitsAndDescription) {
    auto r = NewRecording();
    FillKind1(*r);
    EXPECT_EQ(CanonicalRecording(*r), QByteArray("U2500012345\n1\n202003050830\n1800\n"
                                                 "0.00,5.00\n-\nCold room 3\n"
                                                 "4.10\n5.25\n-3.50\n"));
    EXPECT_EQ(RecordingSha256(*r),
              QStringLiteral("85f13838864a1901001346c71e4bf8711efe77bfd8d27b5788069f78e38c8a05"));
    const struct {
        const char* what;
        std::function<void(CRecording&)> change;
    } cases[] = {
        {"limits -20..60", [](CRecording& c) { c.m_tempLower = -20, c.m_tempUpper = 60; }},
        {"limits 10..20", [](CRecording& c) { c.m_tempLower = 10, c.m_tempUpper = 20; }},
        {"alarm off", [](CRecording& c) { c.m_tempAlarmOn = false; }},
        {"description", [](CRecording& c) { c.m_description = QStringLiteral("Cold room 4"); }},
    };
    for (const auto& c : cases) {
        auto other = NewRecording();
        FillKind1(*other);
        c.change(*other);
        EXPECT_EQ(ReadingsSha256(*other), ReadingsSha256(*r)) << c.what;
        EXPECT_NE(RecordingSha256(*other), RecordingSha256(*r)) << c.what;
    }
    // Texts are escaped as mvlog prints them.
    r->m_description = QStringLiteral("Cold\troom\n3");
    EXPECT_TRUE(CanonicalRecording(*r).contains("\nCold\\troom\\n3\n"));
}

// The README's snippet recomputes the footer's hash of the worked recording, as an auditor
// would with nothing but Python.
TEST(ReadingsHash, TheReadmesSnippetRecomputesTheRecordingsHash) {
    const QString snippet = ReadmeBlock(QStringLiteral("```python\n"), QStringLiteral("```"));
    ASSERT_FALSE(snippet.isEmpty());
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), snippet});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    auto r = NewRecording();
    FillKind1(*r);
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), RecordingSha256(*r));
}
