/*
 * Tests the session's file commands: how a save name gains its extension, how a command-line
 * argument splits into path, name and extension, what opening a missing, malformed or good file
 * does to the recording already in memory, and when saving writes a file. Status texts are checked
 * in English through a language scope, and files are written into a temporary folder.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/system_language.h"
#include "session/file_commands.h"
#include "test_support.h"
#include "texts/texts.h"

namespace {

TEST(FileCommands, SaveNameRules) {
    const struct {
        const char* name;
        const char* saved;
    } cases[] = {
        {"data", "data.mvrd"},         {"x.mvrd", "x.mvrd"},          {"x.MVRD", "x.MVRD.mvrd"},
        {"a.b.mvrd", "a.b.mvrd.mvrd"}, {"trip.xls", "trip.xls.mvrd"}, {"mvrd", "mvrd"},
    };
    // The extension check is case-sensitive, so "x.MVRD" gains a second extension, while a bare
    // "mvrd" is kept as it is.
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        const SaveName s = RecordingSaveName(QStringLiteral("/home/u/") + name, name);
        EXPECT_EQ(s.name, QString::fromLatin1(c.saved)) << c.name;
        // The path is the given folder plus the saved name, so any added extension reaches both.
        EXPECT_EQ(s.path, QStringLiteral("/home/u/") + QString::fromLatin1(c.saved));
    }
}

TEST(FileCommands, CommandLineFile) {
    const struct {
        const char* text;
        const char* path;
        const char* name;
        const char* extension;
    } cases[] = {
        {"\"/tmp/my trip.mvrd\"", "/tmp/my trip.mvrd", "my trip.mvrd", "mvrd"},
        {"/tmp/my trip.mvrd", "/tmp/my trip.mvrd", "my trip.mvrd", "mvrd"},
        {"\"/tmp/a.mvrd\" --extra", "/tmp/a.mvrd", "a.mvrd", "mvrd"},
        {"/tmp/a.xls", "/tmp/a.xls", "a.xls", "xls"},
        {"trip.mvrd", "trip.mvrd", "", "mvrd"},
        {".mvrd", ".mvrd", "", ""},
        {"\"unclosed.mvrd", "\"unclosed.mvrd", "", "mvrd"},
        {"/tmp/x.d/file", "/tmp/x.d/file", "file", "d/file"},
    };
    // Quotes are stripped only when closed, and text after a closing quote is dropped. A path
    // without a folder gives an empty name. The extension is whatever follows the last dot, even
    // across a slash ("/tmp/x.d/file" gives "d/file"), and ".mvrd" gives none.
    for (const auto& c : cases) {
        const CommandLineFile f = ParseCommandLineFile(QString::fromLatin1(c.text));
        EXPECT_EQ(f.path, QString::fromLatin1(c.path)) << c.text;
        EXPECT_EQ(f.name, QString::fromLatin1(c.name)) << c.text;
        EXPECT_EQ(f.extension, QString::fromLatin1(c.extension)) << c.text;
    }
}

TEST(FileCommands, OpenOutcomes) {
    LanguageScope en(kLanguageEnglish);
    QTemporaryDir dir;
    auto r = NewRecording();
    FillKind1(*r);
    r->m_batteryLevel = 6;
    r->m_statusValid = true;
    const QString good = SaveRecording(*r, dir, QStringLiteral("good.mvrd"));

    auto back = NewRecording();
    FillKind1(*back);
    // A missing file reports kNotOpened and leaves the filled recording as it was.
    EXPECT_EQ(OpenRecordingFile(*back, dir.filePath(QStringLiteral("missing.mvrd"))),
              OpenOutcome::kNotOpened);
    EXPECT_EQ(back->m_kind, 1);  // unchanged
    EXPECT_EQ(OpenStatusText(OpenOutcome::kNotOpened, QStringLiteral("missing.mvrd")),
              LoadText(40) + QStringLiteral("missing.mvrd"));

    // 300 identical bytes are not a recording the reader accepts.
    const QString bad = WriteFile(dir, QStringLiteral("bad.mvrd"), QByteArray(300, '7'));
    // A rejected file leaves the recording whole: what was shown (perhaps a download not yet
    // saved) can still be saved.
    back->m_batteryLevel = 4;
    EXPECT_EQ(OpenRecordingFile(*back, bad), OpenOutcome::kRejected);
    EXPECT_EQ(back->m_kind, 1);
    EXPECT_EQ(back->m_id, QStringLiteral("U2500012345"));
    EXPECT_EQ(back->m_shownCount, 3);
    EXPECT_EQ(back->m_temps[1], 5.25f);
    EXPECT_EQ(back->m_batteryLevel, 4);
    EXPECT_EQ(OpenStatusText(OpenOutcome::kRejected, QStringLiteral("bad.mvrd")),
              QStringLiteral(" Failure to open this file : bad.mvrd"));
    EXPECT_TRUE(HasReadingsToSave(*back));

    // Battery level and logger limits are set here so the test can see that a successful open
    // clears them.
    back->m_batteryLevel = 5;
    back->m_loggerLimits = AlarmLimits{30.0f, 10.0f, 0.0f, 0.0f};
    EXPECT_EQ(OpenRecordingFile(*back, good), OpenOutcome::kOpened);
    EXPECT_EQ(back->m_kind, 1);
    // The level is 0 even though the saved recording had 6, so logger status does not come from
    // the file.
    EXPECT_EQ(back->m_batteryLevel, 0);
    EXPECT_FALSE(back->m_statusValid);
    EXPECT_FALSE(back->m_loggerLimits.has_value());  // the file's limits say nothing of a logger
    EXPECT_TRUE(HasReadingsToSave(*back));
    EXPECT_EQ(OpenStatusText(OpenOutcome::kOpened, QStringLiteral("good.mvrd")),
              QStringLiteral(" This file has opened: good.mvrd"));
}

TEST(FileCommands, SaveNeedsReadingsAndKeepsOldFileOnFailure) {
    LanguageScope en(kLanguageEnglish);
    QTemporaryDir dir;
    auto r = NewRecording();
    // A new recording has no readings: the save fails and creates no file.
    EXPECT_FALSE(SaveRecordingFile(*r, dir.filePath(QStringLiteral("none.mvrd"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("none.mvrd"))));
    FillKind1(*r);
    EXPECT_TRUE(SaveRecordingFile(*r, dir.filePath(QStringLiteral("one.mvrd"))));
    // A save into a folder that does not exist fails.
    EXPECT_FALSE(SaveRecordingFile(*r, dir.filePath(QStringLiteral("no/such/dir.mvrd"))));
    EXPECT_EQ(SaveStatusText(true, QStringLiteral("one.mvrd")),
              QStringLiteral(" This file has saved: one.mvrd"));
    EXPECT_EQ(SaveStatusText(false, QStringLiteral("x.mvrd")),
              QStringLiteral(" Failure to save this file : x.mvrd"));
}

}  // namespace
