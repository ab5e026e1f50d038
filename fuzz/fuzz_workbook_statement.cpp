// Any text given as statements (one a line) is executed or refused with an error text, never
// crashes; a refused statement leaves the workbook as it was, and whatever the statements made
// is written as a workbook.
#include <QList>
#include <QStringView>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "export/workbook/biff8_writer.h"
#include "export/workbook/statement_executor.h"
#include "export/workbook/statement_parser.h"

namespace {

// What a refused statement must not change.
std::vector<qsizetype> Shape(const workbook::Workbook& book) {
    std::vector<qsizetype> shape;
    for (const workbook::Sheet& sheet : book.sheets) {
        shape.push_back(sheet.RowCount());
        shape.push_back(sheet.Width());
    }
    return shape;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    workbook::Workbook book;
    workbook::Statement statement;
    QString error;
    // The table the export inserts into.
    if (!workbook::ParseStatement(u"CREATE TABLE [Data] ([Num] char(255), [RecordTime] char(255))",
                                  &statement, &error) ||
        !workbook::ExecuteStatement(book, statement, &error))
        std::abort();
    int count = 0;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (++count > 64) break;
        error.clear();
        if (!workbook::ParseStatement(line, &statement, &error)) {
            if (error.isEmpty()) std::abort();
            continue;
        }
        if (statement.kind == workbook::Statement::Kind::kSelect) continue;
        const std::vector<qsizetype> before = Shape(book);
        if (!workbook::ExecuteStatement(book, statement, &error) &&
            (error.isEmpty() || Shape(book) != before))
            std::abort();
    }
    if (workbook::WriteBiff8Workbook(book).size() < 4) std::abort();
    return 0;
}
