/*
 * Builds BIFF8 workbook streams in memory, each shaped to make a reader do much work for few
 * bytes. Every shape goes through Stream, which writes the globals substream with one BOUNDSHEET a
 * sheet, then each sheet's substream, and patches each BOUNDSHEET's sheet offset once that sheet's
 * BOF position is known. Records are framed by Put, which writes the type and a zero length and
 * patches the length after the body; SharedStrings frames its SST and CONTINUE records itself so
 * that it can split them. Catalogue pairs each shape with a name, at corpus or benchmark size.
 */
#include "workbook_shapes.h"

#include <cstring>
#include <functional>
#include <optional>

#include "export/workbook/biff8_records.h"
#include "export/workbook/byte_writer.h"

namespace workbook::shapes {
namespace {

using namespace biff8;

// The BOF body is 16 bytes (version, kind, 12 zero bytes), so a whole BOF record takes 20 bytes;
// OverdeclaredSheets counts on that offset.
void Bof(ByteWriter& w, quint16 kind) {
    Put(w, kBof, [&] {
        w.U16(kVersion);
        w.U16(kind);
        w.Zeros(12);
    });
}

void Eof(ByteWriter& w) {
    Put(w, kEof, [] {});
}

// A NUMBER record: row, column, format index 0, then the double's 64 bits, copied out with memcpy
// and written low 32 bits first.
void Number(ByteWriter& w, quint16 row, quint16 column, double value) {
    Put(w, kNumber, [&] {
        w.U16(row);
        w.U16(column);
        w.U16(0);
        quint64 bits;
        std::memcpy(&bits, &value, sizeof bits);
        w.U32(quint32(bits));
        w.U32(quint32(bits >> 32));
    });
}

// A LABELSST record: row, column, format index 0 and the index of the text in the shared string
// table.
void LabelSst(ByteWriter& w, quint16 row, quint16 column, quint32 index) {
    Put(w, kLabelSst, [&] {
        w.U16(row);
        w.U16(column);
        w.U16(0);
        w.U32(index);
    });
}

using Part = std::function<void(ByteWriter&)>;
using SheetPart = std::function<void(ByteWriter&, int)>;

// The globals (their BOF, the caller's records, one BOUNDSHEET a sheet, EOF), then each
// sheet's BOF, the caller's records and EOF.
QByteArray Stream(int sheets, const std::function<QString(int)>& nameOf, const Part& globals,
                  const SheetPart& cells) {
    ByteWriter w;
    Bof(w, kGlobalsBof);
    globals(w);
    // Per sheet, the offset of its BOUNDSHEET's first body field, the sheet offset written as 0
    // until the sheets' places are known.
    std::vector<qsizetype> positions;
    for (int i = 0; i < sheets; ++i) {
        const QString name = nameOf(i);
        Put(w, kBoundSheet, [&] {
            positions.push_back(w.Size());
            w.U32(0);
            w.U16(0);  // visible worksheet
            // A length byte, then a flags byte of 0, so the name follows one byte a character; the
            // length is cut to 8 bits.
            w.U8(quint8(name.size()));
            w.U8(0);
            w.Latin1(name);
        });
    }
    Eof(w);
    for (int i = 0; i < sheets; ++i) {
        // Each sheet's BOF begins at the current size, so that size goes into its entry before the
        // BOF is written.
        w.PatchU32(positions[size_t(i)], quint32(w.Size()));
        Bof(w, kWorksheetBof);
        cells(w, i);
        Eof(w);
    }
    return w.Take();
}

QString Numbered(int i) {
    return QStringLiteral("S%1").arg(i + 1);
}

void NoRecords(ByteWriter&) {}

// A shared string table of these Latin-1 texts, a new CONTINUE record where the next string
// would not fit whole. The count of distinct strings it declares is unique (the texts' unless
// given).
void SharedStrings(ByteWriter& w, const std::vector<QString>& texts, quint32 total,
                   std::optional<quint32> unique = std::nullopt) {
    // 8224 bytes is the most data a BIFF8 record body may hold.
    constexpr qsizetype kMaxData = 8224;
    qsizetype record = w.Size();
    w.U16(kSst);
    w.U16(0);
    w.U32(total);
    w.U32(unique.value_or(quint32(texts.size())));
    for (const QString& text : texts) {
        // Body so far, plus 3 bytes of string header (16-bit length, flags byte), plus one byte a
        // character: a body of 8220 bytes and a 2-character text give 8225, over the limit, so the
        // record so far is closed and a CONTINUE begun. A text is thus never split across records.
        if (w.Size() - record - 4 + 3 + text.size() > kMaxData) {
            w.PatchU16(record + 2, quint16(w.Size() - record - 4));
            record = w.Size();
            w.U16(kContinue);
            w.U16(0);
        }
        w.U16(quint16(text.size()));
        w.U8(0);
        w.Latin1(text);
    }
    // Closes the last record opened, SST or CONTINUE.
    w.PatchU16(record + 2, quint16(w.Size() - record - 4));
}

}  // namespace

QByteArray FarCellSheets(int sheets) {
    // Row 0xFFFF and column 0xFF are the last a BIFF8 sheet has; each sheet's value is its index.
    return Stream(sheets, Numbered, NoRecords,
                  [](ByteWriter& w, int i) { Number(w, 0xFFFF, 0xFF, i); });
}

QByteArray NamedSheets(const QStringList& names) {
    return Stream(
        int(names.size()), [&](int i) { return names[i]; }, NoRecords, [](ByteWriter&, int) {});
}

QByteArray SameNameSheets(int sheets, const QString& name) {
    return NamedSheets(QStringList(sheets, name));
}

QByteArray ManySheets(int sheets) {
    return Stream(sheets, Numbered, NoRecords, [](ByteWriter& w, int i) { Number(w, 0, 0, i); });
}

QByteArray HugeDimensions() {
    return Stream(1, Numbered, NoRecords, [](ByteWriter& w, int) {
        // DIMENSIONS: first row 0, last row plus one 65536, first column 0, last column plus one
        // 256, then a reserved 0.
        Put(w, kDimensions, [&] {
            w.U32(0);
            w.U32(65536);
            w.U16(0);
            w.U16(256);
            w.U16(0);
        });
        Number(w, 0, 0, 1);
    });
}

QByteArray ManySharedStrings(int strings, int cells) {
    std::vector<QString> texts;
    // Base-36 numerals of 0 to strings-1, so every text is distinct and short.
    for (int i = 0; i < strings; ++i) texts.push_back(QString::number(i, 36));
    return Stream(
        1, Numbered, [&](ByteWriter& w) { SharedStrings(w, texts, quint32(cells)); },
        [&](ByteWriter& w, int) {
            // Cell i at row i points at text i; the SST declares cells as its total.
            for (int i = 0; i < cells; ++i) LabelSst(w, quint16(i), 0, quint32(i));
        });
}

QByteArray LongContinueChain(int records) {
    return Stream(
        1, Numbered,
        [&](ByteWriter& w) {
            // The SST declares one string of records+1 characters but holds only the first, 'a';
            // the length must fit 16 bits, so records stays below 65535.
            Put(w, kSst, [&] {
                w.U32(1);
                w.U32(1);
                w.U16(quint16(records + 1));
                w.U8(0);
                w.U8('a');
            });
            for (int i = 0; i < records; ++i)
                Put(w, kContinue, [&] {
                    // Each CONTINUE resumes the string with a flags byte of 0 and one more letter,
                    // a to z in turn.
                    w.U8(0);
                    w.U8(quint8('a' + i % 26));
                });
        },
        [](ByteWriter& w, int) { LabelSst(w, 0, 0, 0); });
}

QByteArray SpacedRows(int cells, int step) {
    return Stream(1, Numbered, NoRecords, [&](ByteWriter& w, int) {
        // Rows 0, step, 2·step and so on; at benchmark size the last, 4095·16 = 65520, stays
        // within the 16-bit row.
        for (int i = 0; i < cells; ++i) Number(w, quint16(i * step), 0, i);
    });
}

QByteArray OverdeclaredStrings() {
    return Stream(
        1, Numbered, [](ByteWriter& w) { SharedStrings(w, {QStringLiteral("a")}, 1, 0x10000000u); },
        [](ByteWriter& w, int) { LabelSst(w, 0, 0, 0); });
}

QByteArray OverdeclaredSheets(int sheets) {
    // Every entry points at the one sheet there is.
    QByteArray stream = Stream(1, Numbered, NoRecords, [](ByteWriter&, int) {});
    const qsizetype entry = 20;  // after the globals' BOF
    // With no globals records, the first BOUNDSHEET follows the 20-byte BOF; for the name S1 it is
    // 4+8+2 = 14 bytes: header, offset, flags and name length, then two name bytes.
    const QByteArray boundSheet = stream.mid(entry, 4 + 8 + 2);
    // Copies of the one entry go in front of it, sheets entries in all.
    for (int i = 1; i < sheets; ++i) stream.insert(entry, boundSheet);
    // The sheet moved by the entries put before it.
    const quint32 position = quint32(stream.size() - 24);
    for (int i = 0; i < sheets; ++i) {
        // Entry i starts i·14 bytes after the first; 4 more skips its header to the offset,
        // written here least significant byte first.
        char* at = stream.data() + entry + i * boundSheet.size() + 4;
        for (int b = 0; b < 4; ++b) at[b] = char(position >> (8 * b));
    }
    return stream;
}

std::vector<Shape> Catalogue(ShapeSize size) {
    // few_far_cell_sheets, huge_dimensions and overdeclared_strings come out the same at either
    // size.
    const bool bench = size == ShapeSize::kBenchmark;
    return {
        {"far_cell_sheets", FarCellSheets(bench ? 4000 : 100)},
        {"few_far_cell_sheets", FarCellSheets(3)},
        {"same_name_sheets", SameNameSheets(bench ? 8000 : 200)},
        {"many_sheets", ManySheets(bench ? 16000 : 200)},
        {"huge_dimensions", HugeDimensions()},
        {"many_shared_strings", ManySharedStrings(bench ? 45000 : 1000, bench ? 45000 : 200)},
        {"long_continue_chain", LongContinueChain(bench ? 65000 : 1000)},
        {"spaced_rows", SpacedRows(bench ? 4096 : 256, 16)},
        {"overdeclared_strings", OverdeclaredStrings()},
        {"overdeclared_sheets", OverdeclaredSheets(bench ? 40000 : 200)},
    };
}

}  // namespace workbook::shapes
