// Downloads kept in the data folder: the folder, the names, and writes that never replace.
#include "session/kept_downloads.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/file_no_replace.h"
#include "platform/system_language.h"
#include "session/file_commands.h"
#include "session/user_settings.h"
#include "test_support.h"

namespace {

// Sets an environment variable for one test and puts the old value back.
class EnvScope {
  public:
    EnvScope(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvScope() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Every entry of the folder, hidden ones too: a leftover temporary would show here.
QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

TEST(KeptDownloads, FolderFollowsXdgDataHome) {
    {
        EnvScope data("XDG_DATA_HOME", "/srv/data");
        EXPECT_EQ(KeptDownloadsFolder(), QStringLiteral("/srv/data/molvane-velquist/downloads"));
    }
    const QString fallback =
        QDir::homePath() + QStringLiteral("/.local/share/molvane-velquist/downloads");
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/data"}) {
        EnvScope data("XDG_DATA_HOME", value);
        EXPECT_EQ(KeptDownloadsFolder(), fallback) << (value ? value : "unset");
    }
}

TEST(KeptDownloads, BaseNameIsASafeFileName) {
    LanguageScope en(kLanguageEnglish);
    auto r = NewRecording();
    FillKind1(*r);  // starts 2020-03-05 08:30
    const struct {
        QString id;
        QString base;
    } cases[] = {
        {QStringLiteral("U2500012345"), QStringLiteral("U2500012345_20200305-0830")},
        {QStringLiteral("U25/../../x"), QStringLiteral("U25_.._.._x_20200305-0830")},
        {QStringLiteral(".."), QStringLiteral("_._20200305-0830")},
        {QStringLiteral(".hidden"), QStringLiteral("_hidden_20200305-0830")},
        {QStringLiteral("-rf"), QStringLiteral("_rf_20200305-0830")},
        {QStringLiteral("A\tB\nC\x7f"), QStringLiteral("A_B_C__20200305-0830")},
        {QString(QStringLiteral("U25")) + QChar(0) + QChar(0), QStringLiteral("U25_20200305-0830")},
        {QString(), QStringLiteral("logger_20200305-0830")},
        {QStringLiteral("   "), QStringLiteral("logger_20200305-0830")},
    };
    for (const auto& c : cases) {
        r->m_id = c.id;
        EXPECT_EQ(RecordingBaseName(*r), c.base) << c.id.toStdString();
    }
}

TEST(KeptDownloads, NamesCountUpAndNeverReplace) {
    LanguageScope en(kLanguageEnglish);
    QTemporaryDir root;
    const QString dir = root.filePath(QStringLiteral("a/b/downloads"));  // made as needed
    auto r = NewRecording();
    FillKind1(*r);
    const QString base = dir + QStringLiteral("/U2500012345_20200305-0830");
    const struct {
        bool partial;
        QString path;
    } saves[] = {
        {false, base + QStringLiteral(".mvrd")},
        {false, base + QStringLiteral("_2.mvrd")},  // the same recording again
        {true, base + QStringLiteral("_partial.mvrd")},
        {false, base + QStringLiteral("_3.mvrd")},
        {true, base + QStringLiteral("_partial_2.mvrd")},
    };
    for (const auto& s : saves) {
        const KeptFile kept = SaveRecordingUnique(*r, dir, s.partial);
        ASSERT_TRUE(kept.saved) << kept.status.Describe().toStdString();
        EXPECT_EQ(kept.path, s.path);
        auto back = NewRecording();
        ASSERT_TRUE(LoadRecording(*back, kept.path));
        EXPECT_EQ(back->m_shownCount, 3);
        EXPECT_EQ(back->m_temps[1], r->m_temps[1]);
    }
    EXPECT_EQ(Entries(dir).size(), std::size(saves));

    // A file someone else put there under the next name stays as it was.
    const QString foreign = base + QStringLiteral("_4.mvrd");
    WriteFile(root, QStringLiteral("a/b/downloads/U2500012345_20200305-0830_4.mvrd"), "theirs");
    const KeptFile kept = SaveRecordingUnique(*r, dir, false);
    EXPECT_EQ(kept.path, base + QStringLiteral("_5.mvrd"));
    EXPECT_EQ(ReadFile(foreign), QByteArray("theirs"));
}

// File systems without hard links (vfat, exFAT, many CIFS mounts: link() fails with EPERM),
// and those that cannot rename without replacing either: the names still count up, never
// replace, and no temporary stays.
int NoLink(const char*, const char*) {
    errno = EPERM;
    return -1;
}
int NoRenameNoReplace(const char*, const char*) {
    errno = EINVAL;
    return -1;
}
int RealRenameNoReplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

TEST(KeptDownloads, FileSystemsWithoutHardLinksKeepFilesToo) {
    const struct {
        const char* what;
        NoReplaceCalls calls;
    } cases[] = {
        {"no hard links: renamed without replacing", {NoLink, RealRenameNoReplace}},
        {"no hard links, no such rename: copied exclusively", {NoLink, NoRenameNoReplace}},
    };
    LanguageScope en(kLanguageEnglish);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetNoReplaceCalls(&c.calls);
        QTemporaryDir root;
        const QString dir = root.filePath(QStringLiteral("stick"));
        auto r = NewRecording();
        FillKind1(*r);
        const QString base = dir + QStringLiteral("/U2500012345_20200305-0830");
        ASSERT_TRUE(QDir().mkpath(dir));
        WriteFile(root, QStringLiteral("stick/U2500012345_20200305-0830_2.mvrd"), "theirs");
        for (const QString& expected :
             {base + QStringLiteral(".mvrd"), base + QStringLiteral("_3.mvrd")}) {
            const KeptFile kept = SaveRecordingUnique(*r, dir, false);
            ASSERT_TRUE(kept.saved) << kept.status.Describe().toStdString();
            EXPECT_EQ(kept.path, expected);
            auto back = NewRecording();
            ASSERT_TRUE(LoadRecording(*back, kept.path));
            EXPECT_EQ(back->m_temps[1], r->m_temps[1]);
        }
        EXPECT_EQ(ReadFile(base + QStringLiteral("_2.mvrd")), QByteArray("theirs"));
        EXPECT_EQ(Entries(dir).size(), 3);
        SetNoReplaceCalls(nullptr);
    }
}

TEST(KeptDownloads, FailuresLeaveNothingBehind) {
    LanguageScope en(kLanguageEnglish);
    QTemporaryDir root;
    auto r = NewRecording();
    FillKind1(*r);

    // A folder that cannot be made: a file stands where its parent would be.
    WriteFile(root, QStringLiteral("file"), "x");
    KeptFile kept = SaveRecordingUnique(*r, root.filePath(QStringLiteral("file/downloads")), false);
    EXPECT_FALSE(kept.saved);
    EXPECT_TRUE(kept.path.isEmpty());

    // A folder this user may not write into (root may write anywhere).
    const QString locked = root.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    if (geteuid() != 0) {
        ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
        kept = SaveRecordingUnique(*r, locked, false);
        EXPECT_FALSE(kept.saved);
        EXPECT_TRUE(Entries(locked).isEmpty());
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A recording without readings is not written, and leaves no temporary either.
    r->m_shownCount = 0;
    kept = SaveRecordingUnique(*r, locked, false);
    EXPECT_FALSE(kept.saved);
    EXPECT_TRUE(Entries(locked).isEmpty());

    // A recording that does not fit the file: the writer refuses it after the temporary
    // was begun, and the temporary goes.
    FillKind1(*r);
    r->m_id = QStringLiteral("not an identity");
    kept = SaveRecordingUnique(*r, locked, false);
    EXPECT_FALSE(kept.saved);
    EXPECT_TRUE(Entries(locked).isEmpty());
}

TEST(KeptDownloads, KeepingIsOnUnlessTurnedOff) {
    {
        EnvScope keep("MOLVANE_KEEP_DOWNLOADS", nullptr);
        EXPECT_TRUE(KeepDownloadsEnabled());
        SetKeepDownloadsSetting(false);
        EXPECT_FALSE(KeepDownloadsEnabled());
        SetKeepDownloadsSetting(true);
        EXPECT_TRUE(KeepDownloadsEnabled());
    }
    for (const char* off : {"0", "off", "No", "false"}) {
        EnvScope keep("MOLVANE_KEEP_DOWNLOADS", off);
        EXPECT_FALSE(KeepDownloadsEnabled()) << off;
    }
    EnvScope keep("MOLVANE_KEEP_DOWNLOADS", "1");
    EXPECT_TRUE(KeepDownloadsEnabled());
}

TEST(KeptDownloads, FileDialogsStartInTheFolderUsedLast) {
    QTemporaryDir root;
    const QString first = FileDialogFolder();
    RememberFileFolder(root.filePath(QStringLiteral("trip.mvrd")));
    EXPECT_EQ(FileDialogFolder(), root.path());
    // A folder that has gone since is not offered.
    const QString gone = root.filePath(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkpath(gone));
    RememberFileFolder(gone + QStringLiteral("/x.mvrd"));
    ASSERT_TRUE(QDir(gone).removeRecursively());
    EXPECT_EQ(FileDialogFolder(), first);
}

// With no folder used yet, the dialogs start in the user's Documents folder, else at home; never
// in the program's own folder.
TEST(KeptDownloads, FileDialogsFirstStartInDocumentsElseHome) {
    QTemporaryDir home, config;
    EnvScope homeScope("HOME", home.path().toUtf8().constData());
    EnvScope configScope("XDG_CONFIG_HOME", config.path().toUtf8().constData());
    EXPECT_EQ(FileDialogFolder(), home.path());
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Documents")));
    EXPECT_EQ(FileDialogFolder(), home.filePath(QStringLiteral("Documents")));
}

}  // namespace
