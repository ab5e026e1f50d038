// The fuzz corpora replayed through the real readers: each input stands for a case, and the
// case must still come out as it did when the input was made (a file read or refused, a reply
// decoded into its identity, kind and count, a stream into its readings), so that a corpus
// input that quietly stops reaching its code is noticed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <memory>

#include "fakes.h"
#include "link/logger_link.h"
#include "recording/recording_file.h"

namespace {

QByteArray CorpusInput(const char* folder, const char* name) {
    QFile file(QStringLiteral(MOLVANE_FUZZ_CORPUS "/%1/%2")
                   .arg(QLatin1String(folder), QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

const std::uint8_t* Bytes(const QByteArray& b) {
    return reinterpret_cast<const std::uint8_t*>(b.constData());
}

// Every input in a folder is named in its table, so a new input comes with its outcome.
void ExpectAllNamed(const char* folder, const std::vector<const char*>& names) {
    const QStringList files = QDir(QStringLiteral(MOLVANE_FUZZ_CORPUS "/") + QLatin1String(folder))
                                  .entryList(QDir::Files);
    EXPECT_EQ(files.size(), qsizetype(names.size())) << folder;
}

TEST(FuzzCorpus, RecordingFilesReadAsTheyStand) {
    const struct {
        const char* name;
        bool read;
        int kind, count;
        const char* id;
    } cases[] = {
        {"kind1.mvrd", true, 1, 6, "U2500012345"},
        {"kind1-h3-zero.mvrd", false, 0, 0, ""},
        {"kind2.mvrd", true, 2, 6, "D5000012345"},
        {"kind2-short.mvrd", true, 2, 6, "D5000012345"},
        {"kind2-empty-77.mvrd", true, 2, 0, "D5000012345"},
        {"kind3.mvrd", true, 3, 6, "UT990012345"},
        {"kind4.mvrd", true, 4, 6, "UTH00012345"},
        {"kind4-damaged.mvrd", false, 0, 0, ""},
    };
    std::vector<const char*> names;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        names.push_back(c.name);
        auto r = std::make_unique<CRecording>();
        CRecordingFile reader(*r);
        EXPECT_EQ(reader.ReadRecordingData(CorpusInput("recording_file", c.name)).ok(), c.read);
        EXPECT_EQ(r->m_kind, c.kind);
        EXPECT_EQ(r->m_count, c.count);
        EXPECT_EQ(r->m_id, QLatin1String(c.id));
    }
    ExpectAllNamed("recording_file", names);
}

// Each input is the body of a reply after the echo, delivered whole by a device.
TEST(FuzzCorpus, UsbRepliesDecodeAsTheyStand) {
    const struct {
        const char* name;
        bool summary;
        int kind, count;
        const char* id;
        bool block;
        float first;
        bool description;
    } cases[] = {
        {"kind1", true, 1, 32, "U2500012345", true, 218.1f, false},
        {"kind2", true, 2, 16, "D5000012345", true, 174.61f, false},
        {"kind3", true, 3, 32, "UT990012345", true, 218.44f, false},
        {"kind4", true, 4, 0, "UTH00012345", true, 218.44f, true},
        {"block32", false, 0, 0, "", true, 41.13f, false},
        {"description", false, 0, 0, "Freezer 2", true, 180.34f, true},
        {"short", false, 0, 0, "", false, 0.0f, false},
    };
    std::vector<const char*> names;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        names.push_back(c.name);
        const QByteArray body = CorpusInput("usb_replies", c.name);
        auto r = std::make_unique<CRecording>();
        NullLinkEvents events;
        EchoCh375 usb;
        usb.data = Bytes(body);
        usb.size = std::size_t(body.size());
        CLoggerLink link(*r, usb, events);
        // As on arrival: the first read learns the kind, the second reads its summary.
        link.ReadSummary(0);
        EXPECT_EQ(link.ReadSummary(0).ok(), c.summary);
        EXPECT_EQ(r->m_kind, c.kind);
        EXPECT_EQ(r->m_count, c.count);
        EXPECT_EQ(QString(r->m_id).remove(QChar(0)), QLatin1String(c.id));
        float values[80] = {};
        EXPECT_EQ(link.ReadBlock(0, 32, values).ok(), c.block);
        EXPECT_FLOAT_EQ(values[0], c.first);
        std::uint8_t description[60] = {};
        EXPECT_EQ(link.ReadDescription(description, 50).ok(), c.description);
    }
    ExpectAllNamed("usb_replies", names);
}

TEST(FuzzCorpus, SerialStreamsParseAsTheyStand) {
    const struct {
        const char* name;
        int kind, count, shown;
        const char* id;
        const char* description;
        float first;
    } cases[] = {
        {"summary-data", 3, 100, 96, "UT990012345", "", 2.56f},
        {"kind2-summary-data", 2, 16, 16, "D5000012345", "Temp Record", 2.56f},
        {"kind3-summary-data", 3, 32, 32, "UT990012345", "", 2.56f},
        {"kind4-stop-summary-pairs", 4, 16, 16, "UTH00012345", "", 2.56f},
        {"cut-frame-then-good", 3, 32, 0, "UT990012345", "Temp Record", 0.0f},
        {"bad-checksum-with-head-inside", 3, 0, 0, "", "", 0.0f},
        {"clock-replies", 3, 0, 0, "", "", 0.0f},
        {"description-configuration", 4, 0, 0, "", "Cold room 3", 0.0f},
        {"poll-desc", 4, 0, 0, "", "Freezer", 0.0f},
    };
    std::vector<const char*> names;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        names.push_back(c.name);
        const QByteArray stream = CorpusInput("serial_parser", c.name);
        auto r = std::make_unique<CRecording>();
        NullLinkEvents events;
        NullCh375 usb;
        CLoggerLink link(*r, usb, events);
        ReplaySerialInput(link, *r, Bytes(stream), std::size_t(stream.size()));
        EXPECT_EQ(r->m_kind, c.kind);
        EXPECT_EQ(r->m_count, c.count);
        EXPECT_EQ(r->m_shownCount, c.shown);
        EXPECT_EQ(r->m_id, QLatin1String(c.id));
        EXPECT_EQ(r->m_description.trimmed(), QLatin1String(c.description));
        if (c.shown > 0) {
            EXPECT_FLOAT_EQ(r->m_temps[0], c.first);
        }
    }
    ExpectAllNamed("serial_parser", names);
}

}  // namespace
