/*
 * The program's main window. Its controls are laid out in dialog units, named by their numeric ids
 * and found again by those names, then scaled to fill the screen. Every page shows the one
 * CRecording the window holds, and anything that replaces it (open, history stretch, download)
 * ends in RefreshPages. Slow work (signing keys, trip reports, archive imports) runs off the
 * window's thread, with counters for work in flight. The status line is kept as parts and fitted
 * to its width. A serial number numbers each new line, so a late archive answer about an older
 * line is dropped. Session events drive the end of downloads, keeping copies, archiving, auto
 * download and the audit trail.
 */
#include "app/main_window.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>

#include "app/about_dialog.h"
#include "app/action_records.h"
#include "app/app_art.h"
#include "app/archive_dialog.h"
#include "app/history_dialog.h"
#include "archive/archive_import.h"
#include "archive/archive_recording.h"
#include "archive/audit_trail.h"
#include "config/config_dlg.h"
#include "export/recording_export.h"
#include "platform/off_thread.h"
#include "platform/same_file.h"
#include "print/trip_report_file.h"
#include "print_dialog/print_dlg.h"
#include "recording/file_problem.h"
#include "recording/recording_copy.h"
#include "recording/units.h"
#include "session/calibration.h"
#include "session/file_commands.h"
#include "session/kept_downloads.h"
#include "session/logger_wiring.h"
#include "session/user_settings.h"
#include "signing/station_key.h"
#include "texts/own_texts.h"
#include "texts/texts.h"
#include "views/analysis_page.h"
#include "views/battery_strip.h"
#include "views/chart_page.h"
#include "views/data_page.h"
#include "views/dialog_layout.h"
#include "views/summary_page.h"

namespace {

// ": why", after a file's name in the status line; nothing without a reason.
QString Reason(const Status& status, FileAccess access) {
    // A successful status gives nothing, so no ": " follows the file's name.
    if (status.ok()) return QString();
    return QStringLiteral(": ") + FileFailureReason(status, access);
}

// The same colour is used in the clock and state labels' style sheets and behind the icon art, so
// those controls blend with the window.
const QColor kWindowColour(82, 105, 118);
// The window's unscaled size in dialog units; LayoutForScreen scales it to the screen.
constexpr QSize kDialogSizeDlu(606, 369);
// The chart page's pixel size before scaling. It is larger than the frame that holds it, so the
// frame shows only part of it.
const QSize kChartPageStart(930, 600);

// The banner, drawn for the control's own size: a picture of one fixed size would be cut at the
// bottom (its second line with it) whenever the window's scale makes the control lower.
class BannerWidget : public QWidget {
  public:
    explicit BannerWidget(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        // A control with no area gets no picture.
        if (size().isEmpty()) return;
        // The picture is rebuilt only when the size has changed; otherwise the stored one is
        // drawn.
        if (m_picture.size() != size()) m_picture = BannerPicture(size());
        QPainter p(this);
        p.drawImage(QPoint(0, 0), m_picture);
    }

  private:
    QImage m_picture;  // kept until the size changes, so a repaint only copies it
};

class BatteryWidget : public QWidget {
  public:
    BatteryWidget(CRecording& recording, QWidget* parent)
        : QWidget(parent), m_recording(recording) {}
    // The presence of the logger whose battery is shown; none without a session.
    void SetPresence(const LoggerPresence* presence) { m_presence = presence; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Each paint writes the recording's battery level back through BatteryLevelModulo before
        // drawing with it.
        m_recording.m_batteryLevel = BatteryLevelModulo(m_recording.m_batteryLevel);
        // The strip is drawn as connected only when a presence is set and reports some logger.
        DrawBatteryStrip(p, size(), m_recording.m_kind, m_presence && m_presence->Any(),
                         m_recording.m_batteryLevel);
    }

  private:
    CRecording& m_recording;
    const LoggerPresence* m_presence = nullptr;
};

// A trip report written off the window's thread, with the key that is to sign it.
struct ReportWritten {
    bool openedFile = false;  // refused: the file the recording on screen was read from
    std::optional<SigningKey> key;
    TripReportFileOutcome outcome;
};

struct ControlSpec {
    int id;
    QRect dlu;
};

}  // namespace

CMolvaneVelquistDlg::CMolvaneVelquistDlg(CRecording& recording, const QString& cmdLineFile,
                                         const QSize& screen, QWidget* parent)
    : QDialog(parent), m_recording(recording) {
    setWindowTitle(QStringLiteral("Molvane Velquist"));
    setWindowIcon(ApplicationIcon());
    // No maximize button: LayoutForScreen gives the window a fixed size.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kWindowColour);
    setPalette(palette);
    setAutoFillBackground(true);

    // The file choosers and message boxes are kept as functions, which the handlers call only when
    // set.
    m_chooseOpenFile = [this] {
        const QString path =
            QFileDialog::getOpenFileName(this, QString(), FileDialogFolder(), kRecordingFilter);
        RememberFileFolder(path);
        return path;
    };
    m_chooseSaveFile = [this](const QString& defaultName) {
        const QStringList filters{kRecordingFilter, kWorkbookFilter, kCsvFilter};
        QString selected = filters.front();
        const QString path = QFileDialog::getSaveFileName(
            this, QString(), FileDialogFolder() + QLatin1Char('/') + defaultName,
            filters.join(QStringLiteral(";;")), &selected);
        RememberFileFolder(path);
        // The chosen filter's 1-based place is returned: recording 1, workbook 2, CSV 3. A filter
        // not in the list gives -1 + 1, so 0.
        return SaveChoice{path, int(filters.indexOf(selected)) + 1};
    };
    m_chooseReportFile = [this](const QString& defaultName) {
        QFileDialog dialog(this, QString(), FileDialogFolder() + QLatin1Char('/') + defaultName,
                           QStringLiteral("PDF Files (*.pdf)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("pdf"));
        // A cancelled dialog, or one with no file chosen, gives an empty path, which OnReport
        // treats as no report.
        const QString path = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                                 ? dialog.selectedFiles().front()
                                 : QString();
        RememberFileFolder(path);
        return path;
    };
    m_showMessage = [this](const QString& message) {
        QMessageBox::warning(this, QStringLiteral("Molvane Velquist"), message);
    };
    m_askYesNo = [this](const QString& question) {
        return QMessageBox::question(this, QStringLiteral("Molvane Velquist"), question,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };

    // What the trail or a signature could not take, or a key made, follows the status it
    // belongs to.
    m_recorder = std::make_unique<CActionRecorder>(this, [this](const QString& text) {
        // Added to the trail part, so it follows the status already on the line.
        m_statusParts.trail += text;
        ShowStatus();
    });

    CreateControls();
    // The pages are configured only after CreateControls has made them.
    m_analysis->SetZoneChoice(ZoneChoiceSetting());
    m_analysis->m_zoneChoiceApplied = [](const ZoneChoice& choice) {
        SetZoneChoiceSetting(choice);
    };
    m_analysis->m_report = [this](bool readings) { OnReport(readings); };
    // The recording starts empty, and every page is brought up to date with it before the window
    // is laid out.
    m_recording.Reset();
    UpdateSaveAndPrint();
    m_summary->UpdateHumidityRows();
    m_summary->SetCaptions();
    m_data->Rebuild();
    m_analysis->Refresh();
    QSize screenSize = screen;
    // An invalid size given by the caller is replaced by the primary screen's size, or by 1920 by
    // 1080 when there is no screen.
    if (!screenSize.isValid())
        screenSize = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size()
                                                      : QSize(1920, 1080);
    LayoutForScreen(screenSize);
    SetStatusText(LoadText(0));
    // Opened after the layout, so its status text is fitted to the scaled line.
    OpenCommandLineFile(cmdLineFile);
}

CMolvaneVelquistDlg::~CMolvaneVelquistDlg() = default;

// A null session detaches: Link and Session must not be called then, and the battery strip draws
// with no presence.
void CMolvaneVelquistDlg::AttachSession(CLoggerWiring* session) {
    m_wiring = session;
    m_session = session ? &session->Controller() : nullptr;
    static_cast<BatteryWidget*>(Control(IDC_BATTERY))
        ->SetPresence(session ? &session->Link().Presence() : nullptr);
}

// Dereferences the wiring, so it needs an attached session.
CLoggerLink& CMolvaneVelquistDlg::Link() {
    return m_wiring->Link();
}

// Needs an attached session, like Link.
CSessionController& CMolvaneVelquistDlg::Session() {
    return *m_session;
}

void CMolvaneVelquistDlg::SetProgress(int position) {
    m_progress->setValue(position);
}

void CMolvaneVelquistDlg::EnableControl(int id, bool enabled) {
    // Save and Print have nothing to do without readings on screen: they stay off then.
    if (id == IDC_SAVE || id == IDC_PRINT) enabled = enabled && HasReadingsToSave(m_recording);
    // An id with no control is ignored.
    if (QWidget* c = Control(id)) c->setEnabled(enabled);
    // Report... goes with Print: both make pages of what is shown.
    if (id == IDC_PRINT) m_analysis->SetReportEnabled(enabled);
    // The calibration tip explains why the button is off, so it is refreshed after each change.
    if (id == IDC_CALIBRATE) UpdateCalibrationTip();
}

void CMolvaneVelquistDlg::UpdateCalibrationTip() {
    QWidget* button = Control(IDC_CALIBRATE);
    const bool usb = m_wiring && m_wiring->Link().Presence().m_usbPresent;
    const bool serial = m_wiring && m_wiring->Link().Presence().m_serialPresent;
    QString tip;
    // A reason is looked up only while the button is off and a logger is present over USB or
    // serial; otherwise the tip is cleared.
    if (!button->isEnabled() && (usb || serial)) {
        switch (CalibrationOffReason(m_recording.m_kind, m_recording.m_id, usb)) {
            case CalibrationOff::kSetWithStart:
                tip = LoadOwnText(OwnText::kCalibrateWithStart);
                break;
            case CalibrationOff::kNoClockRecord:
                tip = LoadOwnText(OwnText::kCalibrateNoClockRecord);
                break;
            case CalibrationOff::kNoReason:
                break;
        }
    }
    button->setToolTip(tip);
}

void CMolvaneVelquistDlg::UpdateSaveAndPrint() {
    // Also off while the session is busy, even with readings on screen.
    const bool on = HasReadingsToSave(m_recording) && !(m_session && m_session->Busy());
    Control(IDC_SAVE)->setEnabled(on);
    Control(IDC_PRINT)->setEnabled(on);
    m_analysis->SetReportEnabled(on);
}

int CMolvaneVelquistDlg::FilesPending() const {
    // The sum of trip reports being written, signing keys being loaded and the recorder's own
    // pending work.
    return m_reportsWriting + m_keysLoading + m_recorder->Pending();
}

void CMolvaneVelquistDlg::UpdateUnitSwitch() {
    // Both unit buttons stay off while any report is being written; OnUnit refuses on the same
    // counter.
    for (int id : {IDC_UNIT_C, IDC_UNIT_F}) Control(id)->setEnabled(m_reportsWriting == 0);
}

void CMolvaneVelquistDlg::ShowControl(int id, bool shown) {
    if (QWidget* c = Control(id)) c->setVisible(shown);
}

void CMolvaneVelquistDlg::SetControlText(int id, const QString& text) {
    // Only labels take text; an id of any other control is left as it is.
    if (auto* label = qobject_cast<QLabel*>(Control(id))) label->setText(text);
}

void CMolvaneVelquistDlg::RefreshSummary() {
    m_summary->ShowValues();
}

void CMolvaneVelquistDlg::OpenConfigDialog() {
    // Without wiring there is no logger link to configure, so nothing opens.
    if (!m_wiring) return;
    CConfigDlg dialog(m_recording, m_wiring->Link(), this);
    dialog.SetScale(m_scale);
    // What the logger took goes into the audit trail from the pool, after what came before.
    dialog.Logic().m_audit = [this](const AuditRecord& record) { m_recorder->Record(record); };
    if (m_prepareConfigDialog) m_prepareConfigDialog(dialog);
    // The serial clock-and-state answers reach the dialog while it is open.
    CQtScheduler& scheduler = m_wiring->Scheduler();
    // The handler captures the dialog by reference, so it is cleared right after exec, before the
    // dialog is destroyed. Only the clock message is passed on.
    scheduler.m_toConfig = [&dialog](int message, long long, long long) {
        if (message == WM_LOGGER_CLOCK) dialog.OnClockRead();
    };
    dialog.exec();
    scheduler.m_toConfig = nullptr;
}

void CMolvaneVelquistDlg::CreateControls() {
    const DialogBaseUnits units = BaseUnitsOf(DialogFont());
    setFont(DialogFont());
    // Each control is named by its id so Control can find it. Geometry is set in dialog units of
    // the unscaled font; LayoutForScreen scales it afterwards.
    auto place = [&](QWidget* w, int id, const QRect& dlu) {
        w->setObjectName(QString::number(id));
        w->setGeometry(DialogUnitsToPixels(dlu, units));
        return w;
    };
    // The unscaled window size, matching the dialog-unit rectangles placed below.
    resize(DialogUnitsToPixels(QRect(QPoint(0, 0), kDialogSizeDlu), units).size());

    place(new BannerWidget(this), IDC_BANNER, QRect(0, 0, 606, 55));
    // The frame of the unit switch goes first so that the radio buttons lie above it.
    place(new QGroupBox(this), IDC_UNIT_FRAME, QRect(227, 91, 81, 21));

    const struct {
        int id;
        QRect dlu;
        const char16_t* english;
        const char16_t* chinese;
    } buttons[] = {
        {IDC_DOWNLOAD, {25, 63, 50, 14}, u"Download", u"读取数据"},
        {IDC_SAVE, {91, 63, 50, 14}, u"Save", u"保存数据"},
        {IDC_OPEN, {157, 63, 50, 14}, u"Open", u"打开文件"},
        {IDC_PRINT, {223, 63, 50, 14}, u"Print", u"打印数据"},
        {IDC_CALIBRATE, {324, 63, 72, 14}, u"Calibration Time", u"校准时间"},
        {IDC_START_SETTING, {432, 63, 59, 18}, u"Start Setting", u"启动设置"},
        {IDC_EXIT, {525, 63, 59, 18}, u"Exit", u"退出"},
    };
    for (const auto& b : buttons) {
        auto* button =
            new QPushButton(QString::fromUtf16(g_language == 2052 ? b.chinese : b.english), this);
        // No main-window button is auto-default, so Enter presses none of them.
        button->setAutoDefault(false);
        place(button, b.id, b.dlu);
    }
    auto* unitC = new QRadioButton(g_unitC, this);
    auto* unitF = new QRadioButton(g_unitF, this);
    place(unitC, IDC_UNIT_C, QRect(235, 99, 23, 10));
    place(unitF, IDC_UNIT_F, QRect(273, 99, 22, 10));
    // The unit the pages show is the one checked, from the start.
    unitC->setChecked(g_tempUnit == g_unitC);
    unitF->setChecked(g_tempUnit == g_unitF);
    // Dark text would vanish on the window colour.
    for (QWidget* w : {static_cast<QWidget*>(unitC), static_cast<QWidget*>(unitF)}) {
        QPalette light = w->palette();
        light.setColor(QPalette::WindowText, QColor(240, 244, 246));
        w->setPalette(light);
    }

    // "**" until the session writes the logger's clock; the label is hidden until then.
    auto* clock = new QLabel(QStringLiteral("**"), this);
    clock->setStyleSheet(QStringLiteral("color: rgb(255,205,15); background: rgb(82,105,118);"));
    place(clock, IDC_LOGGER_CLOCK, QRect(324, 97, 72, 11));
    auto* state = new QLabel(QStringLiteral("**"), this);
    // The state label's colour, on the window's background.
    state->setStyleSheet(QStringLiteral("color: rgb(200,70,80); background: rgb(82,105,118);"));
    // Wide enough for "Instrument has been unactivated": the row is free up to the right edge.
    place(state, IDC_LOGGER_STATE, QRect(419, 97, 165, 11));

    m_tabs = new QTabWidget(this);
    m_tabs->setTabPosition(QTabWidget::South);
    m_tabs->setAutoFillBackground(true);
    // The pages sit in a tab widget with the tabs along the bottom edge.
    place(m_tabs, IDC_PAGES, QRect(1, 91, 207, 255));
    // The pages are created without a parent; addTab makes the tab widget their parent.
    m_summary = new CSummFormView(m_recording);
    m_data = new CDataFormView(m_recording);
    m_tabs->addTab(m_summary, LoadText(1));
    m_tabs->addTab(m_data, LoadText(2));
    m_analysis = new CAnalysisFormView(m_recording);
    m_tabs->addTab(m_analysis, LoadOwnText(OwnText::kAnalysisTab));

    // The battery strip, 15 dialog units wide, stands left of the chart frame at the same height.
    place(new BatteryWidget(m_recording, this), IDC_BATTERY, QRect(209, 118, 15, 228));
    auto* chartFrame = new QWidget(this);
    place(chartFrame, IDC_CHART_FRAME, QRect(225, 118, 380, 228));
    // The chart is a child of the frame, not of the window, so Control does not find it.
    // LayoutForScreen sizes it separately.
    m_chart = new CDataModelView(m_recording, chartFrame);
    m_chart->setGeometry(QRect(QPoint(0, 0), kChartPageStart));
    m_chart->show();

    m_status = new QLabel(this);
    m_status->setAutoFillBackground(true);
    m_status->setFrameShape(QFrame::StyledPanel);
    m_status->setFrameShadow(QFrame::Sunken);
    place(m_status, IDC_STATUS, QRect(0, 353, 381, 16));
    m_progress = new QProgressBar(this);
    // The progress bar runs from 0 to 200; SetProgress positions are on that scale.
    m_progress->setRange(0, 200);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    place(m_progress, IDC_PROGRESS, QRect(378, 353, 228, 16));

    // Both stay off until the session enables them.
    Control(IDC_CALIBRATE)->setEnabled(false);
    Control(IDC_START_SETTING)->setEnabled(false);
    clock->hide();
    state->hide();

    connect(static_cast<QPushButton*>(Control(IDC_OPEN)), &QPushButton::clicked, this,
            [this] { OnOpen(); });
    connect(static_cast<QPushButton*>(Control(IDC_SAVE)), &QPushButton::clicked, this,
            [this] { OnSave(); });
    connect(static_cast<QPushButton*>(Control(IDC_PRINT)), &QPushButton::clicked, this,
            [this] { OnPrint(); });
    connect(static_cast<QPushButton*>(Control(IDC_EXIT)), &QPushButton::clicked, this,
            [this] { OnExit(); });
    // Download, Calibrate and Start Setting do nothing without a session.
    connect(static_cast<QPushButton*>(Control(IDC_DOWNLOAD)), &QPushButton::clicked, this, [this] {
        if (m_session) m_session->OnDownload();
    });
    connect(static_cast<QPushButton*>(Control(IDC_CALIBRATE)), &QPushButton::clicked, this, [this] {
        if (m_session) m_session->OnCalibrateTime();
    });
    connect(static_cast<QPushButton*>(Control(IDC_START_SETTING)), &QPushButton::clicked, this,
            [this] {
                if (m_session) m_session->OnStartSetting();
            });
    connect(unitC, &QRadioButton::clicked, this, [this] { OnUnit(false); });
    connect(unitF, &QRadioButton::clicked, this, [this] { OnUnit(true); });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) { OnTabChanged(index); });
    // F1 opens About, as the context menu does.
    auto* about = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(about, &QShortcut::activated, this, [this] { ShowAbout(); });
}

QWidget* CMolvaneVelquistDlg::Control(int id) const {
    // Only direct children are searched by their id names. An id with no such child gives a null
    // pointer.
    return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void CMolvaneVelquistDlg::LayoutForScreen(const QSize& screen) {
    const DialogBaseUnits units = BaseUnitsOf(DialogFont());
    const QSize window = DialogUnitsToPixels(QRect(QPoint(0, 0), kDialogSizeDlu), units).size();
    // The scale fills the screen with the window at its dialog-unit size.
    m_scale = ScaleToFill(screen, window);
    const int width = int(float(window.width()) * m_scale);
    const int height = int(float(window.height()) * m_scale);

    QWidget* banner = Control(IDC_BANNER);
    const QRect b = DialogUnitsToPixels(QRect(0, 0, 606, 55), units);
    // The banner's size is rounded to even numbers. With a width of 909 pixels at scale 1.5, (909
    // + 1) / 2 is 455, 455 × 1.5 gives 682, so the width is 1364.
    banner->setGeometry(0, 0, 2 * int(float((b.width() + 1) / 2) * m_scale),
                        2 * int(float((b.height() + 1) / 2) * m_scale));

    m_font = ScaledFont(DialogFont(), m_scale);
    // Every control but the banner is scaled through ScaleAboutCentre from its current geometry
    // and given the scaled font.
    for (int id : {IDC_DOWNLOAD, IDC_OPEN, IDC_SAVE, IDC_PRINT, IDC_START_SETTING, IDC_EXIT,
                   IDC_CALIBRATE, IDC_PAGES, IDC_UNIT_F, IDC_UNIT_C, IDC_BATTERY, IDC_LOGGER_CLOCK,
                   IDC_LOGGER_STATE, IDC_CHART_FRAME, IDC_UNIT_FRAME, IDC_STATUS, IDC_PROGRESS}) {
        QWidget* control = Control(id);
        control->setFont(m_font);
        control->setGeometry(ScaleAboutCentre(control->geometry(), m_scale));
    }

    // Each page is sized to its parent's scaled area and lays out its own controls.
    const QRect pageArea = m_tabs->currentWidget() ? m_tabs->currentWidget()->geometry() : QRect();
    const QPoint tabsOrigin = m_tabs->geometry().topLeft();
    m_summary->Rescale(m_scale, tabsOrigin.x() + pageArea.left(), tabsOrigin.y() + pageArea.top());
    m_data->Rescale(m_scale, tabsOrigin.x() + pageArea.left(), tabsOrigin.y() + pageArea.top());
    m_analysis->Rescale(m_scale, tabsOrigin.x() + pageArea.left(), tabsOrigin.y() + pageArea.top());
    // The chart's start size is scaled with one pixel added to each side.
    const QSize chartSize(int(float(kChartPageStart.width() + 1) * m_scale),
                          int(float(kChartPageStart.height() + 1) * m_scale));
    m_chart->setGeometry(QRect(QPoint(0, 0), chartSize));
    const QPoint chartOrigin = Control(IDC_CHART_FRAME)->geometry().topLeft();
    m_chart->Rescale(m_scale, chartOrigin.x(), chartOrigin.y());

    // Fixed at the scaled size and centred on the given screen size.
    setFixedSize(width, height);
    move((screen.width() - width) / 2, (screen.height() - height) / 2);
    ShowStatus();  // fitted anew to the line's new width
}

QString CMolvaneVelquistDlg::StatusText() const {
    return m_statusParts.Whole();
}

void CMolvaneVelquistDlg::SetStatusText(const QString& text) {
    // A new serial makes archive answers about the line being replaced drop.
    ++m_statusSerial;
    // The whole text goes in the first part; every other part, the trail included, starts empty.
    m_statusParts = StatusParts{text, {}, {}, {}, {}};
    ShowStatus();
}

void CMolvaneVelquistDlg::SetStatusNamingFile(const QString& words, const QString& name,
                                              const QString& reason) {
    // The file's name stays whole where the line is short, the words give way first; the
    // reason follows it, and the whole is in the tooltip where it does not fit.
    ++m_statusSerial;
    m_statusParts = StatusParts{{}, words, {}, name, reason};
    ShowStatus();
}

void CMolvaneVelquistDlg::ShowStatus() {
    // Works on a copy, so the note about other loggers is not stored and added again on the next
    // call.
    StatusParts parts = m_statusParts;
    if (m_otherLoggers > 0) parts.trail += LoadOwnText(OwnText::kMoreLoggers).arg(m_otherLoggers);
    // The program's own texts fit the line; a long file name in one may not. The line then
    // keeps the name of a file it names readable, and the pointer resting on it shows all.
    const QFontMetrics metrics = m_status->fontMetrics();
    // A framed label indents its text by half an 'x'.
    const int room =
        m_status->contentsRect().width() - metrics.horizontalAdvance(QLatin1Char('x')) / 2;
    const QString whole = parts.Whole();
    const QString shown = FittedStatus(parts, metrics, room);
    m_status->setText(shown);
    // The tooltip shows the whole line only when fitting shortened it; otherwise it is cleared.
    m_status->setToolTip(shown == whole ? QString() : whole);
}

void CMolvaneVelquistDlg::RepaintBattery() {
    Control(IDC_BATTERY)->update();
}

void CMolvaneVelquistDlg::RefreshPages() {
    // Buttons and the battery first, then each page, the chart last.
    UpdateSaveAndPrint();
    UpdateCalibrationTip();
    RepaintBattery();
    m_summary->UpdateHumidityRows();
    m_summary->ShowValues();
    m_data->Rebuild();
    m_analysis->Refresh();
    m_chart->Refresh();
}

void CMolvaneVelquistDlg::OpenRecording(const QString& path, const QString& name) {
    // Refused during a download; DownloadUnderWay already put the reason on the status line.
    if (DownloadUnderWay()) return;
    Status why;
    const OpenOutcome outcome = OpenRecordingFile(m_recording, path, &why);
    if (outcome == OpenOutcome::kOpened) {
        // A recording opened from a file has nothing unsaved. Its path is remembered so a trip
        // report cannot overwrite it.
        m_unsavedDownload = false;
        m_openedFile = path;
        RefreshPages();
        // The logger's settings do not belong to a recording from a file.
        if (m_session)
            m_session->ForbidConfiguration();
        else
            Control(IDC_START_SETTING)->setEnabled(false);
    }
    // A rejected file changed nothing on screen but the status line.
    SetStatusNamingFile(OpenStatusText(outcome, QString()), name, Reason(why, FileAccess::kRead));
}

CHistoryDlg* CMolvaneVelquistDlg::OnHistory() {
    // Opened without blocking the window; the window's callback decides whether a stretch is
    // taken.
    auto* dialog = new CHistoryDlg(
        m_scale,
        [this](const ArchivedLogger& logger, const StretchReadings& stretch) {
            return ShowHistoryStretch(logger, stretch);
        },
        this);
    // Closed, it goes, and with it any answer of the archive still on its way.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    // The dialog is returned to the caller; WA_DeleteOnClose deletes it when closed.
    return dialog;
}

bool CMolvaneVelquistDlg::ShowHistoryStretch(const ArchivedLogger& logger,
                                             const StretchReadings& stretch) {
    // Refused during a download, so the history dialog stays open with the status line saying why.
    if (DownloadUnderWay()) return false;
    // True when the stretch was cut to fit; the status then names kMaxReadings as the limit.
    const bool cut = StretchIntoRecording(m_recording, logger, stretch.readings, stretch.stretch,
                                          DownloadTable(stretch.downloads));
    // Like an opened file: nothing is lost when it goes, and the logger's settings are not its.
    m_unsavedDownload = false;
    // No file to protect from a report: the stretch came from the archive.
    m_openedFile.clear();
    RefreshPages();
    if (m_session)
        m_session->ForbidConfiguration();
    else
        Control(IDC_START_SETTING)->setEnabled(false);
    QString status = LoadOwnText(OwnText::kHistoryShown)
                         .arg(m_recording.m_id, m_recording.m_startText, m_recording.m_stopText);
    if (cut) status += LoadOwnText(OwnText::kHistoryCut).arg(kMaxReadings);
    SetStatusText(status);
    return true;
}

void CMolvaneVelquistDlg::OnArchiveSetting() {
    // Modal: the window waits until the archive setting is kept or dropped.
    CArchiveDlg dialog(m_scale, this);
    dialog.exec();
}

void CMolvaneVelquistDlg::OpenCommandLineFile(const QString& text) {
    // An empty argument opens nothing. Only the recording extension is opened; any other file is
    // passed over without a word.
    if (text.isEmpty()) return;
    const CommandLineFile file = ParseCommandLineFile(text);
    if (file.extension == kRecordingExtension) OpenRecording(file.path, file.name);
}

// Besides answering, sets the busy text on the status line when a download is running.
bool CMolvaneVelquistDlg::DownloadUnderWay() {
    if (!m_session || !m_session->Busy()) return false;
    SetStatusText(LoadOwnText(OwnText::kFileBusyDuringDownload));
    return true;
}

void CMolvaneVelquistDlg::OnOpen() {
    if (DownloadUnderWay()) return;
    const QString path = m_chooseOpenFile ? m_chooseOpenFile() : QString();
    // Whatever file was picked, by the filter or typed by name, is read or refused with a word.
    if (!path.isEmpty()) OpenRecording(path, QFileInfo(path).fileName());
}

void CMolvaneVelquistDlg::OnSave() {
    if (DownloadUnderWay()) return;
    // Nothing is saved without readings, even if the button was pressed.
    if (!HasReadingsToSave(m_recording)) return;
    const SaveChoice chosen = m_chooseSaveFile ? m_chooseSaveFile(m_recording.m_id) : SaveChoice();
    if (chosen.path.isEmpty()) return;
    const SavePlan plan = PlanSave(chosen.path, QFileInfo(chosen.path).fileName(), chosen.filter);
    // Unsigned, the files are written at once from the recording on screen.
    if (!SignSavedSetting()) {
        WriteSave(m_recording, plan, nullptr);
        return;
    }
    // The files are written once the key is there, from the recording as it is now.
    std::shared_ptr<CRecording> copy = CopyOfRecording(m_recording);
    // The first planned file's name (recording, then workbook, then CSV) is the one a refusal
    // names.
    const std::optional<SaveName>& first = plan.recording  ? plan.recording
                                           : plan.workbook ? plan.workbook
                                                           : plan.csv;
    WithSigningKey(first ? first->name : QString(),
                   [this, copy, plan](const SigningKey& key) { WriteSave(*copy, plan, &key); });
}

void CMolvaneVelquistDlg::WithSigningKey(const QString& name,
                                         std::function<void(const SigningKey&)> write,
                                         std::function<void()> refused) {
    // Counted in FilesPending from the start of the load until its answer arrives.
    ++m_keysLoading;
    RunOffThread(
        this, [] { return ObtainSigningKey(StationKeyPath()); },
        [this, name, write = std::move(write),
         refused = std::move(refused)](const SigningKey& key) {
            --m_keysLoading;
            // Only a key with a usable pair writes. Otherwise the status tells why nothing was
            // written and the optional refused callback runs.
            if (key.pair) {
                write(key);
                return;
            }
            NotWrittenUnsigned(name, key);
            if (refused) refused();
        });
}

void CMolvaneVelquistDlg::TellKeyMade(const SigningKey* key) {
    // A null key adds nothing.
    if (!key) return;
    // Added to the trail, after the status about the save or report it belongs to.
    m_statusParts.trail += SigningKeyMadeText(*key);
    ShowStatus();
}

void CMolvaneVelquistDlg::NotWrittenUnsigned(const QString& name, const SigningKey& key) {
    SetStatusNamingFile(
        SaveStatusText(false, QString()), name,
        QStringLiteral(": ") +
            LoadOwnText(OwnText::kNotWrittenUnsigned).arg(SigningKeyProblemText(key)));
}

// Writes the recording file, then the workbook, then the CSV, as planned. The status line tells of
// the last file tried.
void CMolvaneVelquistDlg::WriteSave(CRecording& recording, const SavePlan& plan,
                                    const SigningKey* key) {
    // Each file written in turn; the status line tells of the last one.
    bool saved = false;
    QString name;
    Status why;
    std::vector<AuditRecord> written;
    // An audit entry is added only for a file that was written.
    const auto record = [&](const QString& what, const SaveName& target) {
        written.push_back({AuditAction::kExport, recording.m_id,
                           QStringLiteral("%1 %2").arg(what, target.name), target.path});
    };
    // What was written is recorded (and signed) however the save ends.
    const auto recordWritten = [&] {
        // The written files are recorded, signed with the key if one is given. With nothing
        // written, only a key made is told.
        if (!written.empty())
            m_recorder->Record(written, SigningWith(key));
        else
            TellKeyMade(key);
    };
    if (plan.recording) {
        why = SaveRecordingFile(recording, plan.recording->path);
        saved = why.ok();
        name = plan.recording->name;
        if (saved) {
            m_unsavedDownload = false;
            record(QStringLiteral("recording"), *plan.recording);
        }
    }
    const std::pair<const std::optional<SaveName>&, ExportFormat> exports[] = {
        {plan.workbook, ExportFormat::kWorkbook}, {plan.csv, ExportFormat::kCsv}};
    for (const auto& [target, format] : exports) {
        if (!target) continue;
        // The summary list is filled before each export.
        m_summary->FillSummaryList();
        const ExportOutcome outcome =
            ExportRecording(recording, format, target->path, {}, m_showMessage);
        // A workbook statement error ends the save at once, with no status line for the file, but
        // what was written so far is still recorded.
        if (!outcome.databaseError.isEmpty()) {
            // The workbook refused a statement: the save ends with the engine's own text.
            if (m_showMessage) m_showMessage(outcome.databaseError);
            recordWritten();
            return;
        }
        saved = outcome.ok;
        why = outcome.fileStatus;
        name = target->name;
        if (saved)
            record(format == ExportFormat::kWorkbook ? QStringLiteral("workbook")
                                                     : QStringLiteral("csv"),
                   *target);
    }
    // The reason is shown only when the last file failed.
    SetStatusNamingFile(SaveStatusText(saved, QString()), name,
                        saved ? QString() : Reason(why, FileAccess::kWrite));
    recordWritten();
}

void CMolvaneVelquistDlg::OnPrint() {
    // The preview needs readings, as Save does.
    if (!HasReadingsToSave(m_recording)) return;
    CMvrdPrintDlg dialog(m_recording, this);
    dialog.SetScale(m_scale);
    // Pages printed to a file are signed as a saved file is: the key first, or nothing written.
    struct PrintSigning {
        std::shared_ptr<const StationKeyPair> key;
        QString made;  // a key made for it
    };
    // Shared by both dialog callbacks: m_beforeFile fills it for each file, and m_printed signs
    // with what it holds.
    auto signing = std::make_shared<PrintSigning>();
    dialog.m_beforeFile = [this, signing](const QString& file,
                                          const std::function<void(bool)>& go) {
        *signing = PrintSigning();
        // Without signing, the file is written at once.
        if (!SignSavedSetting()) {
            go(true);
            return;
        }
        // go does nothing when the preview was closed meanwhile.
        WithSigningKey(
            QFileInfo(file).fileName(),
            [signing, go](const SigningKey& key) {
                signing->key = key.pair;
                signing->made = SigningKeyMadeText(key);
                go(true);
            },
            [go] { go(false); });
    };
    dialog.m_printed = [this, signing,
                        id = m_recording.m_id](const CMvrdPrintDlg::Printed& printed) {
        // Pages sent to a printer are recorded with the printer and page count, no file and no
        // signature.
        if (printed.file.isEmpty()) {
            m_recorder->Record(
                {AuditAction::kPrint, id,
                 QStringLiteral("printer %1, pages %2").arg(printed.printer).arg(printed.pages),
                 QString()});
            return;
        }
        const QString name = QFileInfo(printed.file).fileName();
        SetStatusNamingFile(SaveStatusText(true, QString()), name);
        // A PDF is recorded with its path and signed with the key loaded for it, along with any
        // text about a key made.
        m_recorder->Record(
            {AuditAction::kPrint, id,
             QStringLiteral("pdf %1, pages %2").arg(name).arg(printed.pages), printed.file},
            Signing{signing->key, false, signing->made});
    };
    // Set callbacks may adjust the dialog before it runs.
    if (m_preparePrintDialog) m_preparePrintDialog(dialog);
    dialog.exec();
}

void CMolvaneVelquistDlg::OnReport(bool readings) {
    if (!HasReadingsToSave(m_recording)) return;
    // The recording's id is the suggested file name; an empty path, as from cancelling, writes
    // nothing.
    const QString path = m_chooseReportFile ? m_chooseReportFile(m_recording.m_id) : QString();
    if (path.isEmpty()) return;
    const QString name = QFileInfo(path).fileName();
    TripReportRequest request;
    request.zones = m_analysis->Analysis().zones;
    request.readings = readings;
    request.activationEnergyKj = m_analysis->ActivationEnergy();
    // The thread gets a recording of its own: the window's changes with the next download or
    // file while the pages are written.
    std::shared_ptr<const CRecording> copy = CopyOfRecording(m_recording);
    // Signed, the key is loaded (or made) first on the same thread: without a usable one the
    // report is not written.
    const bool sign = SignSavedSetting();
    // The audit entry is built now, from the name, the zone count and whether readings are
    // included, and is recorded only if the report is written.
    const AuditRecord audit{AuditAction::kReport, m_recording.m_id,
                            QStringLiteral("trip report %1, zones %2%3")
                                .arg(name)
                                .arg(int(request.zones.size()))
                                .arg(readings ? QStringLiteral(", with readings") : QString()),
                            path};
    // While any report is being written, the unit switch stays off.
    ++m_reportsWriting;
    UpdateUnitSwitch();
    RunOffThread(
        this,
        [copy, request, path, sign, opened = m_openedFile] {
            ReportWritten written;
            // Looked at here, not on the window's thread: a slow disk may take its time.
            written.openedFile = !opened.isEmpty() && IsSameFile(path, opened);
            if (written.openedFile) return written;
            if (sign) {
                written.key = ObtainSigningKey(StationKeyPath());
                // A key with no pair stops here, before any file is written.
                if (!written.key->pair) return written;
            }
            written.outcome = WriteTripReportFile(*copy, request, path);
            return written;
        },
        [this, name, audit](const ReportWritten& written) {
            --m_reportsWriting;
            UpdateUnitSwitch();
            // The opened-file refusal comes first, since in that case no key was looked for.
            if (written.openedFile) {
                SetStatusNamingFile(
                    SaveStatusText(false, QString()), name,
                    QStringLiteral(": ") + LoadOwnText(OwnText::kFileIsOpenedRecording));
                return;
            }
            if (written.key && !written.key->pair) {
                NotWrittenUnsigned(name, *written.key);
                return;
            }
            const TripReportFileOutcome& outcome = written.outcome;
            // With no problem, the status depends on the file write. Any other problem says there
            // was nothing to judge.
            if (outcome.problem == TripReportProblem::kNone)
                SetStatusNamingFile(SaveStatusText(outcome.status.ok(), QString()), name,
                                    Reason(outcome.status, FileAccess::kWrite));
            else
                SetStatusNamingFile(
                    SaveStatusText(false, QString()), name,
                    QStringLiteral(": ") + LoadOwnText(OwnText::kReportNothingToJudge));
            const SigningKey* key = written.key ? &*written.key : nullptr;
            // The audit entry goes in only for a report written; otherwise only a key made is
            // told.
            if (outcome.ok())
                m_recorder->Record(audit, SigningWith(key));
            else
                TellKeyMade(key);
        });
}

void CMolvaneVelquistDlg::OnUnit(bool fahrenheit) {
    const QString& unit = fahrenheit ? g_unitF : g_unitC;
    // The same unit, or a report still being written, changes nothing.
    if (g_tempUnit == unit || m_reportsWriting > 0) return;
    g_tempUnit = unit;
    // The statistics texts are formatted again in the new unit before the pages show them.
    m_recording.FormatStatTexts();
    m_summary->ShowValues();
    m_data->Rebuild();
    m_analysis->Refresh();
    m_chart->Refresh();
    m_summary->update();
}

void CMolvaneVelquistDlg::OnTabChanged(int index) {
    // The tab control shows one page at a time; the chart page is always visible.
    m_summary->setVisible(index == 0);
    // Index 0 is the summary, 1 the data page, 2 the analysis page.
    m_data->setVisible(index == 1);
    m_analysis->setVisible(index == 2);
}

void CMolvaneVelquistDlg::OnExit() {
    // After an unwritten download the question adds a warning line before the usual text.
    const QString question = m_unsavedDownload ? LoadOwnText(OwnText::kUnsavedDownload) +
                                                     QLatin1Char('\n') + LoadText(130)
                                               : LoadText(130);
    if (m_askYesNo && m_askYesNo(question)) {
        // Set before closing, so the close that follows is accepted without asking again.
        m_closing = true;
        QDialog::reject();
    }
}

void CMolvaneVelquistDlg::reject() {
    // Escape and other rejects go through the same question as the Exit button.
    OnExit();
}

void CMolvaneVelquistDlg::closeEvent(QCloseEvent* event) {
    // Only a close after a confirmed exit passes; any other is held back and asked about.
    if (m_closing) {
        event->accept();
        return;
    }
    event->ignore();
    OnExit();
}

void CMolvaneVelquistDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("&About Molvane Velquist..."), this, [this] { ShowAbout(); });
    // The loggers submenu appears only with a session and at least one logger attached.
    if (m_session && !m_session->Desk().Attached().empty()) {
        // The loggers attached, the one shown checked; another is shown while no download runs.
        QMenu* loggers = menu.addMenu(LoadOwnText(OwnText::kLoggersMenu));
        const std::optional<AttachedLogger> served = m_session->Served();
        for (const AttachedLogger& logger : m_session->Desk().Attached()) {
            QAction* item =
                loggers->addAction(LoadOwnText(OwnText::kLoggerAtPlace).arg(logger.place));
            item->setCheckable(true);
            // The logger being served is checked. No other can be chosen while the session is
            // busy.
            item->setChecked(served && *served == logger);
            item->setEnabled(!m_session->Busy());
            connect(item, &QAction::triggered, this, [this, logger] {
                if (m_session) m_session->Serve(logger);
            });
        }
    }
    menu.addSeparator();
    menu.addAction(LoadOwnText(OwnText::kHistoryMenu), this, [this] { OnHistory(); });
    menu.addAction(LoadOwnText(OwnText::kArchiveMenu), this, [this] { OnArchiveSetting(); });
    menu.addSeparator();
    QAction* automatic = menu.addAction(LoadOwnText(OwnText::kAutoDownload));
    automatic->setCheckable(true);
    automatic->setChecked(AutoDownloadSetting());
    // Each toggle writes its setting at once; the menu shows the stored values each time it opens.
    connect(automatic, &QAction::toggled, this, [](bool on) { SetAutoDownloadSetting(on); });
    QAction* keep = menu.addAction(
        LoadOwnText(OwnText::kKeepDownloads).arg(DisplayPath(KeptDownloadsFolder())));
    keep->setCheckable(true);
    keep->setChecked(KeepDownloadsSetting());
    connect(keep, &QAction::toggled, this, [](bool on) { SetKeepDownloadsSetting(on); });
    QAction* sign = menu.addAction(LoadOwnText(OwnText::kSignSaved));
    sign->setCheckable(true);
    sign->setChecked(SignSavedSetting());
    connect(sign, &QAction::toggled, this, [](bool on) { SetSignSavedSetting(on); });
    menu.exec(event->globalPos());
}

void CMolvaneVelquistDlg::DownloadEnded(bool partial) {
    // A download is unsaved until it is kept or saved. It replaces any opened file, so that file
    // no longer needs guarding.
    m_unsavedDownload = true;
    m_openedFile.clear();
    AuditRecord download{AuditAction::kDownload, m_recording.m_id,
                         DownloadAuditDetails(m_recording, partial), QString()};
    // Without keeping, the download is recorded and archived with no kept path.
    if (!KeepDownloadsEnabled()) {
        m_recorder->Record(download);
        ArchiveDownload(QString(), partial);
        return;
    }
    const QString folder = KeptDownloadsFolder();
    // Kept under a file name of its own in the kept folder.
    const KeptFile kept = SaveRecordingUnique(m_recording, folder, partial);
    // Told after the download's own status text, which stays as it was.
    if (kept.saved) {
        m_unsavedDownload = false;
        // The line is rebuilt with the kept note, under a new serial; ArchiveDownload captures
        // that serial afterwards.
        ++m_statusSerial;
        m_statusParts = StatusNamingFile(StatusText(), LoadOwnText(OwnText::kDownloadKept),
                                         DisplayPath(kept.path));
        ShowStatus();
        // The copy is kept whatever happens: signed where the station key can sign it.
        download.file = kept.path;
        // A null key with the sign flag from the setting, so the recorder signs where the station
        // key can.
        m_recorder->Record(download, Signing{nullptr, SignSavedSetting(), QString()});
        ArchiveDownload(kept.path, partial);
    } else {
        // No copy kept, so no archiving either; the line gets the not-kept note.
        m_recorder->Record(download);
        // Where no copy could be kept, none could wait for the archive either.
        SetStatusText(StatusText() +
                      LoadOwnText(OwnText::kDownloadNotKept).arg(DisplayPath(folder)));
    }
}

void CMolvaneVelquistDlg::ArchiveDownload(const QString& keptPath, bool partial) {
    // The copy is written here, from the recording this thread owns; the archive is reached
    // from the pool.
    const PendingArchive pending = PrepareArchive(m_recording, keptPath, partial);
    if (!pending.status) {
        SetStatusText(
            StatusText() +
            LoadOwnText(OwnText::kDownloadNotKept).arg(DisplayPath(KeptDownloadsFolder())));
        return;
    }
    // After the download's own entry: the import leaves its entry in the trail after it.
    m_recorder->RunInOrder([pending] { return ArchivePending(pending); },
                           [this, serial = m_statusSerial](const ArchivedDownload& archived) {
                               DownloadArchived(archived, serial);
                           });
}

void CMolvaneVelquistDlg::DownloadArchived(const ArchivedDownload& archived, int statusSerial) {
    if (statusSerial != m_statusSerial) return;  // the line tells of something newer now
    // Each outcome adds its note to the trail of the line that told of the download.
    switch (archived.outcome) {
        case ArchiveOutcome::kArchived:
            m_statusParts.trail += LoadOwnText(OwnText::kKeptArchived);
            break;
        case ArchiveOutcome::kNotYetArchived:
            m_statusParts.trail += LoadOwnText(OwnText::kKeptNotYetArchived)
                                       .arg(DescribeArchiveResult(archived.reason));
            break;
        case ArchiveOutcome::kNotKept:
            m_statusParts.trail +=
                LoadOwnText(OwnText::kDownloadNotKept).arg(DisplayPath(KeptDownloadsFolder()));
            break;
    }
    ShowStatus();
}

void CMolvaneVelquistDlg::OnSessionEvent(const SessionEvent& event) {
    switch (event.type) {
        case SessionEventType::kDownloadEnded:
            // Only a download that did not fail and received readings goes on to be kept and
            // archived; partial is passed on.
            if (event.download.outcome != DownloadOutcome::kFailed && event.download.received > 0)
                DownloadEnded(event.download.outcome == DownloadOutcome::kPartial);
            break;
        case SessionEventType::kSummaryReady:
            LoggerReady(event.logger.place);
            break;
        case SessionEventType::kLoggerLeft:
            m_autoDownload.Gone(event.logger.place);
            break;
        case SessionEventType::kCommandEnded:
            // The clock is recorded only when a set-clock command is done.
            if (event.command.command == LoggerCommandKind::kSetClock &&
                event.command.outcome == CommandOutcome::kDone)
                m_recorder->Record(
                    {AuditAction::kClock, m_recording.m_id, ClockAuditDetails(), QString()});
            break;
        case SessionEventType::kOthersChanged:
            // The count of other loggers is appended to the status line by ShowStatus.
            m_otherLoggers = event.others;
            ShowStatus();
            break;
        default:
            break;
    }
}

void CMolvaneVelquistDlg::LoggerReady(const QString& place) {
    // Auto download needs a session, the setting on and readings on the logger, and m_autoDownload
    // must agree for this place.
    if (!m_session || !AutoDownloadSetting() || m_recording.m_count <= 0) return;
    if (!m_autoDownload.Ready(place)) return;
    // Once the session's handler has returned, as the button's click would come.
    QTimer::singleShot(0, this,
                       [this] { static_cast<QPushButton*>(Control(IDC_DOWNLOAD))->click(); });
}

void CMolvaneVelquistDlg::ShowAbout() {
    CAboutDlg about(this);
    about.exec();
}
