// mvlog report: its command line, the trip report read back with poppler's tools (texts, page
// count, and page 1 rendered to look at its verdict and its shading) and its failures.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "mvlog_options.h"
#include "mvlog_run.h"
#include "print/report_chart.h"
#include "recording/sample_recording.h"
#include "test_support.h"
#include "texts/texts.h"

namespace {

QStringList Args(std::initializer_list<const char*> list) {
    QStringList args;
    for (const char* a : list) args.append(QString::fromUtf8(a));
    return args;
}

TEST(MvlogReportOptions, CommandLines) {
    const struct {
        QStringList args;
        bool valid;
    } cases[] = {
        {Args({"report", "a.mvrd", "-o", "a.pdf"}), true},
        {Args({"report", "a.mvrd", "-o", "a.pdf", "--zones", "2-8", "--readings", "--from",
               "2026-06-01 08:10", "--to", "2026-06-02 08:00", "--lang", "zh", "--unit", "F"}),
         true},
        {Args({"stats", "a.mvrd", "--zones", "z.txt"}), true},
        {Args({"report", "a.mvrd"}), false},
        {Args({"report", "-o", "a.pdf"}), false},
        {Args({"report", "a.mvrd", "-o", "a.pdf", "--text"}), false},
        {Args({"report", "a.mvrd", "-o", "a.pdf", "--curves", "2"}), false},
        {Args({"report", "a.mvrd", "-o", "a.pdf", "--zones"}), false},
        {Args({"report", "a.mvrd", "-o", "a.pdf", "--zones", ""}), false},
        {Args({"print", "a.mvrd", "-o", "a.pdf", "--readings"}), false},
        {Args({"print", "a.mvrd", "-o", "a.pdf", "--zones", "2-8"}), false},
        {Args({"list", "a.mvrd", "--zones", "2-8"}), false},
        {Args({"archive", "loggers", "--zones", "2-8"}), false},
    };
    for (const auto& c : cases) {
        const MvlogOptions o = ParseMvlogOptions(c.args);
        EXPECT_EQ(o.error.isEmpty(), c.valid)
            << c.args.join(QLatin1Char(' ')).toStdString() << ": " << o.error.toStdString();
    }
}

class MvlogReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fixed time for "Made", as reproducible builds give one.
        qputenv("SOURCE_DATE_EPOCH", "1781258400");  // 2026-06-12 10:00 UTC
    }
    void TearDown() override { qunsetenv("SOURCE_DATE_EPOCH"); }

    // 4.10, 5.25, -3.50 every 30 minutes from 2020-03-05 08:30, limits 0..5; or without limits.
    QString Kind1(bool limits = true) {
        auto r = NewRecording();
        FillKind1(*r);
        if (!limits) r->m_tempLower = r->m_tempUpper = 0;
        return SaveRecording(*r, m_dir, QStringLiteral("k1.mvrd"));
    }
    QString Out(const char* name = "report.pdf") const {
        return m_dir.filePath(QString::fromLatin1(name));
    }
    static MvlogRun Report(const QString& in, const QString& out, const QStringList& more = {}) {
        return Mvlog(QStringList{QStringLiteral("report"), in, QStringLiteral("-o"), out,
                                 QStringLiteral("--lang"), QStringLiteral("en"),
                                 QStringLiteral("--unit"), QStringLiteral("C")} +
                     more);
    }
    static QString Tool(const char* tool, const QStringList& args) {
        const QString exe = QStandardPaths::findExecutable(QString::fromLatin1(tool));
        EXPECT_FALSE(exe.isEmpty()) << tool << " (poppler-utils) is needed";
        QProcess p;
        p.start(exe, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << tool;
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // The text with every run of white space as one space: a cell may wrap onto two lines.
    static QString PdfText(const QString& pdf) {
        return Tool("pdftotext",
                    {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")})
            .simplified();
    }
    // One page's text, as PdfText gives it.
    static QString PageText(const QString& pdf, int page) {
        const QString n = QString::number(page);
        return Tool("pdftotext",
                    {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-f"), n,
                     QStringLiteral("-l"), n, pdf, QStringLiteral("-")})
            .simplified();
    }
    static int Pages(const QString& pdf) {
        const QString info = Tool("pdfinfo", {pdf});
        return QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
            .match(info)
            .captured(1)
            .toInt();
    }
    // Page 1 rendered at 50 pixels per inch.
    QImage FirstPage(const QString& pdf) {
        const QString stem = m_dir.filePath(QStringLiteral("page"));
        Tool("pdftoppm", {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-png"),
                          QStringLiteral("-singlefile"), QStringLiteral("-f"), QStringLiteral("1"),
                          QStringLiteral("-l"), QStringLiteral("1"), pdf, stem});
        return QImage(stem + QStringLiteral(".png"));
    }

    QTemporaryDir m_dir;
};

bool Near(QRgb pixel, const QColor& colour, int tolerance = 12) {
    return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
           std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// Inside the verdict's box, near its top left corner: 12 mm margin, the box from 138 mm and
// 13 mm below the area's top.
QRgb VerdictPixel(const QImage& page) {
    const auto px = [](double mm) { return int(mm / 25.4 * 50); };
    return page.pixel(px(12 + 126 + 4), px(12 + 13 + 4));
}

TEST_F(MvlogReportTest, VerdictsZonesAndFooterReadBack) {
    const QString zones = WriteFile(m_dir, QStringLiteral("zones.txt"),
                                    "temperature above 5.0 single 45 long warmth\n"
                                    "temperature below 0 cumulative 0\n");
    const struct {
        bool limits;
        QStringList options;
        const char* verdict;
        QColor colour;
        std::vector<const char*> rows;
    } cases[] = {
        // The recording's own limits: one reading above, one below.
        {true,
         {},
         "ALARM",
         QColor(200, 30, 30),
         {"temperature above 5.00 single 0", "temperature below 0.00 single 0",
          "2 of 2 alarm zones triggered."}},
        // 30 minutes above is not longer than 45; below triggers.
        {true,
         {QStringLiteral("--zones"), zones},
         "ALARM",
         QColor(200, 30, 30),
         {"long warmth", "not triggered", "1 of 2 alarm zones triggered."}},
        {true,
         {QStringLiteral("--zones"), QStringLiteral("2-8")},
         "PASS",
         QColor(30, 130, 60),
         {"temperature above 8.00 cumulative 60", "No alarm zone was triggered."}},
        // Without limits in force nothing is judged: never a pass.
        {false,
         {},
         "NO LIMITS",
         QColor(120, 120, 120),
         {"No alarm zone in force: the recording is not judged."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verdict + c.options.join(QLatin1Char(' ')).toStdString());
        const MvlogRun run = Report(Kind1(c.limits), Out(), c.options);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(LoadText(37) + QStringLiteral("report.pdf")));
        EXPECT_EQ(Pages(Out()), 1);
        const QString text = PdfText(Out());
        for (const char* verdict : {"PASS", "ALARM", "NO LIMITS"})
            EXPECT_EQ(text.contains(QLatin1String(verdict)), !qstrcmp(verdict, c.verdict))
                << verdict;
        for (const char* row : c.rows)
            EXPECT_TRUE(text.contains(QString::fromUtf8(row))) << row << "\n" << text.toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\b1 ?/ ?1\\b"))));
        for (const char* t : {"Trip report", "U2500012345", "Cold room 3",
                              "Period judged: 2020-03-05 08:30 to 2020-03-05 09:30"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(t))) << t;
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Made 2026-06-12 \\d\\d:00"))));
        EXPECT_TRUE(Near(VerdictPixel(FirstPage(Out())), c.colour));
    }
}

// The chart's shading lies where the readings are beyond: the reading of 09:00 above, the one
// of 09:30 below, each for its half hour of the 90 minutes shown.
TEST_F(MvlogReportTest, ShadingLiesWhereTheExcursionIs) {
    ASSERT_EQ(Report(Kind1(), Out()).status, 0);
    const QImage page = FirstPage(Out());
    ASSERT_FALSE(page.isNull());
    // A row through the chart, which fills the lower part of the page.
    const int y = page.height() * 80 / 100;
    int above[2] = {-1, -1}, below[2] = {-1, -1};
    for (int x = 0; x < page.width(); ++x) {
        const QRgb p = page.pixel(x, y);
        int* run = Near(p, AboveShade()) ? above : Near(p, BelowShade()) ? below : nullptr;
        if (!run) continue;
        if (run[0] < 0) run[0] = x;
        run[1] = x;
    }
    ASSERT_GE(above[0], 0);
    ASSERT_GE(below[0], 0);
    const int width = above[1] - above[0];
    EXPECT_GT(width, page.width() / 6);
    EXPECT_NEAR(below[1] - below[0], width, 3);
    EXPECT_NEAR(below[0], above[1], 3);
    // White before the excursion, for the first half hour.
    for (int x = above[0] - width * 9 / 10; x < above[0] - 3; ++x) {
        const QRgb p = page.pixel(x, y);
        EXPECT_FALSE(Near(p, AboveShade()) || Near(p, BelowShade())) << x;
    }
}

TEST_F(MvlogReportTest, ReadingsFollowAsPrintsTextPagesInEitherLanguage) {
    auto r = NewRecording();
    SampleSpec spec;
    spec.count = 130;
    GenerateSampleRecording(*r, spec);
    const QString in = SaveRecording(*r, m_dir, QStringLiteral("th.mvrd"));
    const MvlogRun run =
        Mvlog({QStringLiteral("report"), in, QStringLiteral("-o"), Out(),
               QStringLiteral("--readings"), QStringLiteral("--lang"), QStringLiteral("zh"),
               QStringLiteral("--unit"), QStringLiteral("F")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // Page 1, the summary, 60 + 60 + 10 readings; the text pages numbered on from page 1 and
    // the footer's "n / N" on each.
    EXPECT_EQ(Pages(Out()), 5);
    const QString text = PdfText(Out());
    for (const char* t : {"运输记录报告", "报警区", "°F", "%RH", "生成于 2026-06-12"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(t))) << t;
    EXPECT_EQ(text.count(QRegularExpression(QStringLiteral("\\b[1-5] ?/ ?5\\b"))), 9);
}

// More zones than page 1 holds: the table goes on on page 2, before any readings, and page 1
// says so; every zone's row is on the report once.
TEST_F(MvlogReportTest, ZonesBeyondPageOneContinueOnPageTwo) {
    QByteArray lines;
    QStringList names;
    // More than page 1 holds in either language: a Chinese condition takes one line, not two.
    for (int i = 1; i <= 16; ++i) {
        names.append(QStringLiteral("bay-%1").arg(i));
        // Odd bays trigger at 5.25, even ones never do.
        lines += QStringLiteral("temperature above %1 single 0 %2\n")
                     .arg(i % 2 ? QStringLiteral("5.0") : QStringLiteral("9.0"), names.back())
                     .toUtf8();
    }
    const QString zones = WriteFile(m_dir, QStringLiteral("bays.txt"), lines);
    const QString in = Kind1();
    const struct {
        const char* language;
        bool readings;
        const char* continued;  // page 1's last line, the rest's heading on page 2
        const char* from;
    } cases[] = {
        {"en", false, "The alarm zones continue on page 2 with",
         "Alarm zones (continued from page 1)"},
        {"en", true, "The alarm zones continue on page 2 with",
         "Alarm zones (continued from page 1)"},
        {"zh", true, "报警区续见第 2 页：另有", "报警区（续第 1 页）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.readings ? " with readings" : ""));
        QStringList args{QStringLiteral("report"),  in,
                         QStringLiteral("-o"),      Out(),
                         QStringLiteral("--zones"), zones,
                         QStringLiteral("--lang"),  QString::fromLatin1(c.language),
                         QStringLiteral("--unit"),  QStringLiteral("C")};
        if (c.readings) args.append(QStringLiteral("--readings"));
        const MvlogRun run = Mvlog(args);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        const int pages = Pages(Out());
        EXPECT_EQ(pages > 2, c.readings) << pages;
        const QString first = PageText(Out(), 1), second = PageText(Out(), 2);
        EXPECT_TRUE(first.contains(QString::fromUtf8(c.continued))) << first.toStdString();
        EXPECT_TRUE(second.contains(QString::fromUtf8(c.from))) << second.toStdString();
        EXPECT_FALSE(first.contains(QString::fromUtf8(c.from)));
        // Where page 1 stops, the rows left, how many of them triggered: as page 2 shows them.
        const QRegularExpressionMatch left =
            QRegularExpression(QStringLiteral("^\\s*(\\d+)\\D+(\\d+)"))
                .match(first.section(QString::fromUtf8(c.continued), 1));
        ASSERT_TRUE(left.hasMatch()) << first.toStdString();
        int onFirst = 0, triggeredAfter = 0;
        for (int i = 0; i < names.size(); ++i) {
            const QString name = names[i] + QLatin1Char(' ');
            const bool one = first.contains(name), two = second.contains(name);
            EXPECT_NE(one, two) << names[i].toStdString();
            onFirst += one;
            if (two && i % 2 == 0) ++triggeredAfter;
        }
        EXPECT_GE(onFirst, 1);
        EXPECT_LT(onFirst, names.size());
        EXPECT_EQ(left.captured(1).toInt(), names.size() - onFirst);
        EXPECT_EQ(left.captured(2).toInt(), triggeredAfter);
        // The readings (-3.50 at 09:30) follow the zones, and every page's footer counts
        // them all.
        if (c.readings) {
            EXPECT_FALSE(second.contains(QStringLiteral("-3.50")));
            EXPECT_TRUE(PageText(Out(), pages).contains(QStringLiteral("-3.50")));
        }
        for (int page = 1; page <= pages; ++page)
            EXPECT_TRUE(PageText(Out(), page)
                            .contains(QRegularExpression(
                                QStringLiteral("\\b%1 ?/ ?%2\\b").arg(page).arg(pages))))
                << page;
    }
}

TEST_F(MvlogReportTest, FailuresLeaveTheOldReport) {
    const QString in = Kind1();
    WriteFile(m_dir, QStringLiteral("report.pdf"), "old report");
    const QString bad =
        WriteFile(m_dir, QStringLiteral("bad.txt"), "temperature above x single 0\n");
    const struct {
        QStringList options;
        int status;
        const char* message;
    } cases[] = {
        {{QStringLiteral("--zones"), bad}, 2, "line 1: the threshold is a number"},
        {{QStringLiteral("--from"), QStringLiteral("2020-03-05 09:30"), QStringLiteral("--to"),
          QStringLiteral("2020-03-05 08:30")},
         1,
         nullptr},
    };
    for (const auto& c : cases) {
        const MvlogRun run = Report(in, Out(), c.options);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.err.contains(c.message ? QString::fromUtf8(c.message) : LoadText(100)))
            << run.err.toStdString();
        EXPECT_EQ(ReadFile(Out()), QByteArray("old report"));
    }
    const MvlogRun nowhere = Report(in, m_dir.filePath(QStringLiteral("no/such/folder/r.pdf")));
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_TRUE(nowhere.err.contains(QStringLiteral("No such file or directory")));
}

}  // namespace
