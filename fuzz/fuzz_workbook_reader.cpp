// Any bytes given as an .xls file are read by the engine or refused with a reason; a workbook
// that is read reads back the same, cell for cell and type for type, once the engine wrote it
// again. All in memory, so that the reader itself gets the executions. Bytes that are no
// compound file are taken as the workbook stream inside one, so that mutations reach the
// records without first having to keep a compound file whole.
#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "export/workbook/biff8_writer.h"
#include "export/workbook/compound_file.h"
#include "export/workbook/compound_file_format.h"
#include "export/workbook/workbook_reader.h"

namespace {

// Where two workbooks differ in a sheet's name, a row's length, or a cell's type or text
// (empty when they are the same), walked without copying: sparse sheets have many rows.
QString Difference(const workbook::Workbook& a, const workbook::Workbook& b) {
    if (a.sheets.size() != b.sheets.size()) return QStringLiteral("sheet count");
    for (size_t s = 0; s < a.sheets.size(); ++s) {
        const workbook::Sheet& x = a.sheets[s];
        const workbook::Sheet& y = b.sheets[s];
        const QString where = QStringLiteral("sheet %1 (%2)").arg(s).arg(x.Name());
        if (x.Name() != y.Name()) return where + QStringLiteral(": name ") + y.Name();
        if (x.RowCount() != y.RowCount()) return where + QStringLiteral(": row count");
        for (qsizetype r = 0; r < x.RowCount(); ++r) {
            const auto rx = x.Row(r);
            const auto ry = y.Row(r);
            if (rx.size() != ry.size()) return where + QStringLiteral(": row %1 length").arg(r);
            for (size_t c = 0; c < rx.size(); ++c) {
                const QString tx = a.cells->Text(rx[c]);
                const QString ty = b.cells->Text(ry[c]);
                if (workbook::IsValueCell(rx[c]) != workbook::IsValueCell(ry[c]) || tx != ty)
                    return where +
                           QStringLiteral(": cell %1,%2: %3 / %4").arg(r).arg(c).arg(tx, ty);
            }
        }
    }
    return QString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString name = QStringLiteral("input.xls");
    QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!input.startsWith(workbook::cfb::kSignature)) input = workbook::WriteCompoundFile(input);
    workbook::Workbook book;
    QString error;
    if (!workbook::ReadWorkbookBytes(input, name, &book, &error)) {
        if (error.isEmpty()) std::abort();
        return 0;
    }
    // A workbook without a worksheet is written with one empty sheet, as every reader wants one.
    if (book.sheets.empty()) book.sheets.emplace_back(QStringLiteral("Sheet1"));
    const QByteArray written = workbook::WriteCompoundFile(workbook::WriteBiff8Workbook(book));
    workbook::Workbook again;
    if (!workbook::ReadWorkbookBytes(written, name, &again, &error)) std::abort();
    const QString difference = Difference(book, again);
    if (!difference.isEmpty()) {
        std::fprintf(stderr, "written again, it reads otherwise: %s\n", qPrintable(difference));
        std::abort();
    }
    return 0;
}
