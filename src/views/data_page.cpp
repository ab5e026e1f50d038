#include "views/data_page.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPalette>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <algorithm>
#include <vector>

#include "recording/page_texts.h"
#include "views/dialog_layout.h"

namespace {

constexpr int kListId = 1081;
constexpr QRect kListDialogUnits(0, 0, 205, 238);
constexpr int kPageWidth = 205;  // dialog units of page 139
constexpr int kPageHeight = 239;

// Column widths in pixels at factor 1: number, time, temperature, humidity.
constexpr int kColumnWidths[] = {45, 110, 80, 75};

// What a cell of the list needs for a text: the width the list's style gives an item of it, as
// the view measures its cells, and the grid line beside it.
int CellWidth(const QTableView& list, const QString& text) {
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.font = list.font();
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = text;
    option.displayAlignment = Qt::AlignCenter;
    const QSize size =
        list.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &list);
    return size.width() + (list.showGrid() ? 1 : 0);
}

// Home and End move to the first and the last reading, keeping the column, as a report list
// does; a table view would only go to the first and last cell of the current row. With no
// current cell yet, End still goes to the last reading.
class CRecordTableView : public QTableView {
  public:
    using QTableView::QTableView;

  protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
        const int rows = model() ? model()->rowCount(rootIndex()) : 0;
        if ((action != MoveHome && action != MoveEnd) || rows == 0)
            return QTableView::moveCursor(action, modifiers);
        const int column = std::max(currentIndex().column(), 0);
        return model()->index(action == MoveHome ? 0 : rows - 1, column, rootIndex());
    }
};

// Rows as tall as the font needs, fixed, so that the view never measures row contents.
void SetRowHeight(QTableView& list, const QFont& font) {
    QHeaderView* rows = list.verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(QFontMetrics(font).height() + 4);
}

}  // namespace

CRecordListModel::CRecordListModel(const CRecording& recording, QObject* parent)
    : QAbstractTableModel(parent), m_recording(recording) {}

void CRecordListModel::Rebuild() {
    beginResetModel();
    m_columns = ListColumnCount(m_recording);
    // The reading arrays end at their capacity, whatever a damaged count may claim.
    m_rows = std::clamp(m_recording.m_shownCount, 0, kMaxReadings);
    endResetModel();
}

int CRecordListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int CRecordListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_columns;
}

QVariant CRecordListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows || index.column() >= m_columns) return {};
    switch (role) {
        case Qt::DisplayRole:
            return ListCellText(m_recording, index.row(), index.column());
        case Qt::TextAlignmentRole:
            return int(Qt::AlignCenter);
        case Qt::ForegroundRole:
            if (ListCellOutOfLimit(m_recording, index.row(), index.column()))
                return kOutOfLimitColor;
            return {};
        default:
            return {};
    }
}

QVariant CRecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns) return {};
    switch (role) {
        case Qt::DisplayRole:
            return ListColumnHeading(section);
        case Qt::TextAlignmentRole:
            return int(Qt::AlignCenter);
        default:
            return {};
    }
}

CDataFormView::CDataFormView(CRecording& recording, QWidget* parent)
    : QWidget(parent), m_recording(recording), m_font(DialogFont()) {
    setFont(m_font);
    const DialogBaseUnits units = BaseUnitsOf(m_font);
    resize(DialogUnitsToPixels(QRect(0, 0, kPageWidth, kPageHeight), units).size());

    m_model = new CRecordListModel(recording, this);
    m_list = new CRecordTableView(this);
    m_list->setObjectName(QString::number(kListId));
    m_list->setGeometry(DialogUnitsToPixels(kListDialogUnits, units));
    m_list->setFont(m_font);
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->setWordWrap(false);
    m_list->setCornerButtonEnabled(false);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_list->horizontalHeader()->setStretchLastSection(false);
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    SetRowHeight(*m_list, m_font);

    // The selection stays marked when the focus goes elsewhere, e.g. to the chart beside it.
    QPalette palette = m_list->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    m_list->setPalette(palette);
}

void CDataFormView::Rebuild() {
    m_model->Rebuild();
    FitColumns();
}

void CDataFormView::FitColumns() {
    const int columns = m_model->columnCount();
    const std::vector<QStringList> widest = ListColumnWidestTexts(m_recording);
    std::vector<int> need(static_cast<size_t>(columns)), width(need);
    int total = 0, spare = 0;
    for (int c = 0; c < columns; ++c) {
        int n = m_list->horizontalHeader()->sectionSizeHint(c);
        if (size_t(c) < widest.size())
            for (const QString& text : widest[size_t(c)]) n = std::max(n, CellWidth(*m_list, text));
        need[size_t(c)] = n;
        width[size_t(c)] = std::max(n, int(float(kColumnWidths[c]) * m_scale));
        total += width[size_t(c)];
        spare += width[size_t(c)] - n;
    }
    const int over = total - RoomForColumns();
    for (int c = 0; c < columns && over > 0; ++c) {
        const int surplus = width[size_t(c)] - need[size_t(c)];
        // Rounded up, so the columns end within the room; never below what the texts need.
        const int cut = over >= spare ? surplus : (surplus * over + spare - 1) / spare;
        width[size_t(c)] -= std::min(cut, surplus);
    }
    for (int c = 0; c < columns; ++c) m_list->setColumnWidth(c, width[size_t(c)]);
}

int CDataFormView::RoomForColumns() const {
    const int frame = 2 * m_list->frameWidth();
    int room = m_list->width() - frame;
    const int rowsHeight = m_model->rowCount() * m_list->verticalHeader()->defaultSectionSize();
    const int shownHeight =
        m_list->height() - frame - m_list->horizontalHeader()->sizeHint().height();
    if (rowsHeight > shownHeight) room -= m_list->verticalScrollBar()->sizeHint().width();
    return room;
}

// The list always fills the page from its top-left corner, wherever the page lies on screen.
void CDataFormView::Rescale(float scale, int /*left*/, int /*top*/) {
    m_scale = scale;
    const QFont font = ScaledFont(m_font, scale);
    m_list->setFont(font);
    SetRowHeight(*m_list, font);
    const QSize size = m_list->size();
    m_list->setGeometry(0, 0, int(float(size.width()) * scale), int(float(size.height()) * scale));
    Rebuild();
}
