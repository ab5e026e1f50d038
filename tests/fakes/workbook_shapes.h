#pragma once
// Crafted workbook streams (BIFF8, without their compound file) whose cost is out of proportion
// to their size in a careless reader: many sheets, one name many times, cells far down, long
// string tables and continuation chains. Shared by the tests, the benchmark and the generator
// of the fuzz corpus, so that each measures the same bytes.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "export/workbook/byte_writer.h"

namespace workbook::shapes {

// A record: its type, its length filled in after the body.
template <typename Body>
void Put(ByteWriter& w, quint16 type, Body body) {
    const qsizetype at = w.Size();
    w.U16(type);
    w.U16(0);
    body();
    w.PatchU16(at + 2, quint16(w.Size() - at - 4));
}

// Sheets each holding one number at the last row and column (IV65536).
QByteArray FarCellSheets(int sheets);
// Empty sheets of these names (Latin-1).
QByteArray NamedSheets(const QStringList& names);
// Empty sheets all named name.
QByteArray SameNameSheets(int sheets, const QString& name = QStringLiteral("A"));
// Sheets of distinct names, each with one number at A1.
QByteArray ManySheets(int sheets);
// One sheet whose DIMENSIONS record declares every row and column, holding one number at A1.
QByteArray HugeDimensions();
// A shared string table of strings distinct short texts; the one sheet shows the first cells of
// them, one a row.
QByteArray ManySharedStrings(int strings, int cells);
// One shared string whose characters go on over records CONTINUE records, one character each;
// the one sheet shows it at A1.
QByteArray LongContinueChain(int records);
// One sheet with cells numbers in column A, every step-th row: the rows between are empty.
QByteArray SpacedRows(int cells, int step);
// A shared string table that declares more strings than its bytes can hold.
QByteArray OverdeclaredStrings();
// Sheet entries (BOUNDSHEET) far more than the stream has room for sheets.
QByteArray OverdeclaredSheets(int sheets);

struct Shape {
    const char* name;
    QByteArray stream;
};

// Every shape at the size its benchmark reads (about 1 MB or the size a report named), or, when
// small, at a few kilobytes for the fuzz corpus.
enum class ShapeSize { kBenchmark, kCorpus };
std::vector<Shape> Catalogue(ShapeSize size);

}  // namespace workbook::shapes
