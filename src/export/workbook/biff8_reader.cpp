#include "export/workbook/biff8_reader.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "export/workbook/biff8_records.h"
#include "export/workbook/byte_reader.h"
#include "export/workbook/cell_text.h"

namespace workbook {
namespace {

using namespace biff8;

constexpr quint8 kWorksheet = 0;
// The longest format code Excel takes; a longer one is read as General.
constexpr qsizetype kMaxFormatCode = 255;
// The days between the 1904 date system's day 0 and the 1900 system's.
constexpr double k1904Days = 1462;
// The least bytes a worksheet takes: its BOUNDSHEET (12), its BOF (8) and its EOF (4).
constexpr qsizetype kLeastSheetBytes = 24;
// The rows the sheets may span together: one whole sheet, and 64 rows for each byte of the
// stream beyond it. A row with a cell takes 14 bytes at least, so no workbook with its rows
// filled comes near; what goes past is empty rows declared by a few far cells, which every
// reader of the sheets (a query, a program showing them) walks.
constexpr qint64 kRowsPerStreamByte = 64;

// A number packed in 30 bits: an integer or a double's high bits, perhaps times 100.
double RkValue(quint32 rk) {
    double value;
    if (rk & 0x2) {
        value = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return rk & 0x1 ? value / 100 : value;
}

struct Record {
    quint16 type = 0;
    QByteArrayView data;
};

// The records of a stream from a position on, each checked to lie within it.
class Records {
  public:
    Records(QByteArrayView stream, qsizetype at) : m_stream(stream), m_at(at) {}

    // False at the stream's end, and when a record runs past it (Broken then says so).
    bool Next(Record* record) {
        if (m_at >= m_stream.size()) return false;
        if (m_at + 4 > m_stream.size()) return Break();
        const quint16 size = U16(m_stream, m_at + 2);
        if (m_at + 4 + size > m_stream.size()) return Break();
        *record = Record{U16(m_stream, m_at), m_stream.sliced(m_at + 4, size)};
        m_at += 4 + size;
        return true;
    }

    // The record's data and that of the CONTINUE records right after it, which are taken.
    std::vector<QByteArrayView> WithContinuations(QByteArrayView data) {
        std::vector<QByteArrayView> parts{data};
        while (m_at + 4 <= m_stream.size() && U16(m_stream, m_at) == kContinue) {
            Record record;
            if (!Next(&record)) break;
            parts.push_back(record.data);
        }
        return parts;
    }

    bool Broken() const { return m_broken; }

  private:
    bool Break() {
        m_broken = true;
        return false;
    }

    QByteArrayView m_stream;
    qsizetype m_at;
    bool m_broken = false;
};

// Reads fields across a record and its continuations. A string's characters that go on in
// the next part start there with an option byte saying their width again; other fields just
// go on.
class Pieces {
  public:
    explicit Pieces(std::vector<QByteArrayView> parts) : m_parts(std::move(parts)) {}

    bool U8(quint8* value) {
        while (m_part < m_parts.size() && m_at == m_parts[m_part].size()) NextPart();
        if (m_part >= m_parts.size()) return false;
        *value = quint8(m_parts[m_part][m_at++]);
        return true;
    }
    bool U16(quint16* value) {
        quint8 low, high;
        if (!U8(&low) || !U8(&high)) return false;
        *value = quint16(low | high << 8);
        return true;
    }
    bool U32(quint32* value) {
        quint16 low, high;
        if (!U16(&low) || !U16(&high)) return false;
        *value = low | quint32(high) << 16;
        return true;
    }
    bool Skip(qint64 count) {
        while (count > 0) {
            if (m_part >= m_parts.size()) return false;
            const qint64 here = std::min<qint64>(count, m_parts[m_part].size() - m_at);
            m_at += here;
            count -= here;
            if (count > 0) NextPart();
        }
        return true;
    }
    bool Chars(qsizetype count, bool wide, QString* text) {
        text->clear();
        text->reserve(std::min<qsizetype>(count, 8224));
        for (qsizetype i = 0; i < count; ++i) {
            // Each record the characters continue in starts with their width again; a record
            // may hold that byte alone.
            while (m_part < m_parts.size() && m_at == m_parts[m_part].size()) {
                NextPart();
                quint8 options;
                if (m_part >= m_parts.size() || m_parts[m_part].isEmpty() || !U8(&options))
                    return false;
                wide = options & 0x1;
            }
            if (m_part >= m_parts.size()) return false;
            const QByteArrayView part = m_parts[m_part];
            if (wide) {
                // A character never splits between two records.
                if (m_at + 2 > part.size()) return false;
                text->append(QChar(workbook::U16(part, m_at)));
                m_at += 2;
            } else {
                if (m_at >= part.size()) return false;
                text->append(QChar(quint8(part[m_at++])));
            }
        }
        return true;
    }

  private:
    void NextPart() {
        ++m_part;
        m_at = 0;
    }

    std::vector<QByteArrayView> m_parts;
    size_t m_part = 0;
    qsizetype m_at = 0;
};

// A string as the string table holds it: length, options, then perhaps the counts of its
// formatting runs and extra data, which follow the characters and are passed over.
bool UnicodeString(Pieces& pieces, QString* text) {
    quint16 length;
    quint8 options;
    if (!pieces.U16(&length) || !pieces.U8(&options)) return false;
    quint16 runs = 0;
    quint32 extra = 0;
    if ((options & 0x08) && !pieces.U16(&runs)) return false;
    if ((options & 0x04) && !pieces.U32(&extra)) return false;
    return pieces.Chars(length, options & 0x1, text) && pieces.Skip(4 * qint64(runs) + extra);
}

// The names of the sheets read so far, to give each next sheet a name of its own. Sheet names
// compare without case: each is kept case-folded, as QString's case-insensitive comparison
// folds them. Each base name remembers the suffix it got last, so that many sheets of one name
// take one look-up each rather than one for every sheet before them.
class SheetNames {
  public:
    // A sheet name as a sheet name may be and a statement can name it: cut to 31 characters,
    // characters a sheet name may not hold replaced, never empty, not an earlier sheet's name.
    QString Next(const QString& foreign, int index) {
        QString name = Head(foreign, kMaxSheetNameLength).toString();
        for (QChar& c : name)
            if (QStringView(u":\\/?*[]").contains(c)) c = QLatin1Char('_');
        if (name.startsWith(QLatin1Char('\''))) name[0] = QLatin1Char('_');
        if (name.endsWith(QLatin1Char('\''))) name[name.size() - 1] = QLatin1Char('_');
        if (name.isEmpty()) name = QStringLiteral("Sheet%1").arg(index + 1);
        QString folded = name.toCaseFolded();
        if (!m_taken.contains(folded)) {
            m_taken.insert(std::move(folded));
            return name;
        }
        const QString base = name;
        // Names only ever get taken, so the suffixes tried before for this base stay taken.
        int& n = m_nextSuffix[base];
        if (n == 0) n = 2;
        do {
            const QString suffix = QStringLiteral("(%1)").arg(n++);
            name = Head(base, kMaxSheetNameLength - suffix.size()).toString() + suffix;
            folded = name.toCaseFolded();
        } while (m_taken.contains(folded));
        m_taken.insert(std::move(folded));
        return name;
    }

  private:
    QSet<QString> m_taken;
    QHash<QString, int> m_nextSuffix;
};

std::array<quint32, kMaxColumns> MakeEmptyRow() {
    std::array<quint32, kMaxColumns> row;
    row.fill(kNoCell);
    return row;
}

struct SheetEntry {
    quint32 position = 0;
    QString name;
};

// A cell found in a sheet, in the order the records came.
struct Placed {
    quint16 row;
    quint16 column;
    quint32 cell;
};

class Biff8Reader {
  public:
    Biff8Reader(QByteArrayView stream, Workbook* book) : m_stream(stream), m_book(*book) {}

    bool Read(QString* problem) {
        m_problem = problem;
        if (!ReadGlobals()) return false;
        if (qint64(m_sheets.size()) * kLeastSheetBytes > m_stream.size())
            return Fail(QStringLiteral("it declares more sheets than it holds."));
        // Each sheet's records must end before the next sheet's begin: no record is read
        // twice, so no sheet holds more than the stream.
        std::vector<quint32> starts;
        for (const SheetEntry& entry : m_sheets) starts.push_back(entry.position);
        std::sort(starts.begin(), starts.end());
        if (std::adjacent_find(starts.begin(), starts.end()) != starts.end())
            return Fail(QStringLiteral("two of its sheets share their records."));
        m_book.sheets.reserve(m_sheets.size());
        for (size_t i = 0; i < m_sheets.size(); ++i) {
            const auto next = std::upper_bound(starts.begin(), starts.end(), m_sheets[i].position);
            // A position past the stream is refused when its sheet is read.
            const qsizetype end = next == starts.end()
                                      ? m_stream.size()
                                      : std::min(m_stream.size(), qsizetype(*next));
            if (!ReadSheet(m_sheets[i], int(i), end)) return false;
        }
        return true;
    }

  private:
    bool Fail(const QString& text) {
        if (m_problem) *m_problem = text;
        return false;
    }
    bool Damaged() { return Fail(QStringLiteral("it is damaged.")); }
    bool SheetDamaged(int index) {
        return Fail(QStringLiteral("its sheet %1 is damaged.").arg(index + 1));
    }

    bool ReadGlobals() {
        Records records(m_stream, 0);
        Record record;
        if (!records.Next(&record) || record.type != kBof || record.data.size() < 4)
            return Fail(QStringLiteral("it holds no workbook."));
        if (U16(record.data, 0) != kVersion)
            return Fail(
                QStringLiteral("it is in a format older than Excel 97, which is not read."));
        if (U16(record.data, 2) != kGlobalsBof) return Damaged();
        while (records.Next(&record)) {
            const QByteArrayView data = record.data;
            switch (record.type) {
                case kEof:
                    return true;
                case kFilePass:
                    return Fail(QStringLiteral("it is protected by a password."));
                case kDateMode:
                    if (data.size() >= 2) m_date1904 = U16(data, 0) == 1;
                    break;
                case kFormat: {
                    if (data.size() < 2) return Damaged();
                    Pieces pieces(records.WithContinuations(data.sliced(2)));
                    QString code;
                    if (!UnicodeString(pieces, &code)) return Damaged();
                    m_formatCodes[U16(data, 0)] = code;
                    break;
                }
                case kXf:
                    if (data.size() < 4) return Damaged();
                    m_xfFormats.push_back(U16(data, 2));
                    break;
                case kBoundSheet:
                    if (!BoundSheet(data)) return Damaged();
                    break;
                case kSst:
                    if (!SharedStrings(records.WithContinuations(data))) return false;
                    break;
                default:
                    break;
            }
        }
        return Damaged();
    }

    bool BoundSheet(QByteArrayView data) {
        if (data.size() < 8) return false;
        const quint32 position = U32(data, 0);
        const quint8 type = quint8(data[5]);
        const quint8 length = quint8(data[6]);
        const bool wide = data[7] & 0x1;
        if (8 + qsizetype(length) * (wide ? 2 : 1) > data.size()) return false;
        // Charts, macro and module sheets hold no cells.
        if (type != kWorksheet) return true;
        QString name;
        Pieces pieces({data.sliced(8)});
        if (!pieces.Chars(length, wide, &name)) return false;
        m_sheets.push_back(SheetEntry{position, name});
        return true;
    }

    bool SharedStrings(std::vector<QByteArrayView> parts) {
        qint64 bytes = 0;
        for (const QByteArrayView part : parts) bytes += part.size();
        Pieces pieces(std::move(parts));
        quint32 total, unique;
        if (!pieces.U32(&total) || !pieces.U32(&unique)) return Damaged();
        // Every string takes three bytes at least.
        if (unique > bytes / 3)
            return Fail(QStringLiteral("its string table declares more strings than it holds."));
        m_sstEnds.reserve(unique);
        QString text;
        for (quint32 i = 0; i < unique; ++i) {
            if (!UnicodeString(pieces, &text)) return Damaged();
            m_sstText += text;
            m_sstEnds.push_back(m_sstText.size());
        }
        m_sstCells.assign(m_sstEnds.size(), kNoCell);
        return true;
    }

    QStringView SharedString(quint32 index) const {
        const qsizetype begin = index == 0 ? 0 : m_sstEnds[index - 1];
        return QStringView(m_sstText).sliced(begin, m_sstEnds[index] - begin);
    }

    // The pool's format for a cell's XF.
    quint16 FormatOfXf(quint16 xf) {
        if (xf >= m_xfFormats.size()) return 0;
        const quint16 id = m_xfFormats[xf];
        if (id == 0) return 0;
        const auto own = m_formatCodes.find(id);
        if (own != m_formatCodes.end()) {
            if (own->second.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0 ||
                own->second.isEmpty() || own->second.size() > kMaxFormatCode)
                return 0;
            return m_book.cells->InternFormat(NumberFormat{NumberFormat::kOwnCode, own->second});
        }
        if (id >= kFirstOwnFormat) return 0;
        return m_book.cells->InternFormat(NumberFormat{id, QString()});
    }

    bool PlaceText(quint16 row, quint16 column, const QString& text) {
        if (!text.isEmpty())
            m_placed.push_back({row, column, m_book.cells->Intern(CellPart(text))});
        return true;
    }

    bool PlaceValue(quint16 row, quint16 column, quint16 xf, CellValue value) {
        // A boolean's format matters too: some programs show TRUE and FALSE by it.
        value.format = FormatOfXf(xf);
        // Dates are carried in the 1900 date system the engine writes.
        if (value.kind == CellValue::Kind::kNumber && m_date1904 && value.format != 0 &&
            DateKindOf(m_book.cells->Format(value.format)) != DateKind::kNone)
            value.number += k1904Days;
        const quint32 cell = m_book.cells->AddValue(value);
        if (cell == kNoCell) return false;
        m_placed.push_back({row, column, cell});
        return true;
    }

    static CellValue Number(double number) {
        return CellValue{CellValue::Kind::kNumber, 0, 0, number};
    }

    static bool IsCell(quint16 type) {
        return type == kLabelSst || type == kLabel || type == kNumber || type == kRk ||
               type == kBoolErr || type == kFormula;
    }

    bool Cell(Records& records, const Record& record) {
        if (!IsCell(record.type)) return true;
        const QByteArrayView data = record.data;
        if (data.size() < 6) return false;
        const quint16 row = U16(data, 0);
        const quint16 column = U16(data, 2);
        const quint16 xf = U16(data, 4);
        if (column >= kMaxColumns) return false;
        switch (record.type) {
            case kLabelSst: {
                if (data.size() < 10) return false;
                const quint32 index = U32(data, 6);
                if (index >= m_sstEnds.size()) return false;
                const QStringView text = SharedString(index);
                if (text.isEmpty()) return true;
                if (m_sstCells[index] == kNoCell)
                    m_sstCells[index] = m_book.cells->Intern(CellPart(text));
                m_placed.push_back({row, column, m_sstCells[index]});
                return true;
            }
            case kLabel: {
                Pieces pieces(records.WithContinuations(data.sliced(6)));
                QString text;
                return UnicodeString(pieces, &text) && PlaceText(row, column, text);
            }
            case kNumber:
                return data.size() >= 14 && PlaceValue(row, column, xf, Number(F64(data, 6)));
            case kRk:
                return data.size() >= 10 &&
                       PlaceValue(row, column, xf, Number(RkValue(U32(data, 6))));
            case kBoolErr: {
                if (data.size() < 8) return false;
                const auto kind = data[7] ? CellValue::Kind::kError : CellValue::Kind::kBoolean;
                return PlaceValue(row, column, xf, CellValue{kind, quint8(data[6]), 0, 0});
            }
            case kFormula:
                return data.size() >= 20 && FormulaResult(row, column, xf, data.sliced(6, 8));
            default:
                return true;
        }
    }

    // A formula is kept as the value it last computed.
    bool FormulaResult(quint16 row, quint16 column, quint16 xf, QByteArrayView result) {
        m_pendingString.reset();
        if (U16(result, 6) != 0xFFFF) return PlaceValue(row, column, xf, Number(F64(result, 0)));
        switch (quint8(result[0])) {
            case 0:  // a text, in the STRING record that follows
                m_pendingString = Placed{row, column, kNoCell};
                return true;
            case 1:
                return PlaceValue(row, column, xf,
                                  CellValue{CellValue::Kind::kBoolean, quint8(result[2]), 0, 0});
            case 2:
                return PlaceValue(row, column, xf,
                                  CellValue{CellValue::Kind::kError, quint8(result[2]), 0, 0});
            default:  // an empty text
                return true;
        }
    }

    bool MulRk(QByteArrayView data) {
        if (data.size() < 6) return false;
        const quint16 row = U16(data, 0);
        const quint16 first = U16(data, 2);
        const quint16 last = U16(data, data.size() - 2);
        const qsizetype count = (data.size() - 6) / 6;
        if (count == 0 || (data.size() - 6) % 6 != 0 || last < first || last - first + 1 != count ||
            last >= kMaxColumns)
            return false;
        for (qsizetype i = 0; i < count; ++i) {
            const qsizetype at = 4 + 6 * i;
            if (!PlaceValue(row, quint16(first + i), U16(data, at),
                            Number(RkValue(U32(data, at + 2)))))
                return false;
        }
        return true;
    }

    bool ReadSheet(const SheetEntry& entry, int index, qsizetype end) {
        if (entry.position >= quint32(end)) return SheetDamaged(index);
        Records records(m_stream.first(end), qsizetype(entry.position));
        Record record;
        if (!records.Next(&record) || record.type != kBof || record.data.size() < 4 ||
            U16(record.data, 2) != kWorksheetBof)
            return SheetDamaged(index);
        m_placed.clear();
        m_pendingString.reset();
        // Charts drawn on the sheet bring their own BOF and EOF.
        for (int depth = 1; depth > 0;) {
            if (!records.Next(&record)) return SheetDamaged(index);
            if (record.type == kBof) {
                ++depth;
            } else if (record.type == kEof) {
                --depth;
            } else if (depth == 1) {
                bool read = true;
                if (record.type == kMulRk) {
                    read = MulRk(record.data);
                } else if (record.type == kString) {
                    if (m_pendingString) {
                        Pieces pieces(records.WithContinuations(record.data));
                        QString text;
                        read = UnicodeString(pieces, &text) &&
                               PlaceText(m_pendingString->row, m_pendingString->column, text);
                        m_pendingString.reset();
                    }
                } else {
                    read = Cell(records, record);
                }
                if (!read) return SheetDamaged(index);
            }
        }
        Sheet sheet(m_names.Next(entry.name, index));
        FillSheet(&sheet);
        m_spannedRows += sheet.RowCount();
        if (m_spannedRows > kMaxRows + kRowsPerStreamByte * m_stream.size())
            return Fail(
                QStringLiteral("its sheets span more rows than a workbook of its size fills."));
        m_book.sheets.push_back(std::move(sheet));
        return true;
    }

    // The cells row by row; of two records for one cell, the later holds.
    void FillSheet(Sheet* sheet) {
        // Most sheets of many hold a cell or none: no sorting (and its buffer) for them.
        if (m_placed.size() > 1)
            std::stable_sort(m_placed.begin(), m_placed.end(),
                             [](const Placed& a, const Placed& b) {
                                 return a.row != b.row ? a.row < b.row : a.column < b.column;
                             });
        if (m_placed.empty()) return;
        // One row's cells by column, kept empty between rows and sheets.
        std::array<quint32, kMaxColumns>& row = m_row;
        int nextRow = 0;
        for (size_t i = 0; i < m_placed.size();) {
            const int r = m_placed[i].row;
            // The rows without cells before it at once: a sheet may hold a cell far down.
            sheet->AppendEmptyRows(r - nextRow);
            int width = 0;
            for (; i < m_placed.size() && m_placed[i].row == r; ++i) {
                row[m_placed[i].column] = m_placed[i].cell;
                width = m_placed[i].column + 1;
            }
            sheet->AppendRow(std::span<const quint32>(row).first(size_t(width)));
            std::fill_n(row.begin(), width, kNoCell);
            nextRow = r + 1;
        }
    }

    QByteArrayView m_stream;
    Workbook& m_book;
    QString* m_problem = nullptr;
    bool m_date1904 = false;
    std::map<quint16, QString> m_formatCodes;
    std::vector<quint16> m_xfFormats;
    std::vector<SheetEntry> m_sheets;
    // The shared string table's texts one after another (a table of many short strings costs
    // their characters, not a string object each), and where each ends.
    QString m_sstText;
    std::vector<qsizetype> m_sstEnds;
    // The pool's cell for each string of the table, once a cell used it.
    std::vector<quint32> m_sstCells;
    std::vector<Placed> m_placed;
    std::array<quint32, kMaxColumns> m_row = MakeEmptyRow();
    std::optional<Placed> m_pendingString;
    SheetNames m_names;
    qint64 m_spannedRows = 0;
};

}  // namespace

bool ReadBiff8Workbook(QByteArrayView stream, Workbook* book, QString* problem) {
    Workbook read;
    if (!Biff8Reader(stream, &read).Read(problem)) return false;
    *book = std::move(read);
    return true;
}

}  // namespace workbook
