/*
 * Builds the recording summary page as a grid of labels placed from a table in dialog units, plus
 * a hidden two-column list for the export. The constructor creates one label per kStatics entry in
 * table order and stores them in m_statics, so every lookup pairs a table index with the same
 * vector index. The owner fills the page through SetCaptions, UpdateHumidityRows, ShowValues and
 * FillSummaryList, each reading texts from the recording or the text tables. Rescale then resizes
 * the labels and their fonts by a factor about their position on screen.
 */
#include "views/summary_page.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QTextOption>
#include <QTreeWidget>
#include <iterator>

#include "recording/page_texts.h"
#include "texts/texts.h"
#include "views/dialog_layout.h"

namespace {

// Role decides each label's alignment, its colour and whether it is drawn as a box; only
// Description gets the wrapping label class.
enum class Role { Caption, CaptionRight, HeaderValue, Description, TempValue, HumiValue, Frame };

// One row of the layout table; id doubles as the label's object name and as the key Control
// searches for.
struct StaticDef {
    int id;
    int x, y, width, height;  // dialog units of page 138
    Role role;
    unsigned text;  // caption text number, 0 for values and frames
};

// The 34 statics of the page, in the order in which they are laid out.
constexpr StaticDef kStatics[] = {
    {1038, 4, 4, 71, 8, Role::Caption, 5},         {1039, 4, 20, 71, 8, Role::Caption, 6},
    {1040, 4, 36, 71, 8, Role::Caption, 7},        {1041, 4, 52, 71, 8, Role::Caption, 8},
    {1042, 4, 68, 71, 8, Role::Caption, 9},        {1112, 4, 84, 71, 8, Role::CaptionRight, 20},
    {1058, 8, 126, 49, 8, Role::Caption, 10},      {1059, 8, 143, 49, 8, Role::Caption, 11},
    {1060, 8, 160, 49, 8, Role::Caption, 12},      {1061, 121, 125, 63, 8, Role::Caption, 13},
    {1062, 121, 149, 63, 8, Role::Caption, 14},    {1063, 8, 187, 49, 8, Role::Caption, 15},
    {1064, 8, 204, 49, 8, Role::Caption, 16},      {1065, 12, 221, 49, 8, Role::Caption, 17},
    {1066, 121, 186, 63, 8, Role::Caption, 18},    {1067, 121, 210, 63, 8, Role::Caption, 19},
    {1043, 78, 4, 106, 10, Role::HeaderValue, 0},  {1069, 78, 20, 106, 10, Role::HeaderValue, 0},
    {1070, 78, 36, 106, 10, Role::HeaderValue, 0}, {1071, 78, 52, 106, 10, Role::HeaderValue, 0},
    {1047, 78, 68, 106, 10, Role::HeaderValue, 0}, {1113, 78, 84, 120, 30, Role::Description, 0},
    {1072, 59, 125, 49, 10, Role::TempValue, 0},   {1049, 59, 142, 49, 10, Role::TempValue, 0},
    {1073, 59, 159, 49, 10, Role::TempValue, 0},   {1074, 135, 135, 49, 10, Role::TempValue, 0},
    {1075, 135, 159, 49, 10, Role::TempValue, 0},  {1076, 59, 186, 49, 10, Role::HumiValue, 0},
    {1077, 59, 203, 49, 10, Role::HumiValue, 0},   {1078, 59, 220, 49, 10, Role::HumiValue, 0},
    {1079, 135, 195, 49, 10, Role::HumiValue, 0},  {1080, 135, 220, 49, 10, Role::HumiValue, 0},
    {1131, 5, 116, 192, 58, Role::Frame, 0},       {1068, 5, 177, 192, 58, Role::Frame, 0},
};

// Object name of the hidden item list, so it can be found by its number like the statics, though
// Control does not return it.
constexpr int kItemListId = 1081;
// Column widths in pixels, not dialog units: setColumnWidth gets them unconverted.
constexpr int kItemColumnWidth = 150;
// The page's own size, converted with the font's base units in the constructor to size the widget.
constexpr int kPageWidth = 205;  // dialog units
constexpr int kPageHeight = 307;

// Rows the export takes from the item list: identity .. temperature lower limit, and the
// humidity rows for temperature-humidity loggers. The description is not among them.
constexpr int kListRowsTemp = 10;
// Temperature-humidity recordings take five rows more than temperature ones; FillSummaryList
// indexes the recording's labels and values up to this count, so both must hold at least that many
// entries.
constexpr int kListRowsHumi = 15;

// A description fills up to 64 bytes: it wraps over the room down to the temperature frame, at
// word boundaries or, for a word longer than the line, anywhere in it.
class WrappingLabel : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    // Paints only the text, with no frame or background, and takes the pen from the palette's
    // foreground role so the blue set for descriptions is kept.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QTextOption option(alignment());
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(QRectF(contentsRect()), text(), option);
    }
};

// An invalid colour means the label keeps the colour it inherits; the constructor checks validity
// before touching the palette, so captions and frames are left as they are.
QColor TextColour(Role role) {
    switch (role) {
        case Role::HeaderValue:
        case Role::Description:
            return QColor(0, 0, 200);
        case Role::TempValue:
            return QColor(255, 60, 60);
        case Role::HumiValue:
            return QColor(200, 130, 50);
        default:
            return QColor();
    }
}

}  // namespace

CSummFormView::CSummFormView(CRecording& recording, QWidget* parent)
    : QWidget(parent), m_recording(recording), m_font(DialogFont()) {
    setFont(m_font);
    // Base units come from the dialog font, so all geometry below follows that font's metrics.
    const DialogBaseUnits units = BaseUnitsOf(m_font);
    resize(DialogUnitsToPixels(QRect(0, 0, kPageWidth, kPageHeight), units).size());

    m_statics.reserve(std::size(kStatics));
    // Builds exactly one label per table entry, in order; from here on m_statics[i] is the label
    // of kStatics[i].
    for (const StaticDef& def : kStatics) {
        auto* label = def.role == Role::Description ? new WrappingLabel(this) : new QLabel(this);
        // The id as object name lets callers and tests find a label by its control number.
        label->setObjectName(QString::number(def.id));
        label->setGeometry(DialogUnitsToPixels(QRect(def.x, def.y, def.width, def.height), units));
        label->setFont(m_font);
        switch (def.role) {
            case Role::Caption:
                label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                break;
            case Role::CaptionRight:
                label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                break;
            case Role::HeaderValue:
                label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                break;
            case Role::Description:
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                // Word wrap is set as well, which bears on the label's size hint; the painting
                // itself is done by WrappingLabel.
                label->setWordWrap(true);
                break;
            case Role::TempValue:
            case Role::HumiValue:
                label->setAlignment(Qt::AlignCenter);
                break;
            case Role::Frame:
                // A frame is a label without text whose box outlines a group of values.
                label->setFrameStyle(QFrame::Box | QFrame::Sunken);
                break;
        }
        if (const QColor colour = TextColour(def.role); colour.isValid()) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, colour);
            label->setPalette(palette);
        }
        m_statics.push_back(label);
    }
    // The values lie inside the frames and paint no background of their own (the page shows
    // through), so the frames go below them.
    for (QLabel* label : m_statics)
        if (label->frameShape() != QFrame::NoFrame) label->lower();

    // The list sits at the page's bottom edge: its top 289 plus height 18 meets the page height
    // 307.
    m_itemList = new QTreeWidget(this);
    m_itemList->setObjectName(QString::number(kItemListId));
    m_itemList->setGeometry(DialogUnitsToPixels(QRect(1, 289, 188, 18), units));
    m_itemList->setRootIsDecorated(false);
    m_itemList->setColumnCount(2);
    // Header captions are loaded once here; SetCaptions does not touch them.
    m_itemList->setHeaderLabels({LoadText(35), LoadText(36)});
    m_itemList->header()->setDefaultAlignment(Qt::AlignCenter);
    m_itemList->header()->setStretchLastSection(false);
    m_itemList->setColumnWidth(0, kItemColumnWidth);
    m_itemList->setColumnWidth(1, kItemColumnWidth);
    // Kept hidden: it exists only for the export, reached through ItemList.
    m_itemList->hide();
}

// Linear search over the 34 table entries; the index found in kStatics selects the label in
// m_statics, which relies on both keeping the same order. Any id not in the table gives null, the
// item list's 1081 included.
QLabel* CSummFormView::Control(int id) const {
    for (size_t i = 0; i < std::size(kStatics); ++i)
        if (kStatics[i].id == id) return m_statics[i];
    return nullptr;
}

void CSummFormView::SetCaptions() {
    // Entries with text 0 are values and frames and keep whatever text they hold.
    for (size_t i = 0; i < std::size(kStatics); ++i)
        if (kStatics[i].text != 0) m_statics[i]->setText(LoadText(kStatics[i].text));
}

void CSummFormView::UpdateHumidityRows() {
    // Only humidity rows are touched; Control's result is used without a check, so each of their
    // caption and control ids must be in kStatics.
    for (const SummaryRow& row : kSummaryRows) {
        if (!row.humidity) continue;
        const bool visible = SummaryRowVisible(m_recording, row);
        Control(row.captionId)->setVisible(visible);
        Control(row.controlId)->setVisible(visible);
    }
    // Schedules one repaint of the whole page once all visibility changes are made.
    update();
}

void CSummFormView::ShowValues() {
    // Rows for which SummaryValueText gives no text keep their previous value; nothing is cleared
    // here.
    for (const SummaryRow& row : kSummaryRows)
        if (const std::optional<QString> text = SummaryValueText(m_recording, row))
            Control(row.controlId)->setText(*text);
}

void CSummFormView::FillSummaryList() {
    // Clearing first keeps repeated fills from stacking rows.
    m_itemList->clear();
    // The row count follows the logger kind, not the number of readings.
    const int rows = KindInfo(m_recording.m_kind).humidity ? kListRowsHumi : kListRowsTemp;
    QList<QTreeWidgetItem*> items;
    items.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        // Each item pairs the row's label with the value text at the same index.
        auto* item = new QTreeWidgetItem({m_recording.m_labels[i], m_recording.m_values[i]});
        item->setTextAlignment(0, Qt::AlignCenter);
        item->setTextAlignment(1, Qt::AlignCenter);
        items.append(item);
    }
    m_itemList->addTopLevelItems(items);
}

void CSummFormView::Rescale(float scale, int left, int top) {
    // Stored only for Scale(); the factor is absolute for the font, since Rescale derives it from
    // the unscaled m_font each time.
    m_scale = scale;
    const QFont font = ScaledFont(m_font, scale);
    // Each control is scaled about its centre as it lies on screen, then placed back relative
    // to the page's own scaled position, as every window of the program does.
    const QPoint screen(left, top);
    // Scaled page origin: left 100, top 40 and scale 1.5 give an offset of (150, 60), subtracted
    // once the screen-space rectangle has been scaled.
    const QPoint offset(int(scale * float(left)), int(scale * float(top)));
    // Only the statics are rescaled; the hidden item list keeps its geometry and font.
    for (QLabel* label : m_statics) {
        label->setFont(font);
        label->setGeometry(
            ScaleAboutCentre(label->geometry().translated(screen), scale).translated(-offset));
    }
}
