// "Download automatically" in the window: a logger that arrives with readings is downloaded as
// if Download were pressed, once while it stays attached.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <functional>

#include "app/main_window.h"
#include "link/messages.h"
#include "platform/ch341pt/ch341pt.h"
#include "platform/ch375/ch375.h"
#include "platform/system_language.h"
#include "recording/sample_recording.h"
#include "session/kept_downloads.h"
#include "session/logger_wiring.h"
#include "session/user_settings.h"
#include "sim_logger.h"
#include "sim_server.h"
#include "test_support.h"
#include "widget_app.h"

namespace {

bool RunUntil(const std::function<bool()>& done, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Gives the hot-plug watchers and the window's queue time to act on what just happened.
void Settle() {
    RunUntil([] { return false; }, 1500);
}

QStringList Kept() {
    return QDir(KeptDownloadsFolder()).entryList(QDir::Files, QDir::Name);
}

TEST(AutoDownload, EachArrivalOnceAndOnlyWhenChosen) {
    App();
    LanguageScope en(kLanguageEnglish);
    QTemporaryDir sim;
    auto usb = MakeSimCh375Driver(sim.path().toLocal8Bit().constData());
    auto bridge = MakeSimCh341PtDriver(sim.path());
    SampleSpec spec;
    spec.kind = kKindTempHumi;
    spec.count = 40;
    spec.start = {2026, 3, 1, 8, 0, 0};
    auto logger = std::shared_ptr<SimLogger>(SimLogger::Generate(spec));
    auto empty = spec;
    empty.count = 0;

    auto r = NewRecording();
    auto w = std::make_unique<CMolvaneVelquistDlg>(*r, QString(), QSize(1920, 1080));
    CLoggerWiring session(*r, *w, *usb, *bridge);
    w->AttachSession(&session);
    session.Controller().StartupScan();
    QDir(KeptDownloadsFolder()).removeRecursively();
    auto expected = NewRecording();
    GenerateSampleRecording(*expected, spec);
    const QString base = RecordingBaseName(*expected);

    // Off (the default): an arriving logger waits for Download.
    SetAutoDownloadSetting(false);
    auto server = std::make_unique<SimUsbServer>(logger);
    ASSERT_TRUE(server->Start(sim.path(), 0));
    ASSERT_TRUE(RunUntil([&] { return r->m_kind == kKindTempHumi; }));
    Settle();
    EXPECT_EQ(r->m_shownCount, 0);
    EXPECT_TRUE(Kept().isEmpty());
    server.reset();
    Settle();

    // On: downloaded and kept at once, and not again while it stays.
    SetAutoDownloadSetting(true);
    for (const QString& name : {base + QStringLiteral(".mvrd"), base + QStringLiteral("_2.mvrd")}) {
        server = std::make_unique<SimUsbServer>(logger);
        ASSERT_TRUE(server->Start(sim.path(), 0));
        ASSERT_TRUE(RunUntil([&] { return Kept().contains(name); })) << name.toStdString();
        EXPECT_EQ(r->m_shownCount, 40);
        EXPECT_TRUE(w->StatusText().startsWith(QStringLiteral(" Data download is complete.")));
        // Its summary read anew, as after a clock setting: still the same attachment.
        session.Scheduler().Post(WM_LOGGER_USB_CHANGED, 0, -1);
        Settle();
        EXPECT_EQ(Kept().size(), name.endsWith(QStringLiteral("_2.mvrd")) ? 2 : 1);
        server.reset();
        Settle();
    }
    EXPECT_EQ(Kept().size(), 2);

    // A logger without readings is left alone.
    server = std::make_unique<SimUsbServer>(std::shared_ptr<SimLogger>(SimLogger::Generate(empty)));
    ASSERT_TRUE(server->Start(sim.path(), 0));
    ASSERT_TRUE(RunUntil([&] { return r->m_kind == kKindTempHumi && r->m_count == 0; }));
    Settle();
    EXPECT_FALSE(w->StatusText().startsWith(QStringLiteral(" Data download is complete.")));
    EXPECT_EQ(Kept().size(), 2);
    SetAutoDownloadSetting(false);
    w->AttachSession(nullptr);
}

}  // namespace
