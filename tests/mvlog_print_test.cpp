// mvlog print: its command line, the PDF it writes (read back with poppler's tools where they
// are installed) and the failures that must leave no file or the old one.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>

#include "mvlog_options.h"
#include "mvlog_run.h"
#include "recording/local_time.h"
#include "test_support.h"
#include "texts/texts.h"

namespace {

QStringList Args(std::initializer_list<const char*> list) {
    QStringList args;
    for (const char* a : list) args.append(QString::fromUtf8(a));
    return args;
}

// Each command line is parsed on its own. A valid one must parse with an empty error and the
// expected page options. An invalid one must also make the whole mvlog run end with status 2, so
// parsing and running agree on what is rejected.
TEST(MvlogPrintOptions, CommandLines) {
    // The text and curves members default to false and 0, so rows that give only the arguments and
    // their validity expect neither option to be set.
    struct Case {
        QStringList args;
        bool valid;
        bool text = false;
        int curves = 0;  // 0: not given
    };
    // The curve count is accepted from 1 to 99 and refused at 0 and 100. The --text and --curves
    // options refuse each other. A time must have a date and hours:minutes, with no seconds, and
    // must be a real calendar day. The print-only options are refused on list and info.
    const Case cases[] = {
        {Args({"print", "a.mvrd", "-o", "a.pdf"}), true},
        {Args({"print", "a.mvrd", "-o", "a.pdf", "--text"}), true, true},
        {Args({"print", "a.mvrd", "-o", "a.pdf", "--curves", "1"}), true, false, 1},
        {Args({"print", "a.mvrd", "-o", "a.pdf", "--curves", "99"}), true, false, 99},
        {Args({"print", "a.mvrd", "-o", "a.pdf", "--from", "2026-06-01 08:10", "--to",
               "2026-6-1 9:00", "--unit", "F", "--lang", "zh"}),
         true},
        {Args({"print", "a.mvrd", "-o", "a.pdf", "--curves", "0"}), false},
        {Args({"print", "a.mvrd", "-o", "a.pdf", "--curves", "100"}), false},
        {Args({"print", "a.mvrd", "-o", "a.pdf", "--curves", "two"}), false},
        {Args({"print", "a.mvrd", "-o", "a.pdf", "--curves"}), false},
        {Args({"print", "a.mvrd", "-o", "a.pdf", "--text", "--curves", "2"}), false},
        {Args({"print", "a.mvrd", "-o", "a.pdf", "--from", "2026-06-01"}), false},
        {Args({"print", "a.mvrd", "-o", "a.pdf", "--to", "2026-02-30 08:00"}), false},
        {Args({"print", "a.mvrd", "-o", "a.pdf", "--from", "2026-06-01 08:10:30"}), false},
        {Args({"print", "a.mvrd"}), false},
        {Args({"print", "-o", "a.pdf"}), false},
        {Args({"print", "a.mvrd", "b.mvrd", "-o", "a.pdf"}), false},
        {Args({"list", "a.mvrd", "--text"}), false},
        {Args({"info", "a.mvrd", "--from", "2026-06-01 08:10"}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        // The error is printed when validity disagrees, so a failing row shows why it was refused.
        const MvlogOptions o = ParseMvlogOptions(c.args);
        EXPECT_EQ(o.error.isEmpty(), c.valid) << o.error.toStdString();
        if (!c.valid) {
            EXPECT_EQ(Mvlog(c.args).status, 2);
            continue;
        }
        EXPECT_EQ(o.textPages, c.text);
        // curvePages is optional, and value_or(0) maps "not given" onto the 0 that Case uses for
        // the same meaning.
        EXPECT_EQ(o.curvePages.value_or(0), c.curves);
    }
    // cases[4] is the only row with --from and --to. Its "2026-6-1 9:00", without zero padding,
    // must read as the same minute as 09:00.
    const MvlogOptions range = ParseMvlogOptions(cases[4].args);
    ASSERT_TRUE(range.from && range.to);
    // Both sides go through MakeLocalTime, so the comparison holds in any time zone the tests run
    // in.
    EXPECT_EQ(MakeLocalTime(*range.from), MakeLocalTime({2026, 6, 1, 8, 10, 0}));
    EXPECT_EQ(MakeLocalTime(*range.to), MakeLocalTime({2026, 6, 1, 9, 0, 0}));
}

// The fixture owns a fresh temporary folder per test. Print always adds --lang en and --unit C, so
// labels such as "Start Time" and the unit "°C" are predictable in the PDF text.
class MvlogPrintTest : public ::testing::Test {
  protected:
    // A generated recording from 2026-06-01 08:00 (the sample's start).
    QString Sample(int count, int interval, const char* name = "s.mvrd") {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        // The recording is made by mvlog's own sample command. Readings are interval minutes
        // apart, so Sample(30, 2) ends at 08:00 + 29 × 2 = 08:58.
        const MvlogRun run = Mvlog({QStringLiteral("sample"), QStringLiteral("--count"),
                                    QString::number(count), QStringLiteral("--interval"),
                                    QString::number(interval), QStringLiteral("-o"), path});
        // EXPECT rather than ASSERT, because gtest's ASSERT needs a void function; a failure is
        // recorded and the path is still returned.
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        return path;
    }
    QString Out(const char* name = "out.pdf") const {
        return m_dir.filePath(QString::fromLatin1(name));
    }
    static MvlogRun Print(const QString& in, const QString& out, const QStringList& more = {}) {
        return Mvlog(QStringList{QStringLiteral("print"), in, QStringLiteral("-o"), out,
                                 QStringLiteral("--lang"), QStringLiteral("en"),
                                 QStringLiteral("--unit"), QStringLiteral("C")} +
                     more);
    }
    // Standard output of a poppler tool, or nothing when it is not installed.
    static std::optional<QString> Poppler(const char* tool, const QStringList& args) {
        // findExecutable searches PATH and gives an empty string when the tool is absent, which
        // becomes nullopt rather than a failure.
        const QString exe = QStandardPaths::findExecutable(QString::fromLatin1(tool));
        if (exe.isEmpty()) return std::nullopt;
        QProcess p;
        p.start(exe, args);
        // The wait is limited to 60 seconds. A hang or nonzero exit is recorded, but whatever
        // output there is still gets returned.
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << tool;
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // The PDF's page count and text, checked when poppler-utils is installed.
    static bool ReadBack(const QString& pdf, int& pages, QString& text, QString& info) {
        const auto infoText = Poppler("pdfinfo", {pdf});
        // "-" sends the text to standard output, and UTF-8 encoding keeps "°C" intact for
        // fromUtf8.
        const auto all = Poppler("pdftotext", {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                                               QStringLiteral("-")});
        // Both tools are needed. Without them the caller returns early, so only the status and any
        // checks made before the read-back apply.
        if (!infoText || !all) {
            std::printf("poppler-utils (pdfinfo, pdftotext) not installed: PDF not read back\n");
            return false;
        }
        info = *infoText;
        text = *all;
        const QRegularExpression count(QStringLiteral("Pages:\\s+(\\d+)"));
        // Without a "Pages:" line the capture is empty and toInt gives 0, which fails every
        // page-count check.
        pages = count.match(info).captured(1).toInt();
        return true;
    }

    QTemporaryDir m_dir;
};

// 61 one-minute readings, 08:00 to 09:00, fit on a single landscape curve page.
TEST_F(MvlogPrintTest, OneCurvePageLandscapeNamedAfterTheLogger) {
    const QString in = Sample(61, 1);
    const MvlogRun run = Print(in, Out());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // Standard error must name the written file right after the text LoadText(37) gives.
    EXPECT_TRUE(run.err.contains(LoadText(37) + QStringLiteral("out.pdf")));
    EXPECT_TRUE(ReadFile(Out()).startsWith("%PDF-"));
    int pages = 0;
    QString text, info;
    if (!ReadBack(Out(), pages, text, info)) return;
    EXPECT_EQ(pages, 1);
    // 842 × 595 points is A4 turned to landscape.
    EXPECT_TRUE(info.contains(QStringLiteral("842 x 595 pts (A4)"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Title:           UTH00012345")))
        << info.toStdString();
    for (const char* t : {"Description", "UTH00012345", "°C"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(t))) << t << "\n" << text.toStdString();
}

// Curve pages come out as many as asked for, in landscape. Text pages are portrait: one summary
// page, then up to 60 readings a page, so 61 readings take 1 + 1 + 1 = 3 pages.
TEST_F(MvlogPrintTest, PageCountsOfBothKinds) {
    const QString in = Sample(61, 1);
    struct Case {
        QStringList options;
        int pages;
        const char* size;
    };
    const Case cases[] = {
        {{QStringLiteral("--curves"), QStringLiteral("3")}, 3, "842 x 595"},
        {{QStringLiteral("--text")}, 3, "595 x 842"},  // summary, 60 readings, 1 reading
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(QLatin1Char(' ')).toStdString());
        const MvlogRun run = Print(in, Out(), c.options);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        int pages = 0;
        QString text, info;
        // Returning inside the loop skips the remaining cases too, since they could not be read
        // back either.
        if (!ReadBack(Out(), pages, text, info)) return;
        EXPECT_EQ(pages, c.pages);
        EXPECT_TRUE(info.contains(QString::fromLatin1(c.size))) << info.toStdString();
        // Pages are numbered "n/N", so "3/3" appears only when the total really is 3.
        EXPECT_TRUE(text.contains(QStringLiteral("%1/%2").arg(c.pages).arg(c.pages)));
    }
}

TEST_F(MvlogPrintTest, TextPagesHoldEveryReadingAsReadableText) {
    const QString in = Sample(61, 1);
    const MvlogRun run = Print(in, Out(), {QStringLiteral("--text")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    int pages = 0;
    QString text, info;
    if (!ReadBack(Out(), pages, text, info)) return;
    // list prints one tab-separated row per reading in the same language and unit, giving the
    // expected cells.
    const MvlogRun list =
        Mvlog({QStringLiteral("list"), in, QStringLiteral("--lang"), QStringLiteral("en"),
               QStringLiteral("--unit"), QStringLiteral("C")});
    const QStringList rows = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 61);
    EXPECT_TRUE(text.contains(QStringLiteral("Quantity of Data: 61")));
    // The last reading is alone on page 3, after "2/3".
    const qsizetype third = text.indexOf(QStringLiteral("3/3"));
    ASSERT_GE(third, 0);
    // The search starts at "3/3", so only text after that marker counts for the last reading's
    // cells.
    for (const QString& cell : rows.back().split(QLatin1Char('\t')))
        EXPECT_GE(text.indexOf(cell, third), 0) << cell.toStdString();
}

// The pickers' rules: clamped to the recording, a time between readings takes the one before.
TEST_F(MvlogPrintTest, TimeRangeSelectsAsThePickersDo) {
    const QString in = Sample(30, 2);  // 08:00 to 08:58
    struct Case {
        const char* from;
        const char* to;
        const char* start;
        const char* stop;
        int count;
    };
    // 08:11 falls between 08:10 and 08:12, so it takes 08:10, and 08:31 takes 08:30; that gives
    // (30 − 10) / 2 + 1 = 11 readings. Times far outside the recording clamp to all 30. 08:57 for
    // both ends takes 08:56, a single reading.
    const Case cases[] = {
        {nullptr, nullptr, "2026-6-1 08:00", "2026-6-1 08:58", 30},
        {"2026-06-01 08:11", "2026-06-01 08:31", "2026-6-1 08:10", "2026-6-1 08:30", 11},
        {"2000-01-01 00:00", "2100-01-01 00:00", "2026-6-1 08:00", "2026-6-1 08:58", 30},
        {"2026-06-01 08:57", "2026-06-01 08:57", "2026-6-1 08:56", "2026-6-1 08:56", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from ? c.from : "whole");
        QStringList options{QStringLiteral("--text")};
        if (c.from)
            options << QStringLiteral("--from") << QString::fromLatin1(c.from)
                    << QStringLiteral("--to") << QString::fromLatin1(c.to);
        const MvlogRun run = Print(in, Out(), options);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        int pages = 0;
        QString text, info;
        if (!ReadBack(Out(), pages, text, info)) return;
        EXPECT_TRUE(text.contains(QStringLiteral("Start Time: ") + QString::fromLatin1(c.start)))
            << text.left(600).toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Stop Time: ") + QString::fromLatin1(c.stop)));
        EXPECT_TRUE(text.contains(QStringLiteral("Quantity of Data: %1").arg(c.count)));
        // One summary page plus 60 readings a page, rounded up: 30 readings give 0 + 1 + 1 = 2
        // pages, and 61 give 3.
        EXPECT_EQ(pages, c.count / 60 + 1 + (c.count % 60 > 0 ? 1 : 0));
    }
}

// Every failure leaves no file where there was none and an older output as it was.
TEST_F(MvlogPrintTest, FailuresLeaveTheOldOutput) {
    const QString in = Sample(61, 1);
    // A file that exists but whose content is no recording, expected to be refused for its header.
    const QString garbage = WriteFile(m_dir, QStringLiteral("bad.mvrd"), "not a recording");
    const QByteArray old = "an older output";
    struct Case {
        const char* name;
        QString input;
        QString output;
        QStringList options;
        QString message;
    };
    // Every case must end with status 1. Input failures follow LoadText(40) and output failures
    // LoadText(38), each then the path and the reason.
    const Case cases[] = {
        {"start after end",
         in,
         Out("late.pdf"),
         {QStringLiteral("--from"), QStringLiteral("2026-06-01 08:30"), QStringLiteral("--to"),
          QStringLiteral("2026-06-01 08:20")},
         LoadText(100)},
        {"missing input",
         m_dir.filePath(QStringLiteral("none.mvrd")),
         Out("missing.pdf"),
         {},
         LoadText(40) + m_dir.filePath(QStringLiteral("none.mvrd")) +
             QStringLiteral(": No such file or directory\n")},
        {"unreadable input",
         garbage,
         Out("garbage.pdf"),
         {},
         LoadText(40) + garbage + QStringLiteral(": not a recording (bad header)\n")},
        {"missing folder",
         in,
         m_dir.filePath(QStringLiteral("no/such/out.pdf")),
         {},
         LoadText(38) + m_dir.filePath(QStringLiteral("no/such/out.pdf")) +
             QStringLiteral(": No such file or directory\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs twice, once with no output file and once with an older output already in
        // its place.
        for (const bool existing : {false, true}) {
            // The missing-folder case cannot hold an older output, so only its no-file run is
            // made.
            if (existing && !QFileInfo(c.output).dir().exists()) continue;
            // Removing the file first keeps a file from the previous run from passing as one the
            // failure left.
            QFile::remove(c.output);
            // WriteFile places the file in m_dir by its name alone, which matches every output
            // here except the missing folder one, already skipped.
            if (existing) WriteFile(m_dir, QFileInfo(c.output).fileName(), old);
            const MvlogRun run = Print(c.input, c.output, c.options);
            EXPECT_EQ(run.status, 1);
            EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
            // The output exists afterwards exactly when it existed before, and then with its old
            // bytes.
            EXPECT_EQ(QFile::exists(c.output), existing);
            if (existing) {
                EXPECT_EQ(ReadFile(c.output), old);
            }
        }
    }
    // A folder where the PDF was meant stays a folder.
    const QString folder = m_dir.filePath(QStringLiteral("folder.pdf"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const MvlogRun run = Print(in, folder, {});
    EXPECT_EQ(run.status, 1);
    // endsWith is used, so earlier lines on standard error do not matter, only the final "is a
    // folder" message.
    EXPECT_TRUE(run.err.endsWith(LoadText(38) + folder + QStringLiteral(": is a folder\n")))
        << run.err.toStdString();
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // No temporary file is left behind either.
    const QStringList left = QDir(m_dir.path()).entryList(QDir::Files);
    // The folder may hold only the recordings and the PDF names used above. Any other file left by
    // a failed write fails here.
    for (const QString& name : left)
        EXPECT_TRUE(name.endsWith(QLatin1String(".mvrd")) || name.endsWith(QLatin1String(".pdf")))
            << name.toStdString();
}

}  // namespace
