/*
 * Drives the mvlog command line through Mvlog, which takes an argument list and returns the exit
 * status, standard output and standard error of the run. Most tests first save a sample recording
 * in the fixture's temporary directory and then run info, list, export or sample on it, in English
 * and in Chinese. The expected results fix three exit statuses: 0 on success, 1 when a file cannot
 * be opened or saved, and 2 for a wrong command line. File errors must name the path as given,
 * with the reason, in the chosen language.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "export/workbook/compound_file.h"
#include "mvlog_commands.h"
#include "mvlog_run.h"
#include "platform/log.h"
#include "platform/system_language.h"
#include "platform/version.h"
#include "recording/units.h"
#include "test_support.h"
#include "texts/texts.h"
#include "workbook_shapes.h"

namespace {

// Each test gets its own temporary directory, and QTemporaryDir deletes it with the fixture, so
// files written by one test never reach another.
class MvlogTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    // Saves a kind-1 recording filled by FillKind1 and returns its path. The name holds a space,
    // so the path only works if it reaches mvlog as a single argument.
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
    // The options can come after the command, and the Chinese run below puts --lang before it and
    // --unit after the path, so options are accepted anywhere among the arguments.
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
    // The Chinese lines come in the same order as the English ones, so index 5 is the maximum and
    // index 10 is the description.
    const QStringList lines = zh.out.split(QLatin1Char('\n'));
    EXPECT_EQ(lines[0], QStringLiteral(u" ID序列号:\tU2500012345"));
    // 5.25°C in Fahrenheit is 5.25 × 9/5 + 32 = 9.45 + 32 = 41.45.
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
        // The output is removed before each case, so the check reads what this run wrote and not
        // the file left by the previous case.
        const QString out = dir.filePath(QStringLiteral("out.csv"));
        QFile::remove(out);
        const MvlogRun run = Mvlog(QStringList{QStringLiteral("export"), path, out} + c.options);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        const QStringList lines =
            QString::fromUtf8(ReadFile(out)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0], c.header);
        // Only the last field is checked: the first reading is 4.10°C, or 4.10 × 1.8 + 32 =
        // 39.38°F.
        EXPECT_TRUE(lines[1].endsWith(QLatin1Char(',') + c.first)) << lines[1].toStdString();
    }
}

TEST_F(MvlogTest, ListRows) {
    const QString path = kind1Path();
    const MvlogRun run =
        Mvlog({QStringLiteral("list"), QStringLiteral("--lang"), QStringLiteral("zh"), path});
    EXPECT_EQ(run.status, 0);
    // An asterisk follows each reading outside the limits shown by info: 5.25 is above the 5.00
    // upper limit and -3.50 is below the 0.00 lower limit, while 4.10 lies between them.
    EXPECT_EQ(run.out, QStringLiteral(u"1\t2020-3-5 08:30\t4.10°C\n"
                                      u"2\t2020-3-5 09:00\t5.25°C*\n"
                                      u"3\t2020-3-5 09:30\t-3.50°C*\n"));
    const MvlogRun f =
        Mvlog({QStringLiteral("list"), QStringLiteral("--lang"), QStringLiteral("en"), path});
    // English with no --unit lists in Fahrenheit, whereas Chinese above lists in Celsius.
    EXPECT_TRUE(f.out.startsWith(QStringLiteral(u"1\t2020-3-5 08:30\t39.38°F\n")));
}

// A file that cannot be read or written is named as the user gave it, with the reason; the
// program's own text comes first. A file that is not a recording is left as it was.
TEST_F(MvlogTest, FileFailuresSayThePathAndWhy) {
    // 200 bytes of 'x' fail the header check; the end of the test confirms that neither run
    // changed them.
    const QString bad = WriteFile(dir, QStringLiteral("bad.mvrd"), QByteArray(200, 'x'));
    const QString folder = dir.filePath(QStringLiteral("folder.csv"));
    // A directory whose name ends in .csv, so export meets a folder where it expects to write a
    // file.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString good = kind1Path();
    const QString missingFolder = dir.filePath(QStringLiteral("no/such/dir/s.mvrd"));
    struct Case {
        QStringList args;
        QString path;
        const char16_t* english;  // the whole line after the path's ": "
        const char16_t* chinese;
    };
    // The path expected in each message is exactly the one passed on the command line. /dev/null
    // opens but holds no header, so it fails like the bad file.
    std::vector<Case> cases = {
        {{"info", dir.filePath("none.mvrd")},
         dir.filePath("none.mvrd"),
         u"No such file or directory",
         u"文件或文件夹不存在"},
        {{"list", bad}, bad, u"not a recording (bad header)", u"不是记录文件（文件头无效）"},
        {{"stats", dir.path()}, dir.path(), u"is a folder", u"是文件夹"},
        {{"info", "/dev/null"},
         "/dev/null",
         u"not a recording (bad header)",
         u"不是记录文件（文件头无效）"},
        {{"sample", "-o", missingFolder},
         missingFolder,
         u"No such file or directory",
         u"文件或文件夹不存在"},
        {{"sample", "-o", dir.path()}, dir.path(), u"is a folder", u"是文件夹"},
        {{"export", good, folder}, folder, u"is a folder", u"是文件夹"},
    };
    // The system lets the superuser in everywhere.
    if (geteuid() != 0) {
        const QString locked = WriteFile(dir, QStringLiteral("locked.mvrd"), ReadFile(good));
        // Clearing every permission makes the copy unreadable to its owner, so info must report
        // Permission denied.
        QFile::setPermissions(locked, QFileDevice::Permissions());
        const QString readOnly = dir.filePath(QStringLiteral("read-only"));
        QDir().mkpath(readOnly);
        // The owner can enter and list this folder but cannot create files in it, so exporting to
        // x.csv inside it fails.
        QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const QString csv = readOnly + QStringLiteral("/x.csv");
        cases.push_back({{"info", locked}, locked, u"Permission denied", u"权限不足"});
        cases.push_back({{"export", good, csv}, csv, u"Permission denied", u"权限不足"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        // sample and export write their file, so their message is the save failure; the other
        // commands report an open failure.
        const bool saving =
            c.args[0] == QLatin1String("sample") || c.args[0] == QLatin1String("export");
        const MvlogRun en =
            Mvlog(QStringList{QStringLiteral("--lang"), QStringLiteral("en")} + c.args);
        EXPECT_EQ(en.status, 1);
        EXPECT_TRUE(en.out.isEmpty());
        // Form of each line: the program's own text, then the path, ": " and the reason, with
        // nothing on standard output.
        EXPECT_EQ(en.err, (saving ? QStringLiteral(" Failure to save this file : ")
                                  : QStringLiteral(" Failure to open this file : ")) +
                              c.path + QStringLiteral(": ") + QString::fromUtf16(c.english) +
                              QLatin1Char('\n'));
        const MvlogRun zh =
            Mvlog(QStringList{QStringLiteral("--lang"), QStringLiteral("zh")} + c.args);
        EXPECT_EQ(
            zh.err,
            (saving ? QStringLiteral(u" 保存文件失败: ") : QStringLiteral(u" 打开文件失败: ")) +
                c.path + QStringLiteral(": ") + QString::fromUtf16(c.chinese) + QLatin1Char('\n'));
    }
    // After both languages have run on the bad file, its bytes are still as written.
    EXPECT_EQ(ReadFile(bad), QByteArray(200, 'x'));
}

// A workbook whose sheets declare far more rows than its bytes hold (one cell far down in each
// of 4000 sheets) is refused with the reason, not read into a gigabyte, and left as it was.
TEST_F(MvlogTest, ExportRefusesAWorkbookOutOfProportion) {
    // 4000 sheets that each hold one cell far down, so the rows they declare are out of proportion
    // to the file's size.
    const QByteArray far = workbook::WriteCompoundFile(workbook::shapes::FarCellSheets(4000));
    const QString book = WriteFile(dir, QStringLiteral("far.xls"), far);
    const MvlogRun run = Mvlog({QStringLiteral("--lang"), QStringLiteral("en"),
                                QStringLiteral("export"), kind1Path(), book});
    EXPECT_EQ(run.status, 1);
    // The workbook's own refusal comes first, as a line beginning "mvlog: " with the path quoted.
    // The usual save failure follows, naming the path with no reason after it.
    EXPECT_EQ(run.err.toStdString(),
              ("mvlog: '" + book +
               "' is not a readable Excel workbook: its sheets span more rows than a workbook of "
               "its size fills.\n Failure to save this file : " +
               book + "\n")
                  .toStdString());
    // The refused workbook is left byte for byte as it was.
    EXPECT_EQ(ReadFile(book), far);
}

TEST_F(MvlogTest, CommandLineErrorsSayWhatIsWrongAndWhereToLook) {
    // No command, a missing file, an extra argument, an unknown command, an unknown unit, --lang
    // with no value, an unsupported language and an unknown option.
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
        EXPECT_TRUE(OneLineAndTryHelp(run.err)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    // frob with no file still reports the unknown command, so the command is checked before its
    // arguments are counted. The reply is one line followed by the pointer to --help.
    EXPECT_EQ(Mvlog({QStringLiteral("frob")}).err,
              QStringLiteral("mvlog: unknown command frob\nTry 'mvlog --help'.\n"));
    const MvlogRun help = Mvlog({QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: mvlog COMMAND")));
    const MvlogRun version = Mvlog({QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0);
    // MOLVANE_VERSION is joined to the literal at compile time, so the output must match the built
    // version exactly.
    EXPECT_EQ(version.out, QStringLiteral("mvlog " MOLVANE_VERSION "\n"));
}

TEST_F(MvlogTest, SampleWritesAReadableRecording) {
    const QString path = dir.filePath(QStringLiteral("s.mvrd"));
    const MvlogRun run =
        Mvlog({QStringLiteral("sample"), QStringLiteral("--kind"), QStringLiteral("2"),
               QStringLiteral("--count"), QStringLiteral("10"), QStringLiteral("-o"), path});
    EXPECT_EQ(run.status, 0);
    // list prints one line per reading, so ten newlines mean the sample holds the ten readings
    // asked for with --count.
    const MvlogRun list = Mvlog({QStringLiteral("list"), path});
    EXPECT_EQ(list.out.count(QLatin1Char('\n')), 10);
}

TEST_F(MvlogTest, VerboseTurnsOnTheTraceOfEveryLayer) {
    // Messages go through a handler of the test's own, so nothing depends on where Qt would
    // print them.
    static QStringList s_traced;
    s_traced.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString&) {
            // Only the category of each message is kept, which is enough to tell which layers
            // traced.
            s_traced.append(QString::fromLatin1(context.category));
        });
    const QString rejected = dir.filePath(QStringLiteral("bad.mvrd"));
    WriteFile(dir, QStringLiteral("bad.mvrd"), QByteArray(100, 'x'));

    // Without --verbose the failing read sends no message at all to the handler.
    const MvlogRun quiet = Mvlog({QStringLiteral("info"), rejected});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_TRUE(s_traced.isEmpty()) << s_traced.join(QLatin1Char(' ')).toStdString();
    const MvlogRun verbose = Mvlog({QStringLiteral("info"), QStringLiteral("--verbose"), rejected});
    EXPECT_EQ(verbose.status, 1);
    EXPECT_TRUE(s_traced.contains(QStringLiteral("molvane.file")));
    // --verbose turns on debug output for the USB, serial, link and session categories as well,
    // not only for the file category seen traced.
    for (const QLoggingCategory* category : {&lcUsb(), &lcSerial(), &lcLink(), &lcSession()})
        EXPECT_TRUE(category->isDebugEnabled()) << category->categoryName();

    // Puts back the previous handler and clears the filter rules, so debug output switched on by
    // the verbose run does not carry into later tests.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
}

}  // namespace
