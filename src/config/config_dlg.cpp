/*
 * Builds the Config dialog's widgets from a fixed table of control specs placed in dialog units,
 * and serves as the ConfigView that CConfigLogic drives. The logic reaches controls only by
 * numeric id, and Control() finds each widget again by the object name set from that id. exec()
 * runs Initialise once. Initialise seeds the start picker from the logic's clock, lets the logic
 * fill every text and start the timer, then rescales the layout. Buttons, timer ticks and the
 * close box all forward to the logic, and End stops the timer and leaves with the logic's result.
 */
#include "config/config_dlg.h"

#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimeEdit>
#include <algorithm>

#include "recording/local_time.h"
#include "texts/texts.h"
#include "views/battery_strip.h"
#include "views/dialog_behaviour.h"
#include "views/dialog_layout.h"

namespace {

// The dialog's template size in dialog units.
constexpr QSize kConfigDialogDlu(401, 222);
// The warning's colour.
constexpr QRgb kWarningColour = qRgb(255, 50, 25);

// This dialog's battery strip: like the main window's, but the kind alone decides whether the
// gauge is shown, connected or not.
class ConfigBatteryStrip : public QWidget {
  public:
    // Keeps a reference to the dialog's m_logic, which lives in the dialog that owns this strip.
    ConfigBatteryStrip(const CConfigLogic& logic, QWidget* parent)
        : QWidget(parent), m_logic(logic) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Kind and battery level are read from the logic at every paint, so RepaintBattery only
        // has to schedule an update.
        DrawBatteryStrip(p, size(), m_logic.Kind(), true,
                         BatteryLevelModulo(m_logic.BatteryLevel()));
    }

  private:
    const CConfigLogic& m_logic;
};

// Picks, in CreateControls, which widget class a spec becomes and how it is aligned, limited or
// coloured. Labels, edits and buttons each share one branch.
enum class Kind {
    kRightLabel,
    kShowEdit,
    kDefaultButton,
    kGroup,
    kDateTime,
    kTime,
    kEdit,
    kCentredEdit,
    kCentredLabel,
    kBattery,
    kButton,
    kWarning
};

// The id becomes the widget's object name, which Control() searches for, so ids must be unique
// among the dialog's children. The dlu rectangle is converted with the dialog font's base units.
struct ControlSpec {
    int id;
    Kind kind;
    QRect dlu;
    const char16_t* text;  // the template's text
};

// In template order, which is also the order they stack in: group boxes under their contents.
const ControlSpec kControls[] = {
    {kCfgIdLabel, Kind::kRightLabel, {7, 19, 27, 8}, u"ID:"},
    {kCfgIdentity, Kind::kShowEdit, {38, 18, 64, 12}, u""},
    {kCfgStatusLabel, Kind::kRightLabel, {112, 19, 36, 8}, u"STATUS:"},
    {kCfgRunState, Kind::kShowEdit, {152, 18, 164, 12}, u""},
    {kCfgExit, Kind::kDefaultButton, {344, 7, 50, 18}, u"EXIT"},
    {kCfgStartGroup, Kind::kGroup, {26, 44, 138, 36}, u"Start Time:"},
    {kCfgStartTime, Kind::kDateTime, {46, 60, 100, 13}, u""},
    {kCfgIntervalGroup, Kind::kGroup, {187, 44, 103, 36}, u"Sample Interval:"},
    {kCfgInterval, Kind::kTime, {213, 60, 52, 13}, u""},
    {kCfgDescriptionGroup, Kind::kGroup, {26, 91, 264, 36}, u"Description:"},
    {kCfgDescription, Kind::kEdit, {35, 105, 246, 12}, u""},
    {kCfgTempGroup, Kind::kGroup, {26, 136, 264, 36}, u"Temp alarm:"},
    {kCfgTempLower, Kind::kCentredEdit, {57, 150, 53, 12}, u""},
    {kCfgTempLabel, Kind::kCentredLabel, {117, 152, 68, 8}, u"静态"},
    {kCfgTempUpper, Kind::kCentredEdit, {194, 150, 53, 12}, u""},
    {kCfgHumiGroup, Kind::kGroup, {26, 179, 264, 36}, u"Humi alarm:"},
    {kCfgHumiLower, Kind::kCentredEdit, {57, 194, 53, 12}, u""},
    {kCfgHumiLabel, Kind::kCentredLabel, {117, 196, 68, 8}, u"静态"},
    {kCfgHumiUpper, Kind::kCentredEdit, {194, 194, 53, 12}, u""},
    {kCfgBattery, Kind::kBattery, {296, 48, 18, 167}, u""},
    {kCfgStart, Kind::kButton, {335, 81, 50, 16}, u"Start"},
    {kCfgStop, Kind::kButton, {335, 136, 50, 16}, u"Stop"},
    {kCfgWarning, Kind::kWarning, {319, 194, 75, 21}, u"静态"},
};

}  // namespace

// The logic's constructor only stores references, so handing it *this before any control exists is
// fine. The timer only forwards ticks to OnTimer, and the logic decides when it starts.
CConfigDlg::CConfigDlg(CRecording& recording, CLoggerLink& link, QWidget* parent)
    : QDialog(parent), m_logic(recording, link, *this) {
    setWindowTitle(QStringLiteral("Config"));
    CreateControls();
    connect(&m_timer, &QTimer::timeout, this, [this] { m_logic.OnTimer(); });
}

CConfigDlg::~CConfigDlg() = default;

void CConfigDlg::CreateControls() {
    // The font comes first because its base units convert every rectangle below, the dialog's own
    // size included.
    const QFont font = DialogFont();
    const DialogBaseUnits units = BaseUnitsOf(font);
    setFont(font);
    resize(DialogUnitsToPixels(QRect(QPoint(0, 0), kConfigDialogDlu), units).size());
    for (const ControlSpec& c : kControls) {
        const QString text = QString::fromUtf16(c.text);
        QWidget* w = nullptr;
        switch (c.kind) {
            case Kind::kRightLabel:
            case Kind::kCentredLabel:
            case Kind::kWarning: {
                auto* label = new QLabel(text, this);
                // Right labels align right, centred labels centre, and the warning aligns left.
                // All of them align to the top.
                label->setAlignment(c.kind == Kind::kRightLabel ? Qt::AlignRight | Qt::AlignTop
                                    : c.kind == Kind::kCentredLabel
                                        ? Qt::AlignHCenter | Qt::AlignTop
                                        : Qt::AlignLeft | Qt::AlignTop);
                if (c.kind == Kind::kWarning) {
                    label->setWordWrap(true);
                    QPalette palette = label->palette();
                    palette.setColor(QPalette::WindowText, QColor(kWarningColour));
                    label->setPalette(palette);
                }
                w = label;
                break;
            }
            case Kind::kShowEdit:
            case Kind::kEdit:
            case Kind::kCentredEdit: {
                auto* edit = new QLineEdit(this);
                // The identity and run state edits are disabled, so the user can only read them.
                if (c.kind == Kind::kShowEdit) edit->setEnabled(false);
                if (c.kind == Kind::kCentredEdit) {
                    edit->setAlignment(Qt::AlignHCenter);
                    // The four alarm limit fields are centred and kept to kConfigLimitChars
                    // characters.
                    edit->setMaxLength(kConfigLimitChars);
                }
                // The description's limit is set with its text (SetText), never below it.
                if (c.kind == Kind::kEdit) edit->setMaxLength(kConfigDescriptionChars);
                w = edit;
                break;
            }
            case Kind::kDefaultButton:
            case Kind::kButton: {
                auto* button = new QPushButton(text, this);
                // Only EXIT is the default button. With autoDefault off, Start and Stop do not
                // take that role when they gain focus.
                button->setDefault(c.kind == Kind::kDefaultButton);
                button->setAutoDefault(false);
                w = button;
                break;
            }
            case Kind::kGroup:
                w = new QGroupBox(text, this);
                break;
            case Kind::kDateTime: {
                auto* picker = new QDateTimeEdit(this);
                picker->setCalendarPopup(true);
                picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss "));
                picker->setAlignment(Qt::AlignRight);
                w = picker;
                break;
            }
            case Kind::kTime: {
                auto* picker = new QTimeEdit(this);
                picker->setDisplayFormat(QStringLiteral("HH:mm"));
                w = picker;
                break;
            }
            case Kind::kBattery:
                w = new ConfigBatteryStrip(m_logic, this);
                break;
        }
        // The id's decimal text is the key Control() looks up.
        w->setObjectName(QString::number(c.id));
        w->setGeometry(DialogUnitsToPixels(c.dlu, units));
        // Group boxes are frames behind their contents; they take no clicks or focus.
        if (c.kind == Kind::kGroup) w->lower();
    }
    // The table makes these three ids push buttons, so the unchecked cast holds.
    auto button = [this](int id) { return static_cast<QPushButton*>(Control(id)); };
    connect(button(kCfgStart), &QPushButton::clicked, this, [this] { m_logic.OnStart(); });
    connect(button(kCfgStop), &QPushButton::clicked, this, [this] { m_logic.OnStop(); });
    connect(button(kCfgExit), &QPushButton::clicked, this, [this] { m_logic.OnExit(); });
}

// The shared scaling rule, for a scale above 1 only.
void CConfigDlg::LayoutForScale() {
    // Written this way, a NaN scale also returns. At 1 or below, the template layout stays as
    // built.
    if (!(m_scale > 1.0f)) return;
    std::vector<QWidget*> controls;
    // The widgets are collected in table order, one for each spec.
    for (const ControlSpec& c : kControls) controls.push_back(Control(c.id));
    CentreOnScreen(*this, ScaleDialog(*this, controls, m_scale));
}

void CConfigDlg::Initialise() {
    // A test may call Initialise before exec() does. The second call must do nothing, or Init
    // would overwrite the texts and restart the timer.
    if (m_initialised) return;
    m_initialised = true;
    LocalFields now;
    // The logic's m_now clock is broken into local fields, so the picker starts at the current
    // local time to the second.
    BreakDownLocalTime(m_logic.m_now(), now);
    static_cast<QDateTimeEdit*>(Control(kCfgStartTime))
        ->setDateTime(QDateTime(QDate(now.year, now.month, now.day),
                                QTime(now.hour, now.minute, now.second)));
    m_logic.Init();
    LayoutForScale();
}

int CConfigDlg::exec() {
    Initialise();
    return QDialog::exec();
}

QWidget* CConfigDlg::Control(int id) const {
    // Only direct children are searched; every control is created with the dialog as its parent.
    // An unknown id yields null, which Enable and Show check for and the other accessors do not.
    return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

// The limit is raised before setText, because a line edit cuts text to its maximum length. A
// description ten characters over kConfigDescriptionChars raises the limit to that length, so it
// shows whole.
void CConfigDlg::SetText(int id, const QString& text) {
    QWidget* w = Control(id);
    // A logger's description may be longer than what may be typed: shown whole, it only
    // cannot grow (a changed one longer than the limit is refused at Start).
    if (id == kCfgDescription)
        static_cast<QLineEdit*>(w)->setMaxLength(
            std::max<int>(kConfigDescriptionChars, int(text.size())));
    // Pickers and the battery strip match none of these classes and ignore the text.
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
    else if (auto* button = qobject_cast<QPushButton*>(w))
        button->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        group->setTitle(text);
}

QString CConfigDlg::Text(int id) const {
    QWidget* w = Control(id);
    // Pickers, the battery strip and an unknown id (qobject_cast of null is null) all give an
    // empty string.
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QPushButton*>(w)) return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title();
    return QString();
}

void CConfigDlg::Enable(int id, bool enabled) {
    if (QWidget* w = Control(id)) w->setEnabled(enabled);
}

void CConfigDlg::Show(int id, bool shown) {
    if (QWidget* w = Control(id)) w->setVisible(shown);
}

time64 CConfigDlg::ChosenStart() const {
    // The picker's fields go back through MakeLocalTime, the inverse of the breakdown used to seed
    // it in Initialise.
    const QDateTime chosen = static_cast<QDateTimeEdit*>(Control(kCfgStartTime))->dateTime();
    const QDate d = chosen.date();
    const QTime t = chosen.time();
    return MakeLocalTime({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()});
}

int CConfigDlg::ChosenIntervalMinutes() const {
    const QTime t = static_cast<QTimeEdit*>(Control(kCfgInterval))->time();
    // A time of 01:30 gives 90 minutes. A time of 00:00 gives 0, which the logic's interval check
    // refuses.
    return t.hour() * 60 + t.minute();
}

void CConfigDlg::SetIntervalMinutes(int minutes) {
    // 90 minutes shows as 01:30. The hours wrap at a day: 1500 minutes gives hour 25 % 24 = 1 and
    // minute 0, so 01:00.
    static_cast<QTimeEdit*>(Control(kCfgInterval))
        ->setTime(QTime((minutes / 60) % 24, minutes % 60, 0));
}

bool CConfigDlg::Ask(const QString& question) {
    // The test seams, when set, replace the modal boxes entirely.
    if (m_ask) return m_ask(question);
    return QMessageBox::question(this, windowTitle(), question,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void CConfigDlg::Tell(const QString& message) {
    if (m_tell) {
        m_tell(message);
        return;
    }
    QMessageBox::information(this, windowTitle(), message);
}

void CConfigDlg::RepaintBattery() {
    // The battery strip is always in the table, so the lookup is not checked for null.
    Control(kCfgBattery)->update();
}

void CConfigDlg::StartTimer(int milliseconds) {
    m_timer.start(milliseconds);
}

void CConfigDlg::End(int result) {
    // m_ending tells closeEvent the dialog is already leaving, so a close that follows does not
    // call OnExit again.
    m_ending = true;
    m_timer.stop();
    done(result);
}

// Enter acts only on EXIT, Start and Stop; anywhere else it is swallowed.
void CConfigDlg::keyPressEvent(QKeyEvent* event) {
    // EnterOnlyOn returns true when it has handled the key: it acted on one of these buttons or
    // swallowed Enter.
    auto button = [this](int id) { return static_cast<QAbstractButton*>(Control(id)); };
    if (EnterOnlyOn(*event, focusWidget(), {button(kCfgExit), button(kCfgStart), button(kCfgStop)}))
        return;
    QDialog::keyPressEvent(event);
}

// Escape never closes the dialog.
void CConfigDlg::reject() {}

// The window's close box leaves as EXIT does.
void CConfigDlg::closeEvent(QCloseEvent* event) {
    // OnExit leads back to End, so this path closes with the same result as the EXIT button.
    if (!m_ending) m_logic.OnExit();
    event->accept();
}
