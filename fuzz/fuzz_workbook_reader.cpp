// Any bytes given as an .xls file are read by the engine or refused with a reason; a workbook
// that is read reads back the same, cell for cell and type for type, once the engine wrote it
// again. All in memory, so that the reader itself gets the executions.
#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

#include "export/workbook/biff8_writer.h"
#include "export/workbook/compound_file.h"
#include "export/workbook/workbook_reader.h"

namespace {

// Every sheet's name and every row, each cell as its type and its text.
QStringList Contents(const workbook::Workbook& book) {
    QStringList contents;
    for (const workbook::Sheet& sheet : book.sheets) {
        contents << QStringLiteral("sheet ") + sheet.Name();
        for (qsizetype r = 0; r < sheet.RowCount(); ++r) {
            QString row;
            for (const quint32 cell : sheet.Row(r)) {
                row += workbook::IsValueCell(cell) ? QChar(u'v') : QChar(u't');
                row += book.cells->Text(cell) + QChar(0);
            }
            contents << row;
        }
    }
    return contents;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString name = QStringLiteral("input.xls");
    workbook::Workbook book;
    QString error;
    if (!workbook::ReadWorkbookBytes(
            QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), name, &book,
            &error)) {
        if (error.isEmpty()) std::abort();
        return 0;
    }
    const QByteArray written = workbook::WriteCompoundFile(workbook::WriteBiff8Workbook(book));
    workbook::Workbook again;
    if (!workbook::ReadWorkbookBytes(written, name, &again, &error)) std::abort();
    if (Contents(again) != Contents(book)) std::abort();
    return 0;
}
