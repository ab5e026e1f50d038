#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <memory>
#include <span>
#include <vector>

// The workbook in memory: sheets of cells, each cell an index into one pool. A text cell is the
// index of one of the pool's distinct texts, which is what the file's shared string table needs
// and keeps repeated values cheap; a number, boolean or error cell (kept from a workbook another
// program wrote) is the index of a value with kValueCell set.
namespace workbook {

// The limits of a BIFF8 workbook.
inline constexpr int kMaxRows = 65536;
inline constexpr int kMaxColumns = 256;
inline constexpr int kMaxSheetNameLength = 31;
// The longest texts the shared string table holds in one record and one continuation, with
// one byte a character when all are below U+0100 and two otherwise: the engine writes no string
// over more records, which older readers do not follow.
inline constexpr qsizetype kMaxLatin1Text = (8224 - 3) + (8224 - 1);
inline constexpr qsizetype kMaxWideText = (8224 - 3) / 2 + (8224 - 1) / 2;

// A cell that holds nothing.
inline constexpr quint32 kNoCell = 0xFFFFFFFFu;
// Set in a cell that is a value's index rather than a text's.
inline constexpr quint32 kValueCell = 0x80000000u;

inline bool IsValueCell(quint32 cell) {
    return cell != kNoCell && (cell & kValueCell) != 0;
}

// How a number shows: one of the formats every reader knows by its number (0 is General, 14 a
// date), or a format code of the workbook's own.
struct NumberFormat {
    static constexpr quint16 kOwnCode = 0xFFFF;
    quint16 builtIn = 0;
    QString code;
    bool operator==(const NumberFormat&) const = default;
};

// A cell that is no text: a number with its format, a boolean or an error code (#DIV/0! and
// the others, by their number in the file).
struct CellValue {
    enum class Kind : quint8 { kNumber, kBoolean, kError };
    Kind kind = Kind::kNumber;
    quint8 code = 0;     // the boolean (0, 1) or the error's number
    quint16 format = 0;  // how it shows, an index into CellPool::Format
    double number = 0;
};

// Distinct texts, each stored once, and the cells' other values; grows only, so an index stays
// valid for the pool's life.
class CellPool {
  public:
    CellPool();
    ~CellPool();
    CellPool(const CellPool&) = delete;
    CellPool& operator=(const CellPool&) = delete;

    quint32 Intern(QStringView text);
    // A text cell's text.
    QStringView At(quint32 index) const { return m_strings[index]; }
    quint32 Size() const { return quint32(m_strings.size()); }

    // A value cell; refused (kNoCell) once the pool holds as many values as a cell can name.
    quint32 AddValue(const CellValue& value);
    const CellValue& ValueAt(quint32 cell) const { return m_values[cell & ~kValueCell]; }
    // The format's index; format 0 is General.
    quint16 InternFormat(const NumberFormat& format);
    const NumberFormat& Format(quint16 index) const { return m_formats[index]; }
    quint16 FormatCount() const { return quint16(m_formats.size()); }

    // Any cell as a query shows it: a text as it is, a number in the General format's spirit
    // or as its date, a boolean as 1 or 0, an error as Excel names it; empty for no cell.
    QString Text(quint32 cell) const;

  private:
    QStringView Store(QStringView text);

    // The characters, in blocks that never move: the views below point into them. One block
    // for many texts keeps an export of tens of thousands of rows from allocating per text.
    std::vector<std::unique_ptr<char16_t[]>> m_blocks;
    char16_t* m_current = nullptr;
    qsizetype m_currentUsed = 0;
    qsizetype m_currentSize = 0;
    std::vector<QStringView> m_strings;
    std::vector<CellValue> m_values;
    std::vector<NumberFormat> m_formats{NumberFormat{}};
    // An open-addressing index of the texts: each slot holds a text's hash and its number plus
    // one (0: empty). A workbook interns every cell text, most of them new, so a node-based hash
    // spends more on its allocations than on the hashing.
    struct Slot {
        quint32 hash = 0;
        quint32 indexPlusOne = 0;
    };
    std::vector<Slot> m_slots;
    void Grow();
};

class Sheet {
  public:
    explicit Sheet(QString name) : m_name(std::move(name)) {}

    const QString& Name() const { return m_name; }
    // Row 0 holds the column names once the sheet is a table; a row ends at its last cell.
    qsizetype RowCount() const { return m_rowCount; }
    // Any row below RowCount; one without cells is empty.
    std::span<const quint32> Row(qsizetype row) const;
    // The widest row's cell count.
    int Width() const { return m_width; }
    // A sheet with no cells (new, dropped, or empty in the file read) holds no table.
    bool IsTable() const { return m_rowCount > 0; }

    // The rows that hold a cell, in order: only they are kept, so that a sheet with one cell
    // far down (as a workbook read may have) costs that cell, not the rows above it.
    struct StoredRow {
        qsizetype number;
        std::span<const quint32> cells;
    };
    qsizetype StoredRowCount() const { return qsizetype(m_rows.size()); }
    StoredRow Stored(qsizetype index) const;

    // The column whose name (row 0, case-insensitive) is name, or -1. hint is tried first.
    int FindColumn(QStringView name, const CellPool& pool, int hint) const;

    void AppendRow(std::span<const quint32> cells);
    void AppendEmptyRows(qsizetype count);
    void DropTrailingEmptyRows();
    void Clear();

  private:
    struct RowEntry {
        quint32 number;
        quint32 end;  // where its cells end in m_cells
    };
    std::span<const quint32> CellsOf(size_t index) const;

    QString m_name;
    // The stored rows' cells one after another, and each stored row's number and end.
    std::vector<quint32> m_cells;
    std::vector<RowEntry> m_rows;
    qsizetype m_rowCount = 0;
    int m_width = 0;
};

struct Workbook {
    std::shared_ptr<CellPool> cells = std::make_shared<CellPool>();
    std::vector<Sheet> sheets;

    // The sheet of that name (case-insensitive, as sheet names are), or null.
    Sheet* FindSheet(QStringView name);
    const Sheet* FindSheet(QStringView name) const;

  private:
    // The sheet found last, tried first: a statement after another names the same table, and a
    // workbook read may hold thousands of sheets. Names are unique, so it is the one match.
    mutable size_t m_lastFound = 0;
};

bool IsLatin1(QStringView text);
// Whether a text fits a cell (kMaxLatin1Text, kMaxWideText).
bool FitsInCell(QStringView text);
// The longest start of a text that fits a cell.
QStringView CellPart(QStringView text);
// The first characters of a text, one fewer when the cut would split a surrogate pair.
QStringView Head(QStringView text, qsizetype count);

// Whether a name may name a sheet: 1 to 31 characters, none of : \ / ? * [ ], no apostrophe
// at either end.
bool IsValidSheetName(QStringView name);

}  // namespace workbook
