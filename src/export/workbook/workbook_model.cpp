#include "export/workbook/workbook_model.h"

#include <algorithm>
#include <cstring>

namespace workbook {
namespace {

constexpr qsizetype kBlockChars = 64 * 1024;

}  // namespace

StringPool::StringPool() = default;
StringPool::~StringPool() = default;

QStringView StringPool::Store(QStringView text) {
    const qsizetype size = text.size();
    char16_t* at = nullptr;
    if (size > kBlockChars / 4) {
        // A long text gets a block of its own; the current block stays in use.
        m_blocks.push_back(std::make_unique_for_overwrite<char16_t[]>(size_t(size)));
        at = m_blocks.back().get();
    } else {
        if (!m_current || m_currentUsed + size > kBlockChars) {
            m_blocks.push_back(std::make_unique_for_overwrite<char16_t[]>(size_t(kBlockChars)));
            m_current = m_blocks.back().get();
            m_currentUsed = 0;
        }
        at = m_current + m_currentUsed;
        m_currentUsed += size;
    }
    std::memcpy(at, text.utf16(), size_t(size) * sizeof(char16_t));
    return QStringView(at, size);
}

quint32 StringPool::Intern(QStringView text) {
    const auto found = m_index.constFind(text);
    if (found != m_index.constEnd()) return found.value();
    const quint32 index = quint32(m_strings.size());
    const QStringView stored = Store(text);
    m_strings.push_back(stored);
    m_index.insert(stored, index);
    return index;
}

std::span<const quint32> Sheet::Row(qsizetype row) const {
    const quint32 begin = row == 0 ? 0 : m_rowEnds[size_t(row) - 1];
    return std::span<const quint32>(m_cells).subspan(begin, m_rowEnds[size_t(row)] - begin);
}

int Sheet::FindColumn(QStringView name, const StringPool& strings, int hint) const {
    if (!IsTable()) return -1;
    const std::span<const quint32> header = Row(0);
    auto matches = [&](int column) {
        const quint32 cell = header[size_t(column)];
        return cell != kNoCell && strings.At(cell).compare(name, Qt::CaseInsensitive) == 0;
    };
    if (hint >= 0 && hint < int(header.size()) && matches(hint)) return hint;
    for (int column = 0; column < int(header.size()); ++column)
        if (matches(column)) return column;
    return -1;
}

void Sheet::AppendRow(std::span<const quint32> cells) {
    while (!cells.empty() && cells.back() == kNoCell) cells = cells.first(cells.size() - 1);
    m_cells.insert(m_cells.end(), cells.begin(), cells.end());
    m_rowEnds.push_back(quint32(m_cells.size()));
    m_width = std::max(m_width, int(cells.size()));
}

void Sheet::DropTrailingEmptyRows() {
    while (m_rowEnds.size() > 1 && m_rowEnds.back() == m_rowEnds[m_rowEnds.size() - 2])
        m_rowEnds.pop_back();
    if (m_rowEnds.size() == 1 && m_rowEnds.back() == 0) m_rowEnds.clear();
}

void Sheet::Clear() {
    m_cells.clear();
    m_rowEnds.clear();
    m_width = 0;
}

Sheet* Workbook::FindSheet(QStringView name) {
    for (Sheet& sheet : sheets)
        if (QStringView(sheet.Name()).compare(name, Qt::CaseInsensitive) == 0) return &sheet;
    return nullptr;
}

const Sheet* Workbook::FindSheet(QStringView name) const {
    return const_cast<Workbook*>(this)->FindSheet(name);
}

bool IsLatin1(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
}

bool FitsInCell(QStringView text) {
    return text.size() <= kMaxWideText || (text.size() <= kMaxLatin1Text && IsLatin1(text));
}

QStringView CellPart(QStringView text) {
    if (FitsInCell(text)) return text;
    return Head(text, IsLatin1(text.left(kMaxLatin1Text)) ? kMaxLatin1Text : kMaxWideText);
}

QStringView Head(QStringView text, qsizetype count) {
    if (count >= text.size()) return text;
    if (count > 0 && text[count - 1].isHighSurrogate()) --count;
    return text.left(count);
}

bool IsValidSheetName(QStringView name) {
    if (name.isEmpty() || name.size() > kMaxSheetNameLength) return false;
    if (name.front() == QLatin1Char('\'') || name.back() == QLatin1Char('\'')) return false;
    const QStringView forbidden = u":\\/?*[]";
    return std::none_of(name.begin(), name.end(), [&](QChar c) { return forbidden.contains(c); });
}

}  // namespace workbook
