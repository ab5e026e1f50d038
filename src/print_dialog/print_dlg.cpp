/*
 * Runs the print preview and printing of a recording. The controls are built from a table of
 * dialog-unit rectangles, and each one is found again by its id as object name. A page is rendered
 * into an image at screen resolution and painted scaled into the preview area; text pages show
 * half a page at a time under a scroll bar and the mouse wheel. The free functions hold the rules
 * for the pages edit, navigation, wheel notches and print scale, and the methods apply them to the
 * widgets. m_mode 1 goes with the Curve radio and 2 with Text. exec runs Initialise before the
 * dialog shows.
 */
#include "print_dialog/print_dlg.h"

#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <memory>

#include "recording/local_time.h"
#include "recording/recording.h"
#include "texts/texts.h"
#include "views/dialog_behaviour.h"
#include "views/dialog_layout.h"

// Reads only the leading digits, then clamps to 1..99 and returns a replacement text only when it
// clamps. "150" gives 99 and "99", "" or "0" gives 1 and "1", and "12x" gives 12 with its text
// unchanged.
PagesEditValue ReadPagesEdit(const QString& text) {
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) break;
        // The cap at 100000 keeps a long run of digits from overflowing int; any capped value
        // still ends up as 99.
        value = std::min(value * 10 + (c.unicode() - '0'), 100000);
    }
    if (value > 99) return {99, QStringLiteral("99")};
    if (value < 1) return {1, QStringLiteral("1")};
    return {value, text};
}

// Each end's buttons are disabled at that end, so with a single page all four are off.
NavigationState Navigation(int currentPage, int totalPages) {
    NavigationState n;
    n.first = n.previous = currentPage != 1;
    n.next = n.last = currentPage != totalPages;
    return n;
}

// Moves are clamped to 1..totalPages, and an unknown button id leaves the page as it is.
int PageAfterButton(int button, int currentPage, int totalPages) {
    switch (button) {
        case kPrnFirst:
            return 1;
        case kPrnPrevious:
            return std::max(currentPage - 1, 1);
        case kPrnNext:
            return std::min(currentPage + 1, totalPages);
        case kPrnLast:
            return totalPages;
        default:
            return currentPage;
    }
}

// Only whole notches of ±120 move the position, by 20 units each, the bar's page step. The
// overscroll counts notches pushed past an end and falls back to 0 inside the range. From position
// 0 going up, the notches give overscroll -1 (Scroll), then -2 and -3 (Nothing), then -4
// (PreviousPage); so the fourth notch past the end turns the page.
WheelStep WheelNotch(int position, int maxPosition, int overscroll, int delta) {
    if (delta == -120) position += 20;
    if (delta == 120) position -= 20;
    WheelStep step;
    if (position < 0) {
        step.position = 0;
        step.overscroll = overscroll - 1;
    } else if (position > maxPosition) {
        step.position = maxPosition;
        step.overscroll = overscroll + 1;
    } else {
        step.position = position;
        step.overscroll = 0;
    }
    if (step.overscroll >= -1 && step.overscroll <= 1)
        step.action = WheelAction::Scroll;
    else if (step.overscroll > 3)
        step.action = WheelAction::NextPage;
    else if (step.overscroll < -3)
        step.action = WheelAction::PreviousPage;
    else
        step.action = WheelAction::Nothing;
    return step;
}

// Scales the nominal page to fit the printable area on both axes. An A4 portrait text page of 200
// x 287 mm gives min(200/197.3, 287/284.3) = 1.0095.
float PrintScale(PageKind kind, double widthMm, double heightMm) {
    // The nominal page with its margins: 284.3 x 197.3 mm across, or the other way up.
    const double across = kind == PageKind::Curve ? 284.3 : 197.3;
    const double down = kind == PageKind::Curve ? 197.3 : 284.3;
    return float(std::min(widthMm / across, heightMm / down));
}

namespace {

// The dialog's size in dialog units, turned into pixels with the dialog font's base units.
constexpr QSize kPrintDialogDlu(599, 414);
const QColor kInvalidTimeColour(200, 0, 0);
const QColor kTextPageBackground(215, 215, 215);
// Hides the seconds, though PickerTime still reads them.
const QString kPickerFormat = QStringLiteral("yyyy-MM-dd HH:mm");

// The drawing area: a frame the dialog paints the page into. Wheel turns go on to the dialog.
class PreviewArea : public QWidget {
  public:
    // Keeps a reference to the dialog that owns it as a child, so the dialog outlives it. Painting
    // is left wholly to PaintArea.
    explicit PreviewArea(CMvrdPrintDlg& dialog, QWidget* parent)
        : QWidget(parent), m_dialog(dialog) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        m_dialog.PaintArea(p, rect());
    }

  private:
    CMvrdPrintDlg& m_dialog;
};

// The glyphs of the page buttons: bars and triangles pointing the way the button goes.
QIcon PageGlyph(int button, const QColor& ink) {
    // The glyph is drawn on a transparent 12 x 12 pixmap. For First, the triangle has its tip at x
    // 3 and its base at x 10, with the bar at x 1 to 3; Previous moves the tip to 2 and the base
    // to 9, and the right-pointing glyphs mirror these.
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    const bool left = button == kPrnFirst || button == kPrnPrevious;
    const bool bar = button == kPrnFirst || button == kPrnLast;
    const int tipX = left ? (bar ? 3 : 2) : (bar ? 9 : 10);
    const int baseX = left ? (bar ? 10 : 9) : (bar ? 2 : 3);
    const QPointF triangle[] = {{double(tipX), 6.0}, {double(baseX), 1.0}, {double(baseX), 11.0}};
    p.drawPolygon(triangle, 3);
    if (bar) p.drawRect(QRectF(left ? 1 : 9, 1, 2, 10));
    return QIcon(pixmap);
}

// The widget type each row of the template creates.
enum class Kind {
    kArea,
    kScrollBar,
    kLabel,
    kRightLabel,
    kPageButton,
    kGroup,
    kButton,
    kPagesEdit,
    kUpDown,
    kRadio,
    kPicker
};

// id becomes the widget's object name, and dlu is its geometry in dialog units.
struct ControlSpec {
    int id;
    Kind kind;
    QRect dlu;
    const char* text;  // the template's text
};

// In template order; group boxes are lowered under their contents.
const ControlSpec kControls[] = {
    {kPrnArea, Kind::kArea, {7, 7, 576, 321}, ""},
    {kPrnScrollBar, Kind::kScrollBar, {582, 7, 12, 321}, ""},
    {kPrnPageLabel, Kind::kLabel, {547, 333, 33, 8}, "100/100"},
    {kPrnFirst, Kind::kPageButton, {469, 330, 14, 14}, ""},
    {kPrnPrevious, Kind::kPageButton, {489, 330, 14, 14}, ""},
    {kPrnNext, Kind::kPageButton, {507, 330, 14, 14}, ""},
    {kPrnLast, Kind::kPageButton, {525, 330, 14, 14}, ""},
    {kPrnSettingsGroup, Kind::kGroup, {9, 338, 407, 71}, "PreView Settings:"},
    {kPrnPreview, Kind::kButton, {21, 354, 50, 14}, "Preview"},
    {kPrnPagesLabel, Kind::kRightLabel, {83, 359, 47, 8}, "Print Pages:"},
    {kPrnPages, Kind::kPagesEdit, {133, 357, 20, 12}, ""},
    {kPrnPagesUpDown, Kind::kUpDown, {153, 357, 11, 12}, ""},
    {kPrnKindGroup, Kind::kGroup, {287, 348, 103, 24}, ""},
    {kPrnCurve, Kind::kRadio, {293, 358, 38, 10}, "Curver"},
    {kPrnText, Kind::kRadio, {343, 358, 31, 10}, "Text"},
    {kPrnStartLabel, Kind::kRightLabel, {81, 386, 50, 8}, "Start Time:"},
    {kPrnStartTime, Kind::kPicker, {133, 385, 100, 13}, ""},
    {kPrnEndLabel, Kind::kRightLabel, {237, 386, 50, 8}, "End Time:"},
    {kPrnEndTime, Kind::kPicker, {291, 385, 100, 13}, ""},
    {kPrnPrint, Kind::kButton, {425, 380, 40, 27}, "Print"},
    {kPrnExit, Kind::kButton, {539, 386, 50, 17}, "Exit"},
};

// The runtime texts by control.
const std::pair<int, unsigned> kTexts[] = {
    {kPrnSettingsGroup, 42}, {kPrnPreview, 43}, {kPrnPagesLabel, 44},
    {kPrnCurve, 45},         {kPrnText, 46},    {kPrnStartLabel, 47},
    {kPrnEndLabel, 48},      {kPrnPrint, 49},   {kPrnExit, 50},
};

}  // namespace

// Only the widgets are built here; their texts, times and the preview wait for Initialise in exec.
CMvrdPrintDlg::CMvrdPrintDlg(const CRecording& recording, QWidget* parent)
    : QDialog(parent), m_recording(recording) {
    setWindowTitle(QStringLiteral("Print Preview"));
    CreateControls();
}

CMvrdPrintDlg::~CMvrdPrintDlg() = default;

// Every widget is parented to the dialog and named by its id number, which is the key Control
// looks the widget up by.
void CMvrdPrintDlg::CreateControls() {
    const QFont font = DialogFont();
    const DialogBaseUnits units = BaseUnitsOf(font);
    setFont(font);
    resize(DialogUnitsToPixels(QRect(QPoint(0, 0), kPrintDialogDlu), units).size());
    for (const ControlSpec& c : kControls) {
        const QString text = QString::fromLatin1(c.text);
        QWidget* w = nullptr;
        switch (c.kind) {
            case Kind::kArea:
                w = new PreviewArea(*this, this);
                break;
            case Kind::kScrollBar:
                w = new QScrollBar(Qt::Vertical, this);
                break;
            case Kind::kLabel:
            case Kind::kRightLabel: {
                auto* label = new QLabel(text, this);
                label->setAlignment((c.kind == Kind::kRightLabel ? Qt::AlignRight : Qt::AlignLeft) |
                                    Qt::AlignTop);
                w = label;
                break;
            }
            case Kind::kPageButton: {
                auto* button = new QPushButton(this);
                // The buttons do not become default on focus, which leaves Enter to keyPressEvent.
                button->setAutoDefault(false);
                button->setIcon(PageGlyph(c.id, palette().color(QPalette::ButtonText)));
                w = button;
                break;
            }
            case Kind::kGroup:
                w = new QGroupBox(text, this);
                break;
            case Kind::kButton: {
                auto* button = new QPushButton(text, this);
                button->setAutoDefault(false);
                w = button;
                break;
            }
            case Kind::kPagesEdit: {
                auto* edit = new QLineEdit(this);
                edit->setAlignment(Qt::AlignHCenter);
                // Only digits can be typed; an empty edit is allowed and reads as 1.
                edit->setValidator(new QRegularExpressionValidator(
                    QRegularExpression(QStringLiteral("[0-9]*")), edit));
                w = edit;
                break;
            }
            case Kind::kUpDown: {
                // Two arrows one above the other, stepping the pages edit within 1 to 99.
                auto* box = new QWidget(this);
                for (const bool up : {true, false}) {
                    auto* arrow = new QToolButton(box);
                    arrow->setObjectName(up ? QStringLiteral("up") : QStringLiteral("down"));
                    arrow->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
                    arrow->setAutoRepeat(true);
                    // In text mode the edit is disabled and the arrows do nothing. A step from 99
                    // up stays at 99.
                    connect(arrow, &QToolButton::clicked, this, [this, up] {
                        auto* edit = static_cast<QLineEdit*>(Control(kPrnPages));
                        if (!edit->isEnabled()) return;
                        const int now = ReadPagesEdit(edit->text()).pages;
                        edit->setText(QString::number(std::clamp(now + (up ? 1 : -1), 1, 99)));
                    });
                }
                w = box;
                break;
            }
            case Kind::kRadio:
                w = new QRadioButton(text, this);
                break;
            case Kind::kPicker: {
                auto* picker = new QDateTimeEdit(this);
                picker->setCalendarPopup(true);
                w = picker;
                break;
            }
        }
        w->setObjectName(QString::number(c.id));
        w->setGeometry(DialogUnitsToPixels(c.dlu, units));
        // Group boxes are created before their contents, so they must be lowered to stay beneath
        // them.
        if (c.kind == Kind::kGroup) w->lower();
    }
    // The arrows split the box's height, so they are placed only after the box has its geometry.
    PlaceUpDownArrows();

    auto button = [this](int id) { return static_cast<QAbstractButton*>(Control(id)); };
    connect(button(kPrnPreview), &QAbstractButton::clicked, this, [this] { OnPreview(); });
    connect(button(kPrnCurve), &QAbstractButton::clicked, this, [this] { OnCurve(); });
    connect(button(kPrnText), &QAbstractButton::clicked, this, [this] { OnText(); });
    connect(button(kPrnPrint), &QAbstractButton::clicked, this, [this] { PrintAll(); });
    // Exit accepts the dialog; reject is made to do nothing.
    connect(button(kPrnExit), &QAbstractButton::clicked, this, [this] { accept(); });
    for (const int id : {kPrnFirst, kPrnPrevious, kPrnNext, kPrnLast})
        connect(button(id), &QAbstractButton::clicked, this, [this, id] { OnPageButton(id); });
    connect(static_cast<QDateTimeEdit*>(Control(kPrnStartTime)), &QDateTimeEdit::dateTimeChanged,
            this, [this] { OnStartChanged(); });
    connect(static_cast<QDateTimeEdit*>(Control(kPrnEndTime)), &QDateTimeEdit::dateTimeChanged,
            this, [this] { OnEndChanged(); });
    connect(static_cast<QLineEdit*>(Control(kPrnPages)), &QLineEdit::textChanged, this,
            [this] { OnPagesEditChanged(); });
    connect(static_cast<QScrollBar*>(Control(kPrnScrollBar)), &QScrollBar::valueChanged, this,
            [this](int position) { OnScroll(position); });
}

// Searches direct children only, so the arrows inside the up-down box are never found. An unknown
// id gives null: Enable checks for it, the casts elsewhere do not.
QWidget* CMvrdPrintDlg::Control(int id) const {
    return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void CMvrdPrintDlg::Enable(int id, bool enabled) {
    if (QWidget* w = Control(id)) w->setEnabled(enabled);
}

// Initialise runs at most once, so a second exec keeps the state the dialog was left in.
int CMvrdPrintDlg::exec() {
    Initialise();
    return QDialog::exec();
}

void CMvrdPrintDlg::Initialise() {
    if (m_initialised) return;
    m_initialised = true;
    // 1: glyphs are set at creation; nothing to navigate yet.
    SetPageLabel(-1);
    for (const int id : {kPrnFirst, kPrnPrevious, kPrnNext, kPrnLast, kPrnPreview})
        Enable(id, false);
    Control(kPrnScrollBar)->hide();
    // 2
    auto* edit = static_cast<QLineEdit*>(Control(kPrnPages));
    edit->setMaxLength(2);
    SetPagesEdit(QStringLiteral("1"));
    static_cast<QRadioButton*>(Control(kPrnCurve))->setChecked(true);
    for (const int id : {kPrnStartTime, kPrnEndTime})
        static_cast<QDateTimeEdit*>(Control(id))->setDisplayFormat(kPickerFormat);
    // 3
    for (const auto& [id, number] : kTexts) {
        QWidget* w = Control(id);
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(LoadText(number));
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(LoadText(number));
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            g->setTitle(LoadText(number));
    }
    // 4, 6, 7 (unit texts) and 9: the content measures the screen and takes the unit now.
    m_content = MakePrintContent(m_recording, logicalDpiX());
    SelectPrintRange(m_content, m_recording.m_startTime, m_recording.m_stopTime,
                     [this](const QString& m) { Tell(m); });
    SetPickerTime(kPrnStartTime, m_recording.m_startTime);
    SetPickerTime(kPrnEndTime, m_recording.m_stopTime);
    // 5
    m_previewValid = false;
    m_mode = 1;
    m_overscroll = 0;
    m_totalPages = 1;
    m_currentPage = 1;
    // 6
    m_page = QImage(10, 10, QImage::Format_RGB32);
    m_page.fill(Qt::white);
    m_srcY = 0;
    // 7
    SetPageLabel(11);
    Enable(kPrnPrint, true);
    // 8
    LayoutForScale();
    // 10
    m_hasData = m_content.selection.count > 0;
    // Without readings in the range, m_previewValid stays false and PaintArea draws nothing.
    if (!m_hasData) return;
    m_previewValid = true;
    Enable(kPrnPreview, false);
    RenderPreview(1);
}

// The shared scaling rule for a scale above 1; centred on the screen at any scale.
void CMvrdPrintDlg::LayoutForScale() {
    // Above scale 1, ScaleDialog resizes every control and returns the dialog's new size; the
    // arrows are then placed again because their box has changed.
    QSize size = this->size();
    if (m_scale > 1.0f) {
        std::vector<QWidget*> controls;
        for (const ControlSpec& c : kControls) controls.push_back(Control(c.id));
        size = ScaleDialog(*this, controls, m_scale);
        PlaceUpDownArrows();
    }
    CentreOnScreen(*this, size);
}

// The arrows share the up-down control's height.
void CMvrdPrintDlg::PlaceUpDownArrows() {
    QWidget* upDown = Control(kPrnPagesUpDown);
    // The up arrow takes the top half and the down arrow the rest, so a box 21 high gives 10 and
    // 11.
    const int half = upDown->height() / 2;
    upDown->findChild<QToolButton*>(QStringLiteral("up"))->setGeometry(0, 0, upDown->width(), half);
    upDown->findChild<QToolButton*>(QStringLiteral("down"))
        ->setGeometry(0, half, upDown->width(), upDown->height() - half);
}

void CMvrdPrintDlg::RenderPreview(int page) {
    QWidget* area = Control(kPrnArea);
    const int dpiX = area->logicalDpiX();
    const int dpiY = area->logicalDpiY();
    const QRect client = area->rect();
    auto* bar = static_cast<QScrollBar*>(Control(kPrnScrollBar));
    const PageKind kind = Kind();
    if (kind == PageKind::Curve) {
        m_dest = client;
    } else {
        // Text pages use the middle three quarters of the width: an area 800 wide gives w = 600 at
        // x = 100.
        const int w = client.width() / 4 * 3;
        m_dest = QRect((client.width() - w) / 2, 0, w, client.height());
    }
    m_srcY = 0;
    {
        // Signals are blocked so that the reset does not run OnScroll.
        const QSignalBlocker quiet(bar);
        bar->setValue(0);
    }
    // The whole page is rendered at the preview DPI and scale 1, and PaintArea scales it into
    // m_dest.
    m_page = QImage(PageSize(kind, dpiX, dpiY, 1.0f), QImage::Format_RGB32);
    m_page.fill(Qt::white);
    QPainter painter(&m_page);
    DrawPage(painter, kind, m_content, page, m_totalPages, dpiX, dpiY, 1.0f);
    painter.end();
    ShowRenderedPage();
}

void CMvrdPrintDlg::ShowRenderedPage() {
    // Only schedules a repaint; the image is not drawn again.
    Control(kPrnArea)->update();
}

void CMvrdPrintDlg::PaintArea(QPainter& painter, const QRect& client) {
    if (!m_previewValid || m_page.isNull()) return;
    if (Kind() == PageKind::Text) {
        painter.setBrush(kTextPageBackground);
        painter.drawRect(client.adjusted(0, 0, -1, -1));
    }
    // In text mode the source is a half-page slice from m_srcY; with m_srcY at most MaxScroll,
    // which is half the page height, the slice stays within the page.
    const QRect source = Kind() == PageKind::Curve
                             ? m_page.rect()
                             : QRect(0, m_srcY, m_page.width(), m_page.height() / 2);
    // Smooth: the page at screen resolution is shrunk, and thin lines must not drop out.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(m_dest, m_page, source);
}

void CMvrdPrintDlg::UpdateNavigation() {
    const NavigationState n = Navigation(m_currentPage, m_totalPages);
    Enable(kPrnFirst, n.first);
    Enable(kPrnPrevious, n.previous);
    Enable(kPrnNext, n.next);
    Enable(kPrnLast, n.last);
}

void CMvrdPrintDlg::FocusAfterTurn() {
    // Focus goes to the button that stays enabled at the first or last page; with a single page it
    // stays where it is.
    if (m_totalPages <= 1) return;
    if (m_currentPage == 1)
        Control(kPrnNext)->setFocus();
    else if (m_currentPage == m_totalPages)
        Control(kPrnPrevious)->setFocus();
}

// The label's format ends in blanks, eleven or fifteen as the situation has it; -1 is "0/0".
void CMvrdPrintDlg::SetPageLabel(int blanks) {
    auto* label = static_cast<QLabel*>(Control(kPrnPageLabel));
    if (blanks < 0) {
        label->setText(QStringLiteral("0/0"));
        return;
    }
    // Shows "current/total" followed by the blanks.
    label->setText(QStringLiteral("%1/%2").arg(m_currentPage).arg(m_totalPages) +
                   QString(blanks, QLatin1Char(' ')));
}

void CMvrdPrintDlg::SetPagesEdit(const QString& text) {
    static_cast<QLineEdit*>(Control(kPrnPages))->setText(text);
}

time64 CMvrdPrintDlg::PickerTime(int id) const {
    const QDateTime chosen = static_cast<QDateTimeEdit*>(Control(id))->dateTime();
    const QDate d = chosen.date();
    const QTime t = chosen.time();
    // The picker's fields are converted through MakeLocalTime, the same local-time rule as
    // BreakDownLocalTime, and not through QDateTime's own conversion.
    return MakeLocalTime({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()});
}

void CMvrdPrintDlg::SetPickerTime(int id, time64 t) {
    LocalFields f;
    BreakDownLocalTime(t, f);
    auto* picker = static_cast<QDateTimeEdit*>(Control(id));
    // Only the user's changes count as changes.
    const QSignalBlocker quiet(picker);
    picker->setDateTime(
        QDateTime(QDate(f.year, f.month, f.day), QTime(f.hour, f.minute, f.second)));
}

// The m_tell hook takes the messages when it is set; otherwise they appear in a message box.
void CMvrdPrintDlg::Tell(const QString& message) {
    if (m_tell) {
        m_tell(message);
        return;
    }
    QMessageBox::information(this, windowTitle(), message);
}

void CMvrdPrintDlg::OnPreview() {
    const time64 from = PickerTime(kPrnStartTime);
    const time64 to = PickerTime(kPrnEndTime);
    // A selection only counts when there is data and it succeeds, and only curve mode goes on to
    // read the pages edit and render again.
    if (m_hasData && SelectPrintRange(m_content, from, to, [this](const QString& m) { Tell(m); })) {
        if (m_mode != 1) return;
        const QString typed = static_cast<QLineEdit*>(Control(kPrnPages))->text();
        const PagesEditValue read = ReadPagesEdit(typed);
        // Only a clamped value writes its text back; a change in the page count starts the preview
        // again at page 1.
        if (read.shown != typed) SetPagesEdit(read.shown);
        if (read.pages != m_totalPages) {
            m_currentPage = 1;
            m_totalPages = read.pages;
        }
        SetPageLabel(15);
        Enable(kPrnPrint, true);
        UpdateNavigation();
        m_previewValid = true;
        RenderPreview(m_currentPage);
        Enable(kPrnPreview, false);
        FocusAfterTurn();
        return;
    }
    // On a reversed range, the pickers are reset to the selection still held in m_content.
    if (from > to) {
        SetPickerTime(kPrnStartTime, m_content.selection.start);
        SetPickerTime(kPrnEndTime, m_content.selection.end);
        // The pickers show the selection again, which is a valid one: no label stays red.
        m_startInvalid = false;
        m_endInvalid = false;
        PaintTimeLabels();
    }
}

void CMvrdPrintDlg::OnCurve() {
    // Leaving text mode restores the curve page count saved in OnText and hides the scroll bar.
    // The radio and the pages controls are set every time.
    if (m_mode == 2) {
        m_mode = 1;
        m_totalPages = m_savedCurvePages;
        m_currentPage = 1;
        SetPagesEdit(QString::number(m_totalPages));
        SetPageLabel(11);
        UpdateNavigation();
        Control(kPrnScrollBar)->hide();
        m_srcY = 0;
        RenderPreview(m_currentPage);
    }
    static_cast<QRadioButton*>(Control(kPrnCurve))->setChecked(true);
    Enable(kPrnPages, true);
    Enable(kPrnPagesUpDown, true);
    Enable(kPrnPreview, false);
}

void CMvrdPrintDlg::OnText() {
    if (m_mode == 1) {
        m_mode = 2;
        // The curve page count is saved for OnCurve, and the text page count follows from the
        // number of readings selected.
        m_savedCurvePages = m_totalPages;
        m_totalPages = TextPageCount(m_content.selection.count);
        m_currentPage = 1;
        SetPagesEdit(QString::number(m_totalPages));
        SetPageLabel(15);
        UpdateNavigation();
        auto* bar = static_cast<QScrollBar*>(Control(kPrnScrollBar));
        {
            const QSignalBlocker quiet(bar);
            bar->setRange(0, MaxScroll());
            bar->setSingleStep(1);
            // A page step of 20 matches the 20 units a wheel notch moves in WheelNotch.
            bar->setPageStep(20);
            bar->setValue(0);
        }
        bar->show();
        m_srcY = 0;
        RenderPreview(m_currentPage);
    }
    static_cast<QRadioButton*>(Control(kPrnText))->setChecked(true);
    Enable(kPrnPages, false);
    Enable(kPrnPagesUpDown, false);
    Enable(kPrnPreview, false);
}

int CMvrdPrintDlg::MaxScroll() const {
    const QWidget* area = Control(kPrnArea);
    // Half the page height in preview pixels, matching the half-page slice that PaintArea shows.
    return PageSize(Kind(), area->logicalDpiX(), area->logicalDpiY(), 1.0f).height() / 2;
}

void CMvrdPrintDlg::OnPageButton(int button) {
    m_currentPage = PageAfterButton(button, m_currentPage, m_totalPages);
    UpdateNavigation();
    SetPageLabel(15);
    // RenderPreview resets the scroll, so every page turn starts at the top of the page.
    RenderPreview(m_currentPage);
    FocusAfterTurn();
}

void CMvrdPrintDlg::OnStartChanged() {
    const time64 start = PickerTime(kPrnStartTime);
    // The start is valid when it is not after the recording's stop or the end picker. Only a valid
    // time enables Preview; an invalid one leaves Preview as it is.
    const bool valid = start <= m_recording.m_stopTime && start <= PickerTime(kPrnEndTime);
    m_startInvalid = !valid;
    if (valid) Enable(kPrnPreview, true);
    PaintTimeLabels();
}

void CMvrdPrintDlg::OnEndChanged() {
    const time64 end = PickerTime(kPrnEndTime);
    // The end mirrors the start: it is valid when it is not before the recording's start or the
    // start picker.
    const bool valid = end >= m_recording.m_startTime && PickerTime(kPrnStartTime) <= end;
    m_endInvalid = !valid;
    if (valid) Enable(kPrnPreview, true);
    PaintTimeLabels();
}

void CMvrdPrintDlg::PaintTimeLabels() {
    for (const auto& [id, invalid] :
         {std::pair{kPrnStartLabel, m_startInvalid}, std::pair{kPrnEndLabel, m_endInvalid}}) {
        QWidget* label = Control(id);
        QPalette p = label->palette();
        // Invalid labels turn red; valid ones get the dialog's own text colour back.
        p.setColor(QPalette::WindowText,
                   invalid ? kInvalidTimeColour : palette().color(QPalette::WindowText));
        label->setPalette(p);
    }
}

void CMvrdPrintDlg::OnPagesEditChanged() {
    if (PagesEditEnablesPreview(static_cast<QLineEdit*>(Control(kPrnPages))->text(), m_mode == 1))
        Enable(kPrnPreview, true);
}

void CMvrdPrintDlg::OnScroll(int position) {
    if (m_mode != 2) return;
    // The bar's range already limits the position, and the clamp holds m_srcY inside the page too.
    m_srcY = std::clamp(position, 0, MaxScroll());
    ShowRenderedPage();
}

void CMvrdPrintDlg::OnWheelNotch(int delta) {
    if (!m_previewValid || m_mode != 2) return;
    auto* bar = static_cast<QScrollBar*>(Control(kPrnScrollBar));
    const WheelStep step = WheelNotch(bar->value(), MaxScroll(), m_overscroll, delta);
    m_overscroll = step.overscroll;
    // With the bar's signals blocked, OnScroll does not run, so m_srcY is set and the area
    // repainted here.
    auto scrollTo = [&](int position) {
        const QSignalBlocker quiet(bar);
        bar->setValue(position);
        m_srcY = position;
        ShowRenderedPage();
    };
    switch (step.action) {
        case WheelAction::Scroll:
            scrollTo(step.position);
            break;
        case WheelAction::NextPage:
            if (m_currentPage < m_totalPages) OnPageButton(kPrnNext);
            break;
        case WheelAction::PreviousPage:
            if (m_currentPage > 1) {
                OnPageButton(kPrnPrevious);
                // OnPageButton leaves the new page at its top, so going backwards lands at the
                // bottom of the previous page.
                scrollTo(MaxScroll());
            }
            break;
        case WheelAction::Nothing:
            break;
    }
}

void CMvrdPrintDlg::wheelEvent(QWheelEvent* event) {
    event->accept();
    // A fine-grained wheel reports parts of a notch; whole notches of 120 count.
    m_wheelRest += event->angleDelta().y();
    // The remainder is kept between events: two events of 60 make one notch, and 250 makes two
    // notches with 10 left over.
    while (m_wheelRest >= 120 || m_wheelRest <= -120) {
        const int notch = m_wheelRest > 0 ? 120 : -120;
        m_wheelRest -= notch;
        OnWheelNotch(notch);
    }
}

void CMvrdPrintDlg::EnablePrinting(bool enabled) {
    // The Print button and the kind radios stay off until printing ends or is abandoned, so the
    // mode cannot change in between.
    for (const int id : {kPrnPrint, kPrnCurve, kPrnText}) Enable(id, enabled);
}

void CMvrdPrintDlg::PrintAll() {
    EnablePrinting(false);
    const PageKind kind = Kind();
    // Shared: pages to a file may wait for the window's word, and the printer with them.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    // Named before the dialog runs, which offers the name for a PDF file too.
    printer->setDocName(m_recording.m_id);
    // Curve pages are printed landscape and text pages portrait.
    printer->setPageOrientation(kind == PageKind::Curve ? QPageLayout::Landscape
                                                        : QPageLayout::Portrait);
    bool chosen = false;
    if (m_choosePrinter) {
        // The m_choosePrinter hook replaces the print dialog when it is set; cancelling either one
        // enables printing again.
        chosen = m_choosePrinter(*printer);
    } else {
        QPrintDialog dialog(printer.get(), this);
        // Every page is printed; printing to a PDF file stays offered for machines without a
        // printer.
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
        dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
        chosen = dialog.exec() == QDialog::Accepted;
    }
    if (!chosen) {
        EnablePrinting(true);
        return;
    }
    const QString file = printer->outputFileName();
    // Output to a file waits for the m_beforeFile hook, when one is set. The lambda holds the
    // shared printer alive, and the QPointer skips the work if the dialog is gone by the time it
    // answers.
    if (file.isEmpty() || !m_beforeFile) {
        PrintPages(*printer, kind);
        return;
    }
    m_beforeFile(file, [this, guard = QPointer<CMvrdPrintDlg>(this), printer, kind](bool go) {
        if (!guard) return;
        if (go)
            PrintPages(*printer, kind);
        else
            EnablePrinting(true);
    });
}

void CMvrdPrintDlg::PrintPages(QPrinter& printer, PageKind kind) {
    QPainter painter;
    if (!painter.begin(&printer)) {
        EnablePrinting(true);
        return;
    }
    const int dpiX = printer.logicalDpiX();
    const int dpiY = printer.logicalDpiY();
    // The printable rectangle inside the margins, in device pixels at the printer's resolution.
    const QSize area = printer.pageLayout().paintRectPixels(printer.resolution()).size();
    const float s =
        PrintScale(kind, PixelsToMm(area.width(), dpiX), PixelsToMm(area.height(), dpiY));
    int pages = 0;
    for (int page = 1; page <= m_totalPages; ++page) {
        // Printing stops at the first page the printer cannot start, and only the pages drawn are
        // counted.
        if (page > 1 && !printer.newPage()) break;
        DrawPage(painter, kind, m_content, page, m_totalPages, dpiX, dpiY, s, area);
        ++pages;
    }
    const bool ended = painter.end();
    EnablePrinting(true);
    // m_printed hears of the job only when the painter ends cleanly.
    if (ended && m_printed) m_printed({printer.outputFileName(), printer.printerName(), pages});
}

// Enter acts only on Exit, Preview, Print and the page buttons; anywhere else it is swallowed.
void CMvrdPrintDlg::keyPressEvent(QKeyEvent* event) {
    auto button = [this](int id) { return static_cast<QAbstractButton*>(Control(id)); };
    if (EnterOnlyOn(*event, focusWidget(),
                    {button(kPrnExit), button(kPrnPreview), button(kPrnPrint), button(kPrnFirst),
                     button(kPrnPrevious), button(kPrnNext), button(kPrnLast)}))
        return;
    // Escape is accepted and dropped here; other keys go on to QDialog.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Escape never closes the dialog.
void CMvrdPrintDlg::reject() {}

// The window's close box leaves as Exit does.
void CMvrdPrintDlg::closeEvent(QCloseEvent* event) {
    // Closing with the close box ends the dialog as accepted, like Exit.
    done(QDialog::Accepted);
    event->accept();
}
