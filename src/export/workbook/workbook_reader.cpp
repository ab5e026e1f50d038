/*
 * Reads an .xls workbook. ReadWorkbook opens the file, refuses one larger than
 * kMaxWorkbookFileSize, reads it whole and hands the bytes to ReadWorkbookBytes. That takes the
 * "Workbook" or "Book" stream out of the compound file and parses it with ReadBiff8Workbook. Every
 * failure becomes a NotAWorkbook message that names the path.
 */
#include "export/workbook/workbook_reader.h"

#include <QFile>

#include "export/workbook/biff8_reader.h"
#include "export/workbook/compound_file_reader.h"
#include "export/workbook/workbook_errors.h"

namespace workbook {

bool ReadWorkbookBytes(QByteArrayView file, const QString& path, Workbook* book, QString* error) {
    // Sets the error only when the caller passed one, and always yields false.
    auto fail = [&](const QString& reason) {
        if (error) *error = errors::NotAWorkbook(path, reason);
        return false;
    };
    // Excel 97 and later name the stream "Workbook"; Excel 5 and 95 named it "Book".
    const CompoundStream stream = ReadCompoundStream(file, {u"Workbook", u"Book"});
    if (!stream.bytes) return fail(stream.problem);
    QString problem;
    if (!ReadBiff8Workbook(*stream.bytes, book, &problem)) return fail(problem);
    return true;
}

bool ReadWorkbook(const QString& path, Workbook* book, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = errors::NotAWorkbook(path, QStringLiteral("the file cannot be opened."));
        return false;
    }
    // Checked before readAll, so an oversized file is never loaded.
    if (file.size() > kMaxWorkbookFileSize) {
        if (error) *error = errors::NotAWorkbook(path, QStringLiteral("it is too large."));
        return false;
    }
    const QByteArray bytes = file.readAll();
    return ReadWorkbookBytes(bytes, path, book, error);
}

}  // namespace workbook
