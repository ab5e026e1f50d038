/*
 * Stores a workbook's cells compactly. CellPool keeps each distinct text once in block memory,
 * found through an open-addressing hash table, along with number, boolean and error values and
 * their formats. A cell is a 32-bit number: kNoCell is empty, an index with kValueCell set names a
 * value, and any other names a text. Each Sheet keeps only rows that have cells, as one flat array
 * of cell numbers with a row index sorted by row number. Workbook finds sheets by name without
 * case, and the free functions check sheet names and cell text lengths.
 */
#include "export/workbook/workbook_model.h"

#include <algorithm>
#include <cstring>

#include "export/workbook/cell_text.h"

namespace workbook {
namespace {

constexpr qsizetype kBlockChars = 64 * 1024;
// The first block is small and each next one twice as large up to kBlockChars: a workbook of a
// few cells (most of those read to be kept) should not cost a block a large export needs.
constexpr qsizetype kFirstBlockChars = 1024;
// Slots are picked by masking the hash, so the table must stay a power of two; Grow starts at this
// size and doubles.
constexpr size_t kFirstSlots = 1024;

// FNV-1a over the UTF-16 code units: short texts, where a plain multiply-xor loop beats the
// set-up of a wider hash.
quint32 HashOf(QStringView text) {
    quint32 hash = 2166136261u;
    for (const QChar c : text) hash = (hash ^ c.unicode()) * 16777619u;
    return hash;
}

// Code units are compared byte for byte with no case folding; checking the sizes first keeps
// memcmp within both texts.
bool SameText(QStringView a, QStringView b) {
    return a.size() == b.size() &&
           std::memcmp(a.utf16(), b.utf16(), size_t(a.size()) * sizeof(char16_t)) == 0;
}

// Names compare without case; the exact comparison first, as an insert names its table and
// columns as they were created and the case-folding comparison costs ten times as much.
bool SameName(QStringView a, QStringView b) {
    return SameText(a, b) || a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

CellPool::CellPool() = default;
CellPool::~CellPool() = default;

// Copies text into block memory and returns a view of the copy. Texts up to kBlockChars / 4 share
// the current block. When one does not fit, a new block twice the last size (capped at
// kBlockChars) is started and the old block's rest stays unused. Example: a 1024-character first
// block holding 1000 characters gets a 30-character text, so a 2048-character block opens.
QStringView CellPool::Store(QStringView text) {
    const qsizetype size = text.size();
    char16_t* at = nullptr;
    if (size > kBlockChars / 4) {
        // A long text gets a block of its own; the current block stays in use.
        m_blocks.push_back(std::make_unique_for_overwrite<char16_t[]>(size_t(size)));
        at = m_blocks.back().get();
    } else {
        if (!m_current || m_currentUsed + size > m_currentSize) {
            m_currentSize = m_current ? std::min(m_currentSize * 2, kBlockChars) : kFirstBlockChars;
            while (m_currentSize < size) m_currentSize *= 2;
            m_blocks.push_back(std::make_unique_for_overwrite<char16_t[]>(size_t(m_currentSize)));
            m_current = m_blocks.back().get();
            m_currentUsed = 0;
        }
        at = m_current + m_currentUsed;
        m_currentUsed += size;
    }
    std::memcpy(at, text.utf16(), size_t(size) * sizeof(char16_t));
    return QStringView(at, size);
}

// Returns the index of an equal stored text, or stores a copy and returns the next index (0, 1, 2,
// ... in first-seen order). Probing is linear from hash & mask, and the stored hash is compared
// before the texts, so most collisions cost no memcmp.
quint32 CellPool::Intern(QStringView text) {
    // At most half the slots are used, so a probe always ends on an empty slot.
    if ((m_strings.size() + 1) * 2 > m_slots.size()) Grow();
    const quint32 hash = HashOf(text);
    const size_t mask = m_slots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& slot = m_slots[at];
        if (slot.indexPlusOne == 0) {
            const quint32 index = quint32(m_strings.size());
            m_strings.push_back(Store(text));
            slot = Slot{hash, index + 1};
            return index;
        }
        if (slot.hash == hash && SameText(m_strings[slot.indexPlusOne - 1], text))
            return slot.indexPlusOne - 1;
    }
}

// Rehashes from the stored hashes alone, without reading any text. Each slot keeps its index, so
// every index handed out stays valid. On the first Intern the table is empty and gets kFirstSlots
// slots.
void CellPool::Grow() {
    std::vector<Slot> grown(std::max(kFirstSlots, m_slots.size() * 2));
    const size_t mask = grown.size() - 1;
    for (const Slot& slot : m_slots) {
        if (slot.indexPlusOne == 0) continue;
        size_t at = slot.hash & mask;
        while (grown[at].indexPlusOne != 0) at = (at + 1) & mask;
        grown[at] = slot;
    }
    m_slots = std::move(grown);
}

// A stored row's cells run from the previous row's end to its own, so only ends are stored; ends 3
// then 5 give entry 1 the cells at 3 and 4.
std::span<const quint32> Sheet::CellsOf(size_t index) const {
    const quint32 begin = index == 0 ? 0 : m_rows[index - 1].end;
    return std::span<const quint32>(m_cells).subspan(begin, m_rows[index].end - begin);
}

// A binary search, which works because AppendRow numbers rows in increasing order. A row with no
// stored entry, including one at or past RowCount, gives an empty span.
std::span<const quint32> Sheet::Row(qsizetype row) const {
    const auto found =
        std::lower_bound(m_rows.begin(), m_rows.end(), row,
                         [](const RowEntry& entry, qsizetype r) { return entry.number < r; });
    if (found == m_rows.end() || found->number != row) return {};
    return CellsOf(size_t(found - m_rows.begin()));
}

Sheet::StoredRow Sheet::Stored(qsizetype index) const {
    return StoredRow{m_rows[size_t(index)].number, CellsOf(size_t(index))};
}

// The index is or'ed with kValueCell, so the count is capped below kValueCell - 1: the largest
// result is 0xFFFFFFFE, never kNoCell.
quint32 CellPool::AddValue(const CellValue& value) {
    if (m_values.size() >= size_t(kValueCell - 1)) return kNoCell;
    m_values.push_back(value);
    return quint32(m_values.size() - 1) | kValueCell;
}

// A linear scan. Format 0 is General, from m_formats' initialiser, so the fallback below always
// names an existing format.
quint16 CellPool::InternFormat(const NumberFormat& format) {
    const auto found = std::find(m_formats.begin(), m_formats.end(), format);
    if (found != m_formats.end()) return quint16(found - m_formats.begin());
    // More formats than an index holds fall back to General.
    if (m_formats.size() >= 0xFFFF) return 0;
    m_formats.push_back(format);
    return quint16(m_formats.size() - 1);
}

QString CellPool::Text(quint32 cell) const {
    if (cell == kNoCell) return QString();
    if (!IsValueCell(cell)) return At(cell).toString();
    const CellValue& value = ValueAt(cell);
    switch (value.kind) {
        case CellValue::Kind::kBoolean:
            return value.code ? QStringLiteral("1") : QStringLiteral("0");
        case CellValue::Kind::kError:
            return ErrorText(value.code);
        case CellValue::Kind::kNumber:
            break;
    }
    // A date format shows the number as a date, but when SerialDateText returns nothing the number
    // shows as a plain number instead.
    const DateKind date = DateKindOf(Format(value.format));
    if (date != DateKind::kNone)
        if (const std::optional<QString> text = SerialDateText(value.number, date)) return *text;
    return NumberText(value.number);
}

// Returns -1 for a sheet with no rows. Header cells that are values are compared by their shown
// text, and a correct hint costs one comparison instead of a scan.
int Sheet::FindColumn(QStringView name, const CellPool& pool, int hint) const {
    if (!IsTable()) return -1;
    const std::span<const quint32> header = Row(0);
    auto matches = [&](int column) {
        const quint32 cell = header[size_t(column)];
        if (cell == kNoCell) return false;
        return IsValueCell(cell) ? SameName(pool.Text(cell), name) : SameName(pool.At(cell), name);
    };
    if (hint >= 0 && hint < int(header.size()) && matches(hint)) return hint;
    for (int column = 0; column < int(header.size()); ++column)
        if (matches(column)) return column;
    return -1;
}

// Trailing empty cells are cut first, so a stored row ends at its last cell. The row's number is
// RowCount before the call, and an all-empty row is counted but not stored. Example: {a, kNoCell,
// b, kNoCell} on a sheet of 2 rows stores {a, kNoCell, b} as row 2 and raises Width to at least 3.
void Sheet::AppendRow(std::span<const quint32> cells) {
    while (!cells.empty() && cells.back() == kNoCell) cells = cells.first(cells.size() - 1);
    if (!cells.empty()) {
        m_cells.insert(m_cells.end(), cells.begin(), cells.end());
        m_rows.push_back(RowEntry{quint32(m_rowCount), quint32(m_cells.size())});
        m_width = std::max(m_width, int(cells.size()));
    }
    ++m_rowCount;
}

// Counts rows without storing any, so Row gives empty spans for them.
void Sheet::AppendEmptyRows(qsizetype count) {
    m_rowCount += count;
}

// RowCount becomes one past the last stored row, or 0 when none is stored, which also makes
// IsTable false.
void Sheet::DropTrailingEmptyRows() {
    m_rowCount = m_rows.empty() ? 0 : qsizetype(m_rows.back().number) + 1;
}

// The name stays; the sheet keeps its place but holds no table.
void Sheet::Clear() {
    m_cells.clear();
    m_rows.clear();
    m_rowCount = 0;
    m_width = 0;
}

// The sheet found last is tried before the in-order scan. m_lastFound is checked against the size
// first, as sheets is a public vector.
Sheet* Workbook::FindSheet(QStringView name) {
    if (m_lastFound < sheets.size() && SameName(sheets[m_lastFound].Name(), name))
        return &sheets[m_lastFound];
    for (size_t i = 0; i < sheets.size(); ++i) {
        if (SameName(sheets[i].Name(), name)) {
            m_lastFound = i;
            return &sheets[i];
        }
    }
    return nullptr;
}

// Reuses the non-const lookup, which writes only the mutable m_lastFound.
const Sheet* Workbook::FindSheet(QStringView name) const {
    return const_cast<Workbook*>(this)->FindSheet(name);
}

bool IsLatin1(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
}

// Any text up to kMaxWideText fits. A longer one fits up to kMaxLatin1Text only when every
// character is below U+0100.
bool FitsInCell(QStringView text) {
    return text.size() <= kMaxWideText || (text.size() <= kMaxLatin1Text && IsLatin1(text));
}

// Cuts at kMaxLatin1Text when that much of the start is below U+0100, otherwise at kMaxWideText,
// keeping a surrogate pair whole.
QStringView CellPart(QStringView text) {
    if (FitsInCell(text)) return text;
    return Head(text, IsLatin1(text.left(kMaxLatin1Text)) ? kMaxLatin1Text : kMaxWideText);
}

// Example: cutting "ab" plus a surrogate pair at 3 returns "ab", since unit 2 is the pair's high
// half.
QStringView Head(QStringView text, qsizetype count) {
    if (count >= text.size()) return text;
    if (count > 0 && text[count - 1].isHighSurrogate()) --count;
    return text.left(count);
}

// These are exactly the rules BadSheetName states to the caller.
bool IsValidSheetName(QStringView name) {
    if (name.isEmpty() || name.size() > kMaxSheetNameLength) return false;
    if (name.front() == QLatin1Char('\'') || name.back() == QLatin1Char('\'')) return false;
    const QStringView forbidden = u":\\/?*[]";
    return std::none_of(name.begin(), name.end(), [&](QChar c) { return forbidden.contains(c); });
}

}  // namespace workbook
