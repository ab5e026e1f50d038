#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

#include "mvlog_commands.h"
#include "mvlog_run.h"
#include "platform/log.h"
#include "platform/system_language.h"
#include "platform/version.h"
#include "recording/units.h"
#include "test_support.h"
#include "texts/texts.h"

namespace {

class MvlogTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString kind1Path() {
        auto r = NewRecording();
        FillKind1(*r);
        return SaveRecording(*r, dir, QStringLiteral("cold room.mvrd"));
    }
};

TEST_F(MvlogTest, InfoInBothLanguagesAndUnits) {
    const QString path = kind1Path();
    const MvlogRun en =
        Mvlog({QStringLiteral("info"), QStringLiteral("--lang"), QStringLiteral("en"),
               QStringLiteral("--unit"), QStringLiteral("C"), path});
    EXPECT_EQ(en.status, 0);
    EXPECT_EQ(en.out, QStringLiteral(u" Serial Number:\tU2500012345\n"
                                     u" Start Time:\t2020-3-5 08:30\n"
                                     u" Stop Time:\t2020-3-6 08:30\n"
                                     u" Sampling Interval:\t00:30:00\n"
                                     u" Quantity of Data:\t3\n"
                                     u" Temp Max.:\t5.25°C\n"
                                     u" Temp Min.:\t-3.50°C\n"
                                     u" Temp Avg.:\t1.95°C\n"
                                     u" Temp Upper Limit:\t5.00°C\n"
                                     u" Temp Lower Limit:\t0.00°C\n"
                                     u" Description:\tCold room 3\n"));
    EXPECT_TRUE(en.err.isEmpty());

    // Chinese defaults to Celsius; the unit option overrides it.
    const MvlogRun zh =
        Mvlog({QStringLiteral("--lang"), QStringLiteral("zh"), QStringLiteral("info"), path,
               QStringLiteral("--unit"), QStringLiteral("F")});
    EXPECT_EQ(zh.status, 0);
    const QStringList lines = zh.out.split(QLatin1Char('\n'));
    EXPECT_EQ(lines[0], QStringLiteral(u" ID序列号:\tU2500012345"));
    EXPECT_EQ(lines[5], QStringLiteral(u" 温度最大值:\t41.45°F"));
    EXPECT_EQ(lines[10], QStringLiteral(u" 描述:\tCold room 3"));
}

// A CSV is degrees C unless --unit F, whatever the language; the header names the unit.
TEST_F(MvlogTest, CsvExportIsCelsiusUnlessAskedOtherwise) {
    const QString path = kind1Path();
    const struct {
        QStringList options;
        QString header, first;
    } cases[] = {
        {{QStringLiteral("--lang"), QStringLiteral("en")},
         QStringLiteral(u"Num,Time,Temperature (°C)"),
         QStringLiteral("4.10")},
        {{QStringLiteral("--lang"), QStringLiteral("zh"), QStringLiteral("--unit"),
          QStringLiteral("F")},
         QStringLiteral(u"Num,Time,Temperature (°F)"),
         QStringLiteral("39.38")},
    };
    for (const auto& c : cases) {
        const QString out = dir.filePath(QStringLiteral("out.csv"));
        QFile::remove(out);
        const MvlogRun run = Mvlog(QStringList{QStringLiteral("export"), path, out} + c.options);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        const QStringList lines =
            QString::fromUtf8(ReadFile(out)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0], c.header);
        EXPECT_TRUE(lines[1].endsWith(QLatin1Char(',') + c.first)) << lines[1].toStdString();
    }
}

TEST_F(MvlogTest, ListRows) {
    const QString path = kind1Path();
    const MvlogRun run =
        Mvlog({QStringLiteral("list"), QStringLiteral("--lang"), QStringLiteral("zh"), path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, QStringLiteral(u"1\t2020-3-5 08:30\t4.10°C\n"
                                      u"2\t2020-3-5 09:00\t5.25°C*\n"
                                      u"3\t2020-3-5 09:30\t-3.50°C*\n"));
    const MvlogRun f =
        Mvlog({QStringLiteral("list"), QStringLiteral("--lang"), QStringLiteral("en"), path});
    EXPECT_TRUE(f.out.startsWith(QStringLiteral(u"1\t2020-3-5 08:30\t39.38°F\n")));
}

TEST_F(MvlogTest, RejectedAndMissingFiles) {
    const QString bad = WriteFile(dir, QStringLiteral("bad.mvrd"), QByteArray(200, 'x'));
    for (const QString& path : {bad, dir.filePath(QStringLiteral("none.mvrd"))}) {
        const MvlogRun en =
            Mvlog({QStringLiteral("info"), QStringLiteral("--lang"), QStringLiteral("en"), path});
        EXPECT_EQ(en.status, 1);
        EXPECT_TRUE(en.out.isEmpty());
        EXPECT_EQ(en.err, QStringLiteral(" Failure to open this file : ") +
                              QFileInfo(path).fileName() + QLatin1Char('\n'));
    }
    const MvlogRun zh =
        Mvlog({QStringLiteral("list"), QStringLiteral("--lang"), QStringLiteral("zh"), bad});
    EXPECT_EQ(zh.status, 1);
    EXPECT_EQ(zh.err, QStringLiteral(u" 打开文件失败: bad.mvrd\n"));
    EXPECT_EQ(ReadFile(bad), QByteArray(200, 'x'));
}

TEST_F(MvlogTest, CommandLineErrorsAndHelp) {
    const QStringList wrong[] = {
        {},
        {QStringLiteral("info")},
        {QStringLiteral("info"), QStringLiteral("a"), QStringLiteral("b")},
        {QStringLiteral("frob"), QStringLiteral("a")},
        {QStringLiteral("info"), QStringLiteral("a"), QStringLiteral("--unit"),
         QStringLiteral("K")},
        {QStringLiteral("info"), QStringLiteral("a"), QStringLiteral("--lang")},
        {QStringLiteral("info"), QStringLiteral("a"), QStringLiteral("--lang"),
         QStringLiteral("de")},
        {QStringLiteral("info"), QStringLiteral("a"), QStringLiteral("--bogus")},
    };
    for (const QStringList& args : wrong) {
        const MvlogRun run = Mvlog(args);
        EXPECT_EQ(run.status, 2) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("Usage:")));
    }
    const MvlogRun help = Mvlog({QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("mvlog info")) ||
                help.out.contains(QStringLiteral("info FILE")));
    const MvlogRun version = Mvlog({QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, QStringLiteral("mvlog " MOLVANE_VERSION "\n"));
}

TEST_F(MvlogTest, SampleWritesAReadableRecording) {
    const QString path = dir.filePath(QStringLiteral("s.mvrd"));
    const MvlogRun run =
        Mvlog({QStringLiteral("sample"), QStringLiteral("--kind"), QStringLiteral("2"),
               QStringLiteral("--count"), QStringLiteral("10"), QStringLiteral("-o"), path});
    EXPECT_EQ(run.status, 0);
    const MvlogRun list = Mvlog({QStringLiteral("list"), path});
    EXPECT_EQ(list.out.count(QLatin1Char('\n')), 10);
    const MvlogRun cannot = Mvlog({QStringLiteral("sample"), QStringLiteral("-o"),
                                   dir.filePath(QStringLiteral("no/such/dir/s.mvrd"))});
    EXPECT_EQ(cannot.status, 1);
    EXPECT_EQ(cannot.err, QStringLiteral(" Failure to save this file : s.mvrd\n"));
}

TEST_F(MvlogTest, VerboseTurnsOnTheTraceOfEveryLayer) {
    // Messages go through a handler of the test's own, so nothing depends on where Qt would
    // print them.
    static QStringList s_traced;
    s_traced.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString&) {
            s_traced.append(QString::fromLatin1(context.category));
        });
    const QString rejected = dir.filePath(QStringLiteral("bad.mvrd"));
    WriteFile(dir, QStringLiteral("bad.mvrd"), QByteArray(100, 'x'));

    const MvlogRun quiet = Mvlog({QStringLiteral("info"), rejected});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_TRUE(s_traced.isEmpty()) << s_traced.join(QLatin1Char(' ')).toStdString();
    const MvlogRun verbose = Mvlog({QStringLiteral("info"), QStringLiteral("--verbose"), rejected});
    EXPECT_EQ(verbose.status, 1);
    EXPECT_TRUE(s_traced.contains(QStringLiteral("molvane.file")));
    for (const QLoggingCategory* category : {&lcUsb(), &lcSerial(), &lcLink(), &lcSession()})
        EXPECT_TRUE(category->isDebugEnabled()) << category->categoryName();

    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
}

}  // namespace
