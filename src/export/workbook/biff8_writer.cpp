#include "export/workbook/biff8_writer.h"

#include <QStringView>
#include <algorithm>
#include <cstring>

#include "export/workbook/biff8_records.h"
#include "export/workbook/byte_writer.h"

namespace workbook {
namespace {

using namespace biff8;

// The most data one record carries; more goes on in CONTINUE records.
constexpr qsizetype kMaxRecordData = 8224;
// Code page 1200: strings are Unicode.
constexpr quint16 kUnicodeCodepage = 1200;
// The default cell format every cell uses: the first XF after the fifteen style XFs.
constexpr quint16 kCellXf = 15;
// ShortXLUnicodeString lengths fit in one byte.
constexpr qsizetype kMaxShortString = 255;
// The XFs Excel's own table has; a format kept from another workbook gets one after them.
constexpr quint16 kTableXfs = 21;
// The most cell formats an .xls file may hold; numbers in formats past them show as General.
constexpr size_t kMaxKeptFormats = 4000;

class Biff8Writer {
  public:
    explicit Biff8Writer(const Workbook& book) : m_book(book) {}

    QByteArray Write() {
        CollectStrings();
        m_out.Reserve(EstimatedSize());
        WriteGlobals();
        for (size_t i = 0; i < m_sheets.size(); ++i) {
            m_out.PatchU32(m_sheetPositions[i], quint32(m_out.Size()));
            WriteSheet(*m_sheets[i], i == 0);
        }
        return m_out.Take();
    }

  private:
    qsizetype BeginRecord(quint16 type) {
        const qsizetype start = m_out.Size();
        m_out.U16(type);
        m_out.U16(0);
        return start;
    }

    void EndRecord(qsizetype start) {
        m_out.PatchU16(start + 2, quint16(m_out.Size() - start - 4));
    }

    void Chars(QStringView text, bool wide) {
        if (wide)
            m_out.Utf16(text);
        else
            m_out.Latin1(text);
    }

    // Length byte, option byte, characters: font and sheet names.
    void ShortString(QStringView text) {
        text = text.left(kMaxShortString);
        const bool wide = !IsLatin1(text);
        m_out.U8(quint8(text.size()));
        m_out.U8(wide ? 1 : 0);
        Chars(text, wide);
    }

    // The shared string table holds the texts the cells use, in the order first used.
    void CollectStrings() {
        static const Sheet kEmptySheet(QStringLiteral("Sheet1"));
        for (const Sheet& sheet : m_book.sheets) m_sheets.push_back(&sheet);
        if (m_sheets.empty()) m_sheets.push_back(&kEmptySheet);
        m_sstIndex.assign(m_book.cells->Size(), kNoCell);
        for (const Sheet* sheet : m_sheets) {
            for (qsizetype i = 0; i < sheet->StoredRowCount(); ++i) {
                for (const quint32 cell : sheet->Stored(i).cells) {
                    if (IsValueCell(cell)) {
                        CollectFormat(m_book.cells->ValueAt(cell));
                        continue;
                    }
                    // An empty text in the string table stops some readers: such cells stay out.
                    if (cell == kNoCell || m_book.cells->At(cell).isEmpty()) continue;
                    ++m_cellCount;
                    if (m_sstIndex[cell] == kNoCell) {
                        m_sstIndex[cell] = quint32(m_sstOrder.size());
                        m_sstOrder.push_back(cell);
                        m_stringChars += m_book.cells->At(cell).size();
                    }
                }
            }
        }
    }

    // Each number format the cells use gets an XF, and a code of the workbook's own a number.
    void CollectFormat(const CellValue& value) {
        if (value.format == 0) return;
        if (m_formatXf.empty()) m_formatXf.assign(m_book.cells->FormatCount(), kCellXf);
        if (m_formatXf[value.format] != kCellXf || m_keptFormats.size() >= kMaxKeptFormats) return;
        m_formatXf[value.format] = quint16(kTableXfs + m_keptFormats.size());
        m_keptFormats.push_back(value.format);
    }

    quint16 XfOf(const CellValue& value) const {
        if (value.format == 0) return kCellXf;
        return m_formatXf[value.format];
    }

    qsizetype EstimatedSize() const {
        return 4096 + m_cellCount * 14 + m_stringChars * 2 + qsizetype(m_sstOrder.size()) * 3 +
               (m_stringChars / kMaxRecordData + 1) * 5 + qsizetype(m_sheets.size()) * 128;
    }

    void Bof(quint16 kind) {
        const qsizetype r = BeginRecord(kBof);
        m_out.U16(0x0600);  // BIFF8
        m_out.U16(kind);
        m_out.U16(0x0DBB);  // build
        m_out.U16(1996);    // build year
        m_out.U32(0);       // file history
        m_out.U32(0x06);    // lowest version that reads every record
        EndRecord(r);
    }

    void Eof() { EndRecord(BeginRecord(kEof)); }

    void Font() {
        const qsizetype r = BeginRecord(kFont);
        m_out.U16(200);     // 10 points, in twentieths
        m_out.U16(0);       // not italic, not struck out
        m_out.U16(0x7FFF);  // the window text colour
        m_out.U16(400);     // normal weight
        m_out.U16(0);       // no super- or subscript
        m_out.U8(0);        // not underlined
        m_out.U8(0);        // family
        m_out.U8(0);        // character set
        m_out.U8(0);
        ShortString(u"Arial");
        EndRecord(r);
    }

    void Xf(quint16 font, quint16 format, bool style, quint8 usedAttributes) {
        const qsizetype r = BeginRecord(kXf);
        m_out.U16(font);
        m_out.U16(format);
        // Locked; a style XF has no parent (0xFFF), a cell XF the Normal style (0).
        m_out.U16(style ? 0xFFF5 : 0x0001);
        m_out.U8(0x20);  // aligned to the bottom
        m_out.U8(0);     // not rotated
        m_out.U8(0);     // no indent
        m_out.U8(usedAttributes);
        m_out.U32(0);       // no borders
        m_out.U32(0);       // no border colours, no fill pattern
        m_out.U16(0x20C0);  // the automatic pattern colours
        EndRecord(r);
    }

    void Style(quint16 xf, quint8 builtIn) {
        const qsizetype r = BeginRecord(kStyle);
        m_out.U16(0x8000 | xf);
        m_out.U8(builtIn);
        m_out.U8(0xFF);
        EndRecord(r);
    }

    void FormatRecord(quint16 id, QStringView code) {
        const qsizetype r = BeginRecord(kFormat);
        m_out.U16(id);
        const bool wide = !IsLatin1(code);
        m_out.U16(quint16(code.size()));
        m_out.U8(wide ? 1 : 0);
        Chars(code, wide);
        EndRecord(r);
    }

    void Formats() {
        // The kept formats' codes, numbered from the first a workbook's own may have.
        std::vector<quint16> ids;
        quint16 nextOwn = kFirstOwnFormat;
        for (const quint16 index : m_keptFormats) {
            const NumberFormat& format = m_book.cells->Format(index);
            if (format.builtIn != NumberFormat::kOwnCode) {
                ids.push_back(format.builtIn);
                continue;
            }
            FormatRecord(nextOwn, format.code);
            ids.push_back(nextOwn++);
        }
        // Excel's own table: the Normal style and its outline levels, the default cell XF,
        // then the Comma, Currency and Percent styles.
        for (int i = 0; i < 15; ++i) {
            const quint16 font = i == 1 || i == 2 ? 1 : i == 3 || i == 4 ? 2 : 0;
            Xf(font, 0, true, i == 0 ? 0x00 : 0xF4);
        }
        Xf(0, 0, false, 0x00);
        for (const quint16 format : {43, 41, 44, 42, 9}) Xf(1, format, true, 0xF8);
        // A cell XF for each kept format, its number format the one attribute it sets.
        for (const quint16 id : ids) Xf(0, id, false, 0x04);
        Style(0, 0);   // Normal
        Style(16, 3);  // Comma
        Style(17, 4);  // Currency
        Style(18, 6);  // Comma [0]
        Style(19, 7);  // Currency [0]
        Style(20, 5);  // Percent
    }

    void WriteGlobals() {
        Bof(0x0005);
        const qsizetype codepage = BeginRecord(kCodepage);
        m_out.U16(kUnicodeCodepage);
        EndRecord(codepage);

        const qsizetype window = BeginRecord(kWindow1);
        m_out.U16(0);       // left
        m_out.U16(0);       // top
        m_out.U16(0x4000);  // width
        m_out.U16(0x2000);  // height
        m_out.U16(0x0038);  // scroll bars and sheet tabs shown
        m_out.U16(0);       // the first sheet is active
        m_out.U16(0);       // and the first tab shown
        m_out.U16(1);       // one sheet selected
        m_out.U16(600);     // tab bar width, per mille
        EndRecord(window);

        // Font index 4 does not exist in BIFF: four fonts keep clear of it.
        for (int i = 0; i < 4; ++i) Font();
        Formats();

        for (const Sheet* sheet : m_sheets) {
            const qsizetype r = BeginRecord(kBoundSheet);
            m_sheetPositions.push_back(m_out.Size());
            m_out.U32(0);  // where the sheet's BOF is, filled in when it is written
            m_out.U8(0);   // visible
            m_out.U8(0);   // worksheet
            ShortString(sheet->Name());
            EndRecord(r);
        }
        WriteSst();
        Eof();
    }

    // A string's header (length, options) and first character never split; the rest of its
    // characters may, and each CONTINUE then starts with the option byte again.
    void WriteSst() {
        qsizetype record = BeginRecord(kSst);
        m_out.U32(quint32(m_cellCount));
        m_out.U32(quint32(m_sstOrder.size()));
        auto room = [&] { return kMaxRecordData - (m_out.Size() - record - 4); };
        auto next = [&] {
            EndRecord(record);
            record = BeginRecord(kContinue);
        };
        for (const quint32 index : m_sstOrder) {
            const QStringView text = m_book.cells->At(index);
            const bool wide = !IsLatin1(text);
            const qsizetype charSize = wide ? 2 : 1;
            // The header and first character stay together; a string that would spread over
            // three records starts a new one, so that it takes two.
            const qsizetype twoRecords = (room() - 3) / charSize + (kMaxRecordData - 1) / charSize;
            if (room() < 3 + charSize || (text.size() > twoRecords && room() < kMaxRecordData))
                next();
            m_out.U16(quint16(text.size()));
            m_out.U8(wide ? 1 : 0);
            qsizetype done = 0;
            while (done < text.size()) {
                qsizetype fit = room() / charSize;
                if (fit == 0) {
                    next();
                    m_out.U8(wide ? 1 : 0);
                    fit = room() / charSize;
                }
                const qsizetype count = std::min(fit, text.size() - done);
                Chars(text.mid(done, count), wide);
                done += count;
            }
        }
        EndRecord(record);
    }

    void ValueCell(quint16 row, quint16 column, const CellValue& value) {
        const bool number = value.kind == CellValue::Kind::kNumber;
        const qsizetype r = BeginRecord(number ? kNumber : kBoolErr);
        m_out.U16(row);
        m_out.U16(column);
        m_out.U16(XfOf(value));
        if (number) {
            quint64 bits;
            std::memcpy(&bits, &value.number, sizeof bits);
            m_out.U32(quint32(bits));
            m_out.U32(quint32(bits >> 32));
        } else {
            m_out.U8(value.code);
            m_out.U8(value.kind == CellValue::Kind::kError ? 1 : 0);
        }
        EndRecord(r);
    }

    void WriteSheet(const Sheet& sheet, bool first) {
        Bof(0x0010);
        const qsizetype dimensions = BeginRecord(kDimensions);
        const bool empty = sheet.Width() == 0;
        m_out.U32(0);
        m_out.U32(empty ? 0 : quint32(sheet.RowCount()));
        m_out.U16(0);
        m_out.U16(empty ? 0 : quint16(sheet.Width()));
        m_out.U16(0);
        EndRecord(dimensions);

        // Rows without cells write nothing: only the stored ones are walked.
        for (qsizetype i = 0; i < sheet.StoredRowCount(); ++i) {
            const auto [r, row] = sheet.Stored(i);
            for (size_t c = 0; c < row.size(); ++c) {
                if (IsValueCell(row[c])) {
                    ValueCell(quint16(r), quint16(c), m_book.cells->ValueAt(row[c]));
                    continue;
                }
                if (row[c] == kNoCell || m_sstIndex[row[c]] == kNoCell) continue;
                const quint32 sst = m_sstIndex[row[c]];
                const char cell[14] = {char(kLabelSst & 0xFF),
                                       char(kLabelSst >> 8),
                                       10,
                                       0,
                                       char(r),
                                       char(r >> 8),
                                       char(c),
                                       char(c >> 8),
                                       char(kCellXf),
                                       0,
                                       char(sst),
                                       char(sst >> 8),
                                       char(sst >> 16),
                                       char(sst >> 24)};
                m_out.Bytes(cell, sizeof cell);
            }
        }

        const qsizetype window = BeginRecord(kWindow2);
        // Grid, headers, zeros, automatic grid colour, outline symbols; the first sheet is
        // the selected one.
        m_out.U16(first ? 0x06B6 : 0x00B6);
        m_out.U16(0);     // top row
        m_out.U16(0);     // left column
        m_out.U16(0x40);  // the automatic grid colour
        m_out.U16(0);
        m_out.U16(0);  // zoom of the page break preview: default
        m_out.U16(0);  // zoom: default
        m_out.U32(0);
        EndRecord(window);
        Eof();
    }

    const Workbook& m_book;
    std::vector<const Sheet*> m_sheets;
    std::vector<qsizetype> m_sheetPositions;
    std::vector<quint32> m_sstIndex;
    std::vector<quint32> m_sstOrder;
    // The XF of each of the pool's formats a cell uses (kCellXf: none yet), and those formats.
    std::vector<quint16> m_formatXf;
    std::vector<quint16> m_keptFormats;
    qsizetype m_cellCount = 0;
    qsizetype m_stringChars = 0;
    ByteWriter m_out;
};

}  // namespace

QByteArray WriteBiff8Workbook(const Workbook& book) {
    return Biff8Writer(book).Write();
}

}  // namespace workbook
