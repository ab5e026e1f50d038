/*
 * Browses the archive in three steps, each read off the window's thread. Changing the period, or
 * the whole-history box, reads the loggers. Choosing a logger reads its stretches, and the latest
 * one is selected. Show reads the chosen stretch's readings and passes them to the ShowStretch
 * callback. Each kind of read numbers its requests and applies an answer only if its number is
 * still the latest. m_reads counts every read in flight, stale ones included, until its answer
 * arrives.
 */
#include "app/history_dialog.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/escaped_text.h"
#include "platform/off_thread.h"
#include "recording/logger_kind.h"
#include "texts/own_texts.h"
#include "views/dialog_layout.h"

namespace {

// The default period starts this many days before the dialog opened.
constexpr int kDefaultDays = 30;
// The period's edits settle before the archive is read again.
constexpr int kPeriodSettleMs = 400;

// A zero time, or one that cannot be broken into local fields, shows as "-".
QString TimeText(time64 t) {
    LocalFields f;
    return t != 0 && BreakDownLocalTime(t, f) ? DateTimeText(f) : QStringLiteral("-");
}

// A table of read-only rows, chosen whole; the column widening, if any, gets the room left.
QTableWidget* NewTable(const std::initializer_list<OwnText> headers, int widening,
                       QWidget* parent) {
    // Starts with no rows. Headers come in the given order, so column indexes follow the
    // initializer list.
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    QStringList labels;
    for (OwnText h : headers) labels << LoadOwnText(h);
    table->setHorizontalHeaderLabels(labels);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // A negative index means no column stretches. All columns then keep their content width unless
    // the caller changes that.
    if (widening >= 0)
        table->horizontalHeader()->setSectionResizeMode(widening, QHeaderView::Stretch);
    return table;
}

// Cells at index firstNumber and beyond are aligned right as numbers. With 5 in the logger table,
// the readings, downloads and excursions columns are right-aligned.
void SetRow(QTableWidget* table, int row, const QStringList& cells, int firstNumber) {
    for (int column = 0; column < cells.size(); ++column) {
        auto* item = new QTableWidgetItem(cells[column]);
        if (column >= firstNumber) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(row, column, item);
    }
}

// Selection is single-row, so the first range's top row is the selected row; -1 when nothing is
// selected.
int SelectedRow(const QTableWidget* table) {
    const QList<QTableWidgetSelectionRange> ranges = table->selectedRanges();
    return ranges.isEmpty() ? -1 : ranges.front().topRow();
}

}  // namespace

CHistoryDlg::CHistoryDlg(float scale, ShowStretch show, QWidget* parent)
    : QDialog(parent), m_showStretch(std::move(show)) {
    setWindowTitle(LoadOwnText(OwnText::kHistoryTitle));
    setFont(ScaledFont(DialogFont(), scale));

    const QDateTime now = QDateTime::currentDateTime();
    // Seconds and smaller are dropped to match the minute-only display format, so the "to" edit
    // shows the current minute as its exact start.
    const QDateTime minute(now.date(), QTime(now.time().hour(), now.time().minute()));
    auto dateEdit = [this](const QDateTime& at) {
        auto* edit = new QDateTimeEdit(at, this);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        edit->setCalendarPopup(true);
        return edit;
    };
    // The default period starts 30 days before that minute and ends at it.
    m_from = dateEdit(minute.addDays(-kDefaultDays));
    m_to = dateEdit(minute);
    m_whole = new QCheckBox(LoadOwnText(OwnText::kHistoryWhole), this);
    auto* period = new QHBoxLayout;
    period->addWidget(new QLabel(LoadOwnText(OwnText::kHistoryPeriod), this));
    period->addWidget(m_from);
    period->addWidget(new QLabel(LoadOwnText(OwnText::kHistoryTo), this));
    period->addWidget(m_to);
    // The gap before the checkbox grows with the window's scale.
    period->addSpacing(int(12 * scale));
    period->addWidget(m_whole);
    period->addStretch();

    // Eight columns; the description column (index 2) takes the width left over.
    m_loggerTable =
        NewTable({OwnText::kHistoryIdentity, OwnText::kHistoryKind, OwnText::kHistoryDescription,
                  OwnText::kHistoryFirst, OwnText::kHistoryLast, OwnText::kHistoryReadings,
                  OwnText::kHistoryDownloads, OwnText::kHistoryExcursions},
                 2, this);
    m_stretchCaption = new QLabel(LoadOwnText(OwnText::kHistoryChooseLogger), this);
    // -1 here, because the line below stretches every column instead.
    m_stretchTable = NewTable({OwnText::kHistoryStretchFrom, OwnText::kHistoryStretchTo,
                               OwnText::kHistoryReadings, OwnText::kHistoryInterval},
                              -1, this);
    // Its columns share the width, so they stand apart before there are rows.
    m_stretchTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_status = new QLabel(this);
    m_show = new QPushButton(LoadOwnText(OwnText::kHistoryShow), this);
    m_show->setDefault(true);
    auto* close = new QPushButton(LoadOwnText(OwnText::kHistoryClose), this);
    // Not auto-default, so Enter presses Show, the default button, rather than Close.
    close->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_show);
    bottom->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(period);
    // The logger table and the stretch table share spare height 3 to 2.
    layout->addWidget(m_loggerTable, 3);
    layout->addWidget(m_stretchCaption);
    layout->addWidget(m_stretchTable, 2);
    layout->addLayout(bottom);

    // 470 by 290 dialog units in the dialog font, then scaled like the rest of the window.
    const QSize size = DialogUnitsToPixels(QRect(0, 0, 470, 290), BaseUnitsOf(DialogFont())).size();
    resize(int(float(size.width()) * scale), int(float(size.height()) * scale));

    // A single-shot settle timer. Each change of either edit restarts it, so one read runs 400 ms
    // after the last change rather than one per keystroke.
    m_periodChanged = new QTimer(this);
    m_periodChanged->setSingleShot(true);
    m_periodChanged->setInterval(kPeriodSettleMs);
    connect(m_periodChanged, &QTimer::timeout, this, [this] { ReadLoggers(); });
    for (QDateTimeEdit* edit : {m_from, m_to})
        connect(edit, &QDateTimeEdit::dateTimeChanged, m_periodChanged,
                qOverload<>(&QTimer::start));
    // The checkbox reads at once with no settling. The edits are greyed while the whole history is
    // chosen, since Period then ignores them.
    connect(m_whole, &QCheckBox::toggled, this, [this](bool whole) {
        m_from->setEnabled(!whole);
        m_to->setEnabled(!whole);
        ReadLoggers();
    });
    // Each selection change asks for stretches; ReadStretches itself skips the read when the same
    // logger's stretches are already listed.
    connect(m_loggerTable, &QTableWidget::itemSelectionChanged, this, [this] { ReadStretches(); });
    connect(m_stretchTable, &QTableWidget::itemSelectionChanged, this,
            [this] { UpdateShowButton(); });
    // A double click goes through OnShow, which checks the same conditions as the button's enabled
    // state.
    connect(m_stretchTable, &QTableWidget::cellDoubleClicked, this, [this] { OnShow(); });
    connect(m_show, &QPushButton::clicked, this, [this] { OnShow(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    // Show starts off: no stretch is listed yet.
    UpdateShowButton();
    // The first read runs as soon as the dialog is built.
    ReadLoggers();
}

// With the whole history checked, a default-constructed period is returned in place of the edits'
// times.
HistoryPeriod CHistoryDlg::Period() const {
    if (m_whole->isChecked()) return {};
    // The edits show minutes: the last one shown is taken whole.
    return {m_from->dateTime().toSecsSinceEpoch(), m_to->dateTime().toSecsSinceEpoch() + 59};
}

// The range check covers a row with no entry in m_loggers. LoggersRead calls this before m_loggers
// is replaced, while the table still matches the old list.
const LoggerInPeriod* CHistoryDlg::SelectedLogger() const {
    const int row = SelectedRow(m_loggerTable);
    return row >= 0 && row < int(m_loggers.size()) ? &m_loggers[size_t(row)] : nullptr;
}

// Names the archive as the last logger read reported it, even when a stretch read is what failed.
void CHistoryDlg::ReadFailed(const ArchiveResult& result) {
    m_status->setText(
        LoadOwnText(OwnText::kHistoryReadFailed).arg(m_archiveName, DescribeArchiveResult(result)));
}

// Stopping the timer drops a settle still pending, so a toggle of the box does not cause a second
// read soon after.
void CHistoryDlg::ReadLoggers() {
    m_periodChanged->stop();
    // Taking a new number makes any logger read still in flight stale, so its answer is dropped
    // when it comes.
    const int request = ++m_loggersRequest;
    ++m_reads;
    m_status->setText(LoadOwnText(OwnText::kHistoryReading));
    // The period is taken here on the window's thread; only the archive access runs in the pool.
    RunOffThread(
        this, [period = Period()] { return ReadArchiveLoggers(period); },
        [this, request](const ArchiveLoggers& read) {
            // Counted down for every answer, even a stale one, so Reading() stays true until each
            // read has returned.
            --m_reads;
            if (request == m_loggersRequest) LoggersRead(read);
        });
}

// The archive name is kept even on failure, so the failure text can name it.
void CHistoryDlg::LoggersRead(const ArchiveLoggers& read) {
    m_archiveName = read.archive;
    if (!read.result) {
        ReadFailed(read.result);
        return;
    }
    m_archiveText =
        LoadOwnText(OwnText::kHistoryLoggers).arg(read.loggers.size()).arg(read.archive);
    m_status->setText(m_archiveText);
    // The selected logger's id is taken before the table is refilled, so the same logger can be
    // selected again if it is still listed.
    const LoggerInPeriod* selected = SelectedLogger();
    const int selectedId = selected ? selected->logger.id : -1;
    // -1 makes the ReadStretches call below read again even for the same logger, because the
    // period has changed.
    m_stretchesOf = -1;  // the period changed: the stretches are read again
    m_loggers = read.loggers;
    // Signals are held while the table is rebuilt, so clearing and reselecting do not trigger a
    // stretch read each. The one read wanted follows explicitly.
    const QSignalBlocker quiet(m_loggerTable);
    m_loggerTable->clearContents();
    m_loggerTable->setRowCount(int(m_loggers.size()));
    int selectRow = -1;
    for (size_t i = 0; i < m_loggers.size(); ++i) {
        const ArchivedLogger& l = m_loggers[i].logger;
        // Kinds that measure humidity are listed as temperature and humidity, all others as
        // temperature only.
        const OwnText measures =
            KindInfo(l.kind).humidity ? OwnText::kHistoryTempHumi : OwnText::kHistoryTemperature;
        SetRow(m_loggerTable, int(i),
               {EscapedText(l.identity), LoadOwnText(measures), EscapedText(l.description),
                TimeText(l.firstReading), TimeText(l.lastReading), QString::number(l.readings),
                QString::number(l.downloads), QString::number(m_loggers[i].excursions)},
               5);
        // Matched by archive id, not by row, since rows can shift between reads.
        if (l.id == selectedId) selectRow = int(i);
    }
    // The logger chosen before stays chosen; the only one is chosen at once.
    if (selectRow < 0 && m_loggers.size() == 1) selectRow = 0;
    if (selectRow >= 0) m_loggerTable->selectRow(selectRow);
    // Runs even when nothing is selected, so the stretch table and caption are cleared.
    ReadStretches();
}

void CHistoryDlg::ReadStretches() {
    const LoggerInPeriod* selected = SelectedLogger();
    // Returns early only with a logger selected whose stretches are already listed. With no
    // selection it always goes on to clear.
    if (selected && selected->logger.id == m_stretchesOf) return;
    // The number is taken even when no read follows. A stretch answer still in flight for an
    // earlier logger is then dropped.
    const int request = ++m_stretchesRequest;
    // Cleared before the new read, so Show cannot pick a stretch from the previous logger
    // meanwhile.
    m_stretches.clear();
    m_stretchTable->setRowCount(0);
    m_stretchesOf = selected ? selected->logger.id : -1;
    UpdateShowButton();
    if (!selected) {
        m_stretchCaption->setText(LoadOwnText(OwnText::kHistoryChooseLogger));
        return;
    }
    m_stretchCaption->setText(
        LoadOwnText(OwnText::kHistoryStretches).arg(EscapedText(selected->logger.identity)));
    ++m_reads;
    m_status->setText(LoadOwnText(OwnText::kHistoryReading));
    // The id and the period are captured now; a later change of either makes a new request rather
    // than changing this one.
    RunOffThread(
        this,
        [id = selected->logger.id, period = Period()] { return ReadLoggerStretches(id, period); },
        [this, request](const LoggerStretches& read) {
            --m_reads;
            // Only the answer of the latest request fills the table.
            if (request == m_stretchesRequest) StretchesRead(read);
        });
}

void CHistoryDlg::StretchesRead(const LoggerStretches& read) {
    // On failure the table stays empty, as ReadStretches left it, and the status line tells why.
    if (!read.result) {
        ReadFailed(read.result);
        return;
    }
    m_status->setText(m_archiveText);
    m_stretches = read.stretches;
    // Signals are held so selecting the latest row does not update the button midway;
    // UpdateShowButton is called once at the end.
    const QSignalBlocker quiet(m_stretchTable);
    m_stretchTable->setRowCount(int(m_stretches.size()));
    for (size_t i = 0; i < m_stretches.size(); ++i) {
        const StretchFacts& s = m_stretches[i];
        SetRow(m_stretchTable, int(i),
               {TimeText(s.first), TimeText(s.last), QString::number(s.readings),
                SpanText(s.interval)},
               2);
    }
    // The latest stretch is the one most often wanted.
    if (!m_stretches.empty()) m_stretchTable->selectRow(int(m_stretches.size()) - 1);
    // With a logger chosen but no stretches in the period, the caption says so for that logger.
    if (const LoggerInPeriod* logger = SelectedLogger(); logger && m_stretches.empty())
        m_stretchCaption->setText(
            LoadOwnText(OwnText::kHistoryNoStretches).arg(EscapedText(logger->logger.identity)));
    UpdateShowButton();
}

// Enabled only with a stretch row selected that has an entry in m_stretches, and no Show already
// waiting for its readings.
void CHistoryDlg::UpdateShowButton() {
    const int row = SelectedRow(m_stretchTable);
    m_show->setEnabled(!m_showing && row >= 0 && row < int(m_stretches.size()));
}

void CHistoryDlg::OnShow() {
    const LoggerInPeriod* logger = SelectedLogger();
    const int row = SelectedRow(m_stretchTable);
    // The same test as the button's, repeated because a double click reaches here whatever the
    // button's state.
    if (m_showing || !logger || row < 0 || row >= int(m_stretches.size())) return;
    // Set before the read starts and cleared in its answer, so a second Show cannot start
    // meanwhile.
    m_showing = true;
    ++m_reads;
    UpdateShowButton();
    m_status->setText(LoadOwnText(OwnText::kHistoryReading));
    RunOffThread(
        this,
        [id = logger->logger.id, stretch = m_stretches[size_t(row)]] {
            return ReadStretch(id, stretch);
        },
        [this, chosen = logger->logger](const StretchReadings& read) {
            // Show is enabled again whatever the answer was.
            --m_reads;
            m_showing = false;
            UpdateShowButton();
            if (!read.result) {
                ReadFailed(read.result);
                return;
            }
            m_status->setText(m_archiveText);
            // The dialog closes only when the window takes the stretch. An empty callback, or one
            // that returns false, leaves it open.
            if (m_showStretch && m_showStretch(chosen, read)) accept();
        });
}
