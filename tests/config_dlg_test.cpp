// The configuration dialog as widgets: Start Setting opens it over a connected logger with the
// window's scale, its fields reach the logger, it closes itself when the logger goes; keys and
// the scaled layout.
#include "config/config_dlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTimeEdit>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>
#include <functional>

#include "app/main_window.h"
#include "archive/archive_store.h"
#include "archive/audit_trail.h"
#include "fakes.h"
#include "platform/ch341pt/ch341pt.h"
#include "platform/ch375/ch375.h"
#include "platform/system_language.h"
#include "recording/sample_recording.h"
#include "recording/units.h"
#include "session/logger_wiring.h"
#include "sim_logger.h"
#include "sim_server.h"
#include "test_support.h"
#include "texts/texts.h"
#include "views/dialog_layout.h"
#include "widget_app.h"

namespace {

// Pumps Qt events in slices of at most 20 ms until the condition holds or the deadline (30 s by
// default) expires, then checks the condition once more so one that became true during the last
// slice still counts.
bool RunUntil(const std::function<bool()>& done, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Only sets the text directly, with no key events; the widget must be a QLineEdit, since the cast
// is unchecked.
void Type(QWidget* edit, const QString& text) {
    static_cast<QLineEdit*>(edit)->setText(text);
}

TEST(ConfigDialog, StartSettingConfiguresTheLoggerAndTheDialogGoesWithIt) {
    App();
    LanguageScope en(kLanguageEnglish);
    // Celsius, so the limit texts below read as the logger's stored values with two decimals.
    g_tempUnit = g_unitC;
    QTemporaryDir sim;
    auto usb = MakeSimCh375Driver(sim.path().toLocal8Bit().constData());
    auto bridge = MakeSimCh341PtDriver(sim.path());
    SampleSpec spec;
    spec.kind = kKindTempHumi;
    spec.count = 30;
    spec.start = {2026, 3, 1, 8, 0, 0};
    auto logger = std::shared_ptr<SimLogger>(SimLogger::Generate(spec));
    SimUsbServer server(logger);
    ASSERT_TRUE(server.Start(sim.path(), 0));

    auto r = NewRecording();
    CMolvaneVelquistDlg w(*r, QString(), QSize(1920, 1080));
    CLoggerWiring session(*r, w, *usb, *bridge);
    w.AttachSession(&session);
    // Start Setting becomes enabled only once the scan has found the simulated logger, so this
    // wait bounds the connection.
    session.Controller().StartupScan();
    ASSERT_TRUE(RunUntil([&] { return w.Control(IDC_START_SETTING)->isEnabled(); }));

    float scale = 0;
    QStringList asked;
    // The window calls this hook with the dialog before running it; every question is answered yes
    // and recorded, so the order of questions can be checked after the dialog closes.
    w.m_prepareConfigDialog = [&](CConfigDlg& d) {
        d.m_ask = [&](const QString& q) {
            asked << q;
            return true;
        };
        // A zero-delay timer owned by the dialog fires only once the dialog's own event loop runs,
        // so the checks see it shown, and it never fires if the dialog is gone first.
        QTimer::singleShot(0, &d, [&, dialog = &d] {
            scale = dialog->Scale();
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(static_cast<QLineEdit*>(dialog->Control(kCfgIdentity))->text(), r->m_id);
            const QDateTime start = QDateTime::currentDateTime().addSecs(7200);
            static_cast<QDateTimeEdit*>(dialog->Control(kCfgStartTime))->setDateTime(start);
            // One hour thirty is checked below as 90 minutes.
            static_cast<QTimeEdit*>(dialog->Control(kCfgInterval))->setTime(QTime(1, 30));
            // The limits open as the logger holds them (the sample's 10 to 30, 30 to 80).
            QStringList limits;
            for (const int id : {kCfgTempLower, kCfgTempUpper, kCfgHumiLower, kCfgHumiUpper})
                limits << static_cast<QLineEdit*>(dialog->Control(id))->text();
            EXPECT_EQ(limits, QStringList({"10.00", "30.00", "30.00", "80.00"}));
            // Limits are stored in hundredths: -5 becomes -500, 30 becomes 3000, 20 becomes 2000
            // and 80 becomes 8000.
            Type(dialog->Control(kCfgTempLower), QStringLiteral("-5"));
            Type(dialog->Control(kCfgTempUpper), QStringLiteral("30"));
            Type(dialog->Control(kCfgHumiLower), QStringLiteral("20"));
            Type(dialog->Control(kCfgHumiUpper), QStringLiteral("80"));
            Type(dialog->Control(kCfgDescription), QStringLiteral("Shelf 3"));
            // Over USB, Start waits for a status that shows the logger stopped: Stop first.
            EXPECT_FALSE(dialog->Control(kCfgStart)->isEnabled());
            // The click handlers update the run state text before they return, so it can be read
            // right after each click.
            static_cast<QAbstractButton*>(dialog->Control(kCfgStop))->click();
            EXPECT_EQ(static_cast<QLineEdit*>(dialog->Control(kCfgRunState))->text(), LoadText(76));
            static_cast<QAbstractButton*>(dialog->Control(kCfgStart))->click();
            EXPECT_EQ(static_cast<QLineEdit*>(dialog->Control(kCfgRunState))->text(), LoadText(78));
            // The logger is pulled out: the dialog closes itself.
            server.Stop();
        });
    };
    // Runs the dialog until it closes.
    static_cast<QAbstractButton*>(w.Control(IDC_START_SETTING))->click();
    EXPECT_FLOAT_EQ(scale, w.Scale());
    EXPECT_EQ(asked, (QStringList{LoadText(81), LoadText(80)}));
    const SimSummary s = logger->Summary();
    EXPECT_EQ(s.intervalMinutes, 90);
    EXPECT_EQ(s.tempLower, -500);
    EXPECT_EQ(s.tempUpper, 3000);
    EXPECT_EQ(s.humiLower, 2000);
    EXPECT_EQ(s.humiUpper, 8000);
    // The start time was set two hours ahead, so the logger waits in a delayed start.
    EXPECT_EQ(logger->RunState(), kSimStartDelayed);
    // Only the first seven bytes are compared, so whatever the logger keeps after the typed text
    // does not matter.
    EXPECT_EQ(logger->Description().left(7), QByteArray("Shelf 3"));
    // The stop and the configuration the logger took are in the audit trail, in that order.
    ASSERT_TRUE(RunUntil([&] { return w.FilesPending() == 0; }));
    std::unique_ptr<ArchiveStore> store;
    ASSERT_TRUE(OpenArchive(LocalTrailLocation(), store));
    AuditQuery query;
    query.identity = r->m_id;
    std::vector<AuditEntry> entries;
    ASSERT_TRUE(store->AuditEntries(query, entries));
    ASSERT_GE(entries.size(), 2u);
    // The last two entries for this identity are the stop and then the configuration.
    EXPECT_EQ(entries[entries.size() - 2].action, AuditAction::kStop);
    const AuditEntry& configured = entries.back();
    EXPECT_EQ(configured.action, AuditAction::kConfigure);
    EXPECT_TRUE(configured.details.contains(QStringLiteral("interval 90 min")))
        << configured.details.toStdString();
    EXPECT_TRUE(configured.details.endsWith(QStringLiteral("description Shelf 3")))
        << configured.details.toStdString();
    // The session is destroyed before the window, so the window must stop referring to it first.
    w.AttachSession(nullptr);
}

// Escape never closes the dialog; Enter acts only on EXIT, Start and Stop.
// The description edit shows a logger's longer description whole (the 24-character limit is for
// typing), and takes no more than that from the keyboard.
TEST(ConfigDialog, LongDescriptionIsShownWhole) {
    App();
    auto r = NewRecording();
    r->m_kind = kKindTempHumi;
    r->m_id = QStringLiteral("UTH00012345");
    StubCh375 chip(false);
    NullLinkEvents events;
    CLoggerLink link(*r, chip, events);
    CConfigDlg d(*r, link);
    const QString longText = QStringLiteral("Vaccine fridge 3, pharmacy back room");
    // SetText bypasses the typing limit, so a description longer than the limit is shown whole.
    d.SetText(kCfgDescription, longText);
    EXPECT_EQ(d.Text(kCfgDescription), longText);
    auto* edit = static_cast<QLineEdit*>(d.Control(kCfgDescription));
    edit->end(false);
    edit->insert(QStringLiteral("!"));
    EXPECT_EQ(d.Text(kCfgDescription), longText);  // cannot grow
    d.SetText(kCfgDescription, QStringLiteral("short"));
    edit->end(false);
    // Five characters plus thirty typed ones are cut to the limit, so the keyboard can only fill
    // up to kConfigDescriptionChars.
    edit->insert(QString(30, QLatin1Char('y')));
    EXPECT_EQ(d.Text(kCfgDescription).size(), kConfigDescriptionChars);
}

TEST(ConfigDialog, KeysAndScaledLayout) {
    App();
    auto r = NewRecording();
    r->m_kind = kKindTempLimits;
    r->m_id = QStringLiteral("UT990012345");
    StubCh375 chip(false);
    NullLinkEvents events;
    CLoggerLink link(*r, chip, events);
    CConfigDlg d(*r, link);
    d.Initialise();
    d.show();
    // Only a key press is sent, straight to the focused widget, which is what the dialog's key
    // handling acts on.
    auto key = [&](QWidget* focus, int k) {
        focus->setFocus();
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(focus, &press);
    };
    // -1 stands for not finished, because QDialog::finished is emitted only when the dialog
    // closes.
    int finished = -1;
    QObject::connect(&d, &QDialog::finished, [&](int result) { finished = result; });
    key(d.Control(kCfgDescription), Qt::Key_Escape);
    key(d.Control(kCfgDescription), Qt::Key_Return);
    key(d.Control(kCfgTempLower), Qt::Key_Enter);
    EXPECT_EQ(finished, -1);
    EXPECT_TRUE(d.isVisible());
    // Return on the EXIT button is the only key here that ends the dialog, with its own result
    // code.
    key(d.Control(kCfgExit), Qt::Key_Return);
    EXPECT_EQ(finished, kConfigClosedByExit);

    // A scale above 1 moves every control about its centre and scales the font.
    CConfigDlg small(*r, link), large(*r, link);
    small.Initialise();
    // The scale has to be set before Initialise, which lays out the controls with it; small keeps
    // the default scale as the reference.
    large.SetScale(1.5f);
    large.Initialise();
    // Each control's scaled geometry must equal the unscaled one grown by 1.5 about its centre.
    for (const int id : {kCfgExit, kCfgStart, kCfgDescription, kCfgBattery, kCfgTempGroup}) {
        EXPECT_EQ(large.Control(id)->geometry(),
                  ScaleAboutCentre(small.Control(id)->geometry(), 1.5f))
            << id;
    }
    EXPECT_EQ(large.Control(kCfgExit)->font(), ScaledFont(DialogFont(), 1.5f));
}

}  // namespace
