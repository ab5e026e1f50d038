// The window's "Sign what I save": the station key made on first use, what Save, a report, a
// PDF printed and a kept download write signed so that minisign accepts it, and a file asked to
// be signed never written unsigned; and the entries the window's actions leave in the audit
// trail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "app/main_window.h"
#include "archive/archive_store.h"
#include "archive/audit_trail.h"
#include "platform/off_thread.h"
#include "platform/system_language.h"
#include "print_dialog/print_dlg.h"
#include "recording/readings_hash.h"
#include "session/file_commands.h"
#include "session/kept_downloads.h"
#include "session/session_events.h"
#include "session/user_settings.h"
#include "signing/file_signature.h"
#include "signing/station_key.h"
#include "test_support.h"
#include "texts/own_texts.h"
#include "texts/texts.h"
#include "views/analysis_page.h"
#include "widget_app.h"

namespace {

// Settings, key and data folders of its own: each test starts without a station key or trail.
class WindowSigningTest : public ::testing::Test {
  protected:
    // Keeps the caller's XDG_CONFIG_HOME and XDG_DATA_HOME first, so the destructor can put them
    // back after both are pointed at this test's temporary folders.
    WindowSigningTest()
        : m_config(qEnvironmentVariable("XDG_CONFIG_HOME")),
          m_data(qEnvironmentVariable("XDG_DATA_HOME")) {
        App();
        // QStandardPaths takes its config and data locations from these variables on Linux, so
        // both are set before the window is made and anything it looks up there lands in the
        // temporary folders.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        w = std::make_unique<CMolvaneVelquistDlg>(*r, QString(), QSize(1920, 1080));
        // RefreshPages makes the window show what FillKind1 put into the recording.
        FillKind1(*r);  // the window starts empty
        w->RefreshPages();
    }
    // Order matters: the window goes first and JoinAll waits for work it started elsewhere, so
    // nothing is still writing into the temporary folders when the variables are restored or the
    // folders deleted.
    ~WindowSigningTest() override {
        w.reset();
        OffThreads::Instance().JoinAll();  // nothing reads the variables any more
        // Turned off again so the next test starts as OffByDefaultNothingSignedNoKeyMade expects.
        SetSignSavedSetting(false);
        qputenv("XDG_CONFIG_HOME", m_config.toLocal8Bit());
        qputenv("XDG_DATA_HOME", m_data.toLocal8Bit());
    }

    // The window's file work finishes later, through the event loop; this pumps it in 20 ms slices
    // until FilesPending reaches zero or 30 s pass, and is true only when nothing is left pending.
    bool Settle() {
        QDeadlineTimer deadline(30000);
        while (w->FilesPending() > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return w->FilesPending() == 0;
    }
    // The save chooser is replaced, so OnSave gets dir/name and the filter with no dialog. An
    // ASSERT ends only this helper, not the calling test, so the caller goes on after a failed
    // Settle.
    void Save(const QString& name, int filter = kSaveRecording) {
        w->m_chooseSaveFile = [this, name, filter](const QString&) {
            return CMolvaneVelquistDlg::SaveChoice{dir.filePath(name), filter};
        };
        w->OnSave();
        ASSERT_TRUE(Settle());
    }
    // Minisign's own check of FILE.minisig against the station's public key.
    static bool MinisignAccepts(const QString& file) {
        // -V verifies, -m names the signed file and -p the public key; minisign exits with 0 only
        // on a good signature. Closing stdin keeps it from waiting for input.
        QProcess p;
        p.start(QStandardPaths::findExecutable(QStringLiteral("minisign")),
                {QStringLiteral("-Vm"), file, QStringLiteral("-p"), StationPublicKeyPath()});
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // Only the permission bits, or -1 when stat fails; a key file made 0600 gives 384, which the
    // octal literal 0600 matches.
    static int Mode(const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }
    // Empty when the public key cannot be loaded, which the test treats as failure.
    static QString KeyIdOf(const QString& publicKeyPath) {
        StationPublicKey key;
        return LoadPublicKey(publicKeyPath, key).ok() ? KeyIdText(key.id) : QString();
    }

    // Reads every entry with an empty query; if the archive will not open, the failure is recorded
    // and an empty list comes back. The audit test compares entries by position, in the order the
    // actions ran.
    static std::vector<AuditEntry> Trail() {
        std::unique_ptr<ArchiveStore> store;
        std::vector<AuditEntry> entries;
        EXPECT_TRUE(OpenArchive(LocalTrailLocation(), store));
        if (store) {
            EXPECT_TRUE(store->AuditEntries(AuditQuery{}, entries));
        }
        return entries;
    }
    // Lower-case hex of the file's SHA-256, the form compared with each trail entry's fileSha256.
    static QString Sha256Of(const QString& path) {
        return QString::fromLatin1(
            QCryptographicHash::hash(ReadFile(path), QCryptographicHash::Sha256).toHex());
    }
    // Prints to a PDF with no user step: the hook readies the dialog, makes its printer choice a
    // PDF printer aimed at pdf, and queues the printing.
    void PrintToFile(const QString& pdf) {
        w->m_preparePrintDialog = [this, pdf](CMvrdPrintDlg& d) {
            d.Initialise();
            d.m_choosePrinter = [pdf](QPrinter& printer) {
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(pdf);
                return true;
            };
            // Queued with a zero timer, so PrintAll, the wait and accept run from the event loop
            // after the hook returns, not inside it.
            QTimer::singleShot(0, &d, [&d, this] {
                d.PrintAll();
                // Waits for the print's file work before accept closes the dialog; its result goes
                // unchecked, since the Settle after OnPrint asserts it.
                Settle();
                d.accept();
            });
        };
        w->OnPrint();
        ASSERT_TRUE(Settle());
    }

    // config and data stand behind the XDG variables; dir holds every file a test saves, reports
    // or prints.
    QTemporaryDir config, data, dir;
    // Declared ahead of w, so it is made first and destroyed last.
    std::unique_ptr<CRecording> r = NewRecording();
    std::unique_ptr<CMolvaneVelquistDlg> w;

  private:
    QString m_config, m_data;
};

TEST_F(WindowSigningTest, OffByDefaultNothingSignedNoKeyMade) {
    LanguageScope en(kLanguageEnglish);
    EXPECT_FALSE(SignSavedSetting());
    Save(QStringLiteral("plain.mvrd"));
    // With signing off the line is text 37 and the name alone, with no signing words after it.
    EXPECT_EQ(w->StatusText(), LoadText(37) + QStringLiteral("plain.mvrd"));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("plain.mvrd"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("plain.mvrd.minisig"))));
    w->SetStatusText(LoadText(28));
    // DownloadEnded(false) keeps a copy named after the recording with .mvrd; with true the name
    // gains _partial.
    w->DownloadEnded(false);
    ASSERT_TRUE(Settle());
    const QString kept =
        KeptDownloadsFolder() + QLatin1Char('/') + RecordingBaseName(*r) + QStringLiteral(".mvrd");
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_FALSE(QFileInfo::exists(SignaturePath(kept)));
    EXPECT_FALSE(QFileInfo::exists(StationKeyPath()));
}

TEST_F(WindowSigningTest, WhatTheWindowWritesIsSignedWithAKeyMadeOnFirstUse) {
    LanguageScope en(kLanguageEnglish);
    // Saved before signing is on, as the unsigned copy the signed one is compared with.
    Save(QStringLiteral("plain.mvrd"));
    SetSignSavedSetting(true);

    // The first Save makes the key, 0600, and says so with its id; a name ending in .csv saved
    // as a recording writes two files, both signed.
    Save(QStringLiteral("trip.csv"));
    ASSERT_TRUE(QFileInfo::exists(StationKeyPath()));
    EXPECT_EQ(Mode(StationKeyPath()), 0600);
    const QString keyId = KeyIdOf(StationPublicKeyPath());
    ASSERT_FALSE(keyId.isEmpty());
    // The key's id and the key-made text appear only on the save that made the key; the next
    // save's line ends at the signed text.
    EXPECT_EQ(w->StatusText(), LoadText(37) + QStringLiteral("trip.csv") +
                                   LoadOwnText(OwnText::kSigned) +
                                   LoadOwnText(OwnText::kStationKeyMade).arg(keyId));
    for (const char* name : {"trip.csv.mvrd", "trip.csv"})
        EXPECT_TRUE(MinisignAccepts(dir.filePath(QLatin1String(name)))) << name;
    // Written from the recording as it was when Save was pressed: the readings as unsigned.
    auto plain = NewRecording(), signed_ = NewRecording();
    ASSERT_TRUE(LoadRecording(*plain, dir.filePath(QStringLiteral("plain.mvrd"))));
    ASSERT_TRUE(LoadRecording(*signed_, dir.filePath(QStringLiteral("trip.csv.mvrd"))));
    EXPECT_EQ(ReadingsSha256(*signed_), ReadingsSha256(*plain));
    EXPECT_EQ(signed_->m_id, plain->m_id);

    // The key is made once.
    const QByteArray key = ReadFile(StationKeyPath());
    Save(QStringLiteral("again.mvrd"));
    EXPECT_EQ(w->StatusText(),
              LoadText(37) + QStringLiteral("again.mvrd") + LoadOwnText(OwnText::kSigned));
    // Same bytes as before the third save: no second key was made.
    EXPECT_EQ(ReadFile(StationKeyPath()), key);

    // The trip report and a PDF printed to a file.
    const QString report = dir.filePath(QStringLiteral("trip.pdf"));
    w->m_chooseReportFile = [&](const QString&) { return report; };
    w->OnReport(false);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(w->StatusText(),
              LoadText(37) + QStringLiteral("trip.pdf") + LoadOwnText(OwnText::kSigned));
    EXPECT_TRUE(MinisignAccepts(report));
    const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
    PrintToFile(printed);
    EXPECT_EQ(w->StatusText(),
              LoadText(37) + QStringLiteral("printed.pdf") + LoadOwnText(OwnText::kSigned));
    EXPECT_TRUE(MinisignAccepts(printed));

    // The copy of a download kept in the data folder.
    w->SetStatusText(LoadText(28));
    w->DownloadEnded(true);
    ASSERT_TRUE(Settle());
    const QString kept = KeptDownloadsFolder() + QLatin1Char('/') + RecordingBaseName(*r) +
                         QStringLiteral("_partial.mvrd");
    EXPECT_TRUE(MinisignAccepts(kept));
    // Checked only for containing the signed text.
    EXPECT_TRUE(w->StatusText().contains(LoadOwnText(OwnText::kSigned)))
        << w->StatusText().toStdString();
}

TEST_F(WindowSigningTest, WithoutAUsableKeyNothingAskedToBeSignedIsWrittenAndCopiesStayUnsigned) {
    SetSignSavedSetting(true);
    // The first case keeps the freshly made key's bytes but opens it to 0644; the second
    // overwrites it with text that is no key and keeps it 0600.
    const struct {
        const char* what;
        QByteArray key;
        int mode;
        OwnText problem;
    } cases[] = {
        {"readable by others", QByteArray(), 0644, OwnText::kKeyTooOpen},
        {"not a key", "untrusted comment: nothing\nAAAA\n", 0600, OwnText::kKeyNotAKey},
    };
    // Both languages, so each refusal text is checked as loaded in English and in Chinese.
    for (const quint16 language : {kLanguageEnglish, kLanguageChinese}) {
        LanguageScope scope(language);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // Removed so each case starts from a key CreateStationKey has just made.
            QFile::remove(StationKeyPath());
            StationKeyPair pair;
            ASSERT_TRUE(CreateStationKey(StationKeyPath(), true, pair).ok());
            if (!c.key.isEmpty()) {
                QFile file(StationKeyPath());
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(c.key);
            }
            // Set after the write, so both cases end with the mode the case names.
            ASSERT_EQ(::chmod(QFile::encodeName(StationKeyPath()).constData(), mode_t(c.mode)), 0);
            const QString why = LoadOwnText(c.problem).arg(DisplayPath(StationKeyPath()));
            // Text 38, then %1 and a colon, then the not-written text carrying why; %1 is filled
            // with the file's name, refused.mvrd for the save and refused.pdf for the report.
            const QString refused = LoadText(38) + QStringLiteral("%1: ") +
                                    LoadOwnText(OwnText::kNotWrittenUnsigned).arg(why);

            Save(QStringLiteral("refused.mvrd"));
            EXPECT_EQ(w->StatusText(), refused.arg(QStringLiteral("refused.mvrd")));
            // Refused outright: not even an unsigned file is left.
            EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("refused.mvrd"))));

            const QString report = dir.filePath(QStringLiteral("refused.pdf"));
            w->m_chooseReportFile = [&](const QString&) { return report; };
            w->OnReport(false);
            ASSERT_TRUE(Settle());
            EXPECT_EQ(w->StatusText(), refused.arg(QStringLiteral("refused.pdf")));
            EXPECT_FALSE(QFileInfo::exists(report));

            // A kept download is kept all the same, unsigned, and the line says why.
            QDir(KeptDownloadsFolder()).removeRecursively();
            w->SetStatusText(LoadText(28));
            w->DownloadEnded(false);
            ASSERT_TRUE(Settle());
            const QString kept = KeptDownloadsFolder() + QLatin1Char('/') + RecordingBaseName(*r) +
                                 QStringLiteral(".mvrd");
            EXPECT_TRUE(QFileInfo::exists(kept));
            EXPECT_FALSE(QFileInfo::exists(SignaturePath(kept)));
            // The kept-unsigned text carries the same reason as the refusals.
            EXPECT_TRUE(w->StatusText().contains(LoadOwnText(OwnText::kKeptUnsigned).arg(why)))
                << w->StatusText().toStdString();
        }
    }
}

TEST_F(WindowSigningTest, EachActionLeavesItsEntryAndSignaturesCarryTheTrailsHead) {
    LanguageScope en(kLanguageEnglish);
    SetSignSavedSetting(true);
    const QString saved = dir.filePath(QStringLiteral("trip.mvrd"));
    Save(QStringLiteral("trip.mvrd"));
    const QString report = dir.filePath(QStringLiteral("trip.pdf"));
    w->m_chooseReportFile = [&](const QString&) { return report; };
    // The actions run in the order of the expected trail below: save, report, print, kept download
    // with the archive's import, clock.
    w->OnReport(true);
    ASSERT_TRUE(Settle());
    const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
    PrintToFile(printed);
    // The download's entry, then the archive's import of its kept copy.
    w->SetStatusText(LoadText(28));
    w->DownloadEnded(false);
    ASSERT_TRUE(Settle());
    const QString kept =
        KeptDownloadsFolder() + QLatin1Char('/') + RecordingBaseName(*r) + QStringLiteral(".mvrd");
    // Calibration Time that the logger took; one it refused leaves nothing.
    for (const CommandOutcome outcome : {CommandOutcome::kFailed, CommandOutcome::kDone}) {
        SessionEvent clock;
        clock.type = SessionEventType::kCommandEnded;
        clock.command = {LoggerCommandKind::kSetClock, outcome, {}};
        w->OnSessionEvent(clock);
    }
    ASSERT_TRUE(Settle());

    const std::vector<AuditEntry> trail = Trail();
    const struct {
        AuditAction action;
        QString details;  // its start
        QString file;
    } expected[] = {
        {AuditAction::kExport, QStringLiteral("recording trip.mvrd"), saved},
        {AuditAction::kReport, QStringLiteral("trip report trip.pdf, zones "), report},
        {AuditAction::kPrint, QStringLiteral("pdf printed.pdf, pages "), printed},
        {AuditAction::kDownload, QStringLiteral("readings 3"), kept},
        {AuditAction::kImport, QStringLiteral("readings 3, new 3"), kept},
        {AuditAction::kClock, QStringLiteral("set to the computer's clock"), QString()},
    };
    // Six entries exactly: one per action, none from the failed clock command.
    ASSERT_EQ(trail.size(), std::size(expected));
    StationPublicKey key;
    ASSERT_TRUE(LoadPublicKey(StationPublicKeyPath(), key).ok());
    // CheckChain finds no fault in the whole trail when checked with the station's public key.
    EXPECT_EQ(CheckChain(trail, {{key}}).fault, ChainFault::kNone);
    for (std::size_t i = 0; i < trail.size(); ++i) {
        const AuditEntry& entry = trail[i];
        SCOPED_TRACE(AuditActionWord(entry.action).toStdString());
        EXPECT_EQ(entry.action, expected[i].action);
        EXPECT_EQ(entry.identity, QStringLiteral("U2500012345"));
        EXPECT_TRUE(entry.details.startsWith(expected[i].details)) << entry.details.toStdString();
        EXPECT_FALSE(entry.keyId.isEmpty());
        // The clock entry names no file, so it carries no hash.
        if (expected[i].file.isEmpty()) {
            EXPECT_TRUE(entry.fileSha256.isEmpty());
            continue;
        }
        // The hash matches the file on disk, so nothing changed the file after its entry was
        // written.
        EXPECT_EQ(entry.fileSha256, Sha256Of(expected[i].file));
        // A file the window signed names the entry it made as the trail's head.
        if (entry.action == AuditAction::kImport) continue;
        const FileCheckResult check = VerifyFile(expected[i].file, key);
        EXPECT_EQ(check.check, FileCheck::kValid);
        EXPECT_TRUE(check.signature.trustedComment.endsWith(AuditHeadText(entry)))
            << check.signature.trustedComment.toStdString();
    }

    // A trail that cannot be written loses no file and holds nothing up: the line says so.
    ASSERT_TRUE(QFile::remove(LocalTrailPath()));
    ASSERT_TRUE(QDir().mkpath(LocalTrailPath()));
    Save(QStringLiteral("untracked.mvrd"));
    EXPECT_TRUE(MinisignAccepts(dir.filePath(QStringLiteral("untracked.mvrd"))));
    // startsWith, since the reason the trail could not be written follows.
    EXPECT_TRUE(w->StatusText().startsWith(LoadText(37) + QStringLiteral("untracked.mvrd") +
                                           QStringLiteral(" Not recorded in the audit trail: ")))
        << w->StatusText().toStdString();
}

}  // namespace
