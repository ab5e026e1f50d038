#include "export/workbook/workbook_reader.h"

#include <freexl.h>

#include <QFile>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "export/workbook/workbook_errors.h"

namespace workbook {
namespace {

QString FreexlProblem(int code) {
    switch (code) {
        case FREEXL_FILE_NOT_FOUND:
            return QStringLiteral("the file cannot be opened.");
        case FREEXL_INVALID_CFBF_HEADER:
        case FREEXL_CFBF_INVALID_SIGNATURE:
        case FREEXL_CFBF_INVALID_SECTOR_SIZE:
            return QStringLiteral("it is no OLE2 compound file.");
        case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
            return QStringLiteral("it holds no workbook stream.");
        case FREEXL_INSUFFICIENT_MEMORY:
            return QStringLiteral("there is not enough memory.");
        default:
            return QStringLiteral("it is damaged (libfreexl error %1).").arg(code);
    }
}

class Handle {
  public:
    ~Handle() {
        if (m_handle) freexl_close(m_handle);
    }
    const void** Out() { return &m_handle; }
    const void* Get() const { return m_handle; }

  private:
    const void* m_handle = nullptr;
};

// A foreign name as a sheet name Excel takes and a statement can name: cut to 31 characters,
// characters a sheet name may not hold replaced, never empty, not an earlier sheet's name.
QString SheetName(const char* utf8, int index, const Workbook& book) {
    QString name = Head(QString::fromUtf8(utf8 ? utf8 : ""), kMaxSheetNameLength).toString();
    for (QChar& c : name)
        if (QStringView(u":\\/?*[]").contains(c)) c = QLatin1Char('_');
    if (name.startsWith(QLatin1Char('\''))) name[0] = QLatin1Char('_');
    if (name.endsWith(QLatin1Char('\''))) name[name.size() - 1] = QLatin1Char('_');
    if (name.isEmpty()) name = QStringLiteral("Sheet%1").arg(index + 1);
    const QString base = name;
    for (int n = 2; book.FindSheet(name); ++n) {
        const QString suffix = QStringLiteral("(%1)").arg(n);
        name = Head(base, kMaxSheetNameLength - suffix.size()).toString() + suffix;
    }
    return name;
}

// The cell's text, or nothing for an empty cell.
std::optional<QString> CellText(const FreeXL_CellValue& value) {
    switch (value.type) {
        case FREEXL_CELL_INT:
            return QString::number(value.value.int_value);
        case FREEXL_CELL_DOUBLE:
            return NumberText(value.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
            if (!value.value.text_value) return std::nullopt;
            return QString::fromUtf8(value.value.text_value);
        default:
            return std::nullopt;
    }
}

bool ReadSheet(const void* handle, Sheet* sheet, StringPool* strings) {
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) return false;
    rows = std::min(rows, unsigned(kMaxRows));
    columns = std::min(columns, quint16(kMaxColumns));
    std::vector<quint32> row(columns);
    for (unsigned int r = 0; r < rows; ++r) {
        std::fill(row.begin(), row.end(), kNoCell);
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue value;
            if (freexl_get_cell_value(handle, r, c, &value) != FREEXL_OK) continue;
            const std::optional<QString> text = CellText(value);
            if (text && !text->isEmpty()) row[c] = strings->Intern(CellPart(*text));
        }
        sheet->AppendRow(row);
    }
    // Rows past the last cell carry nothing.
    sheet->DropTrailingEmptyRows();
    return true;
}

// libfreexl converts a directory entry's name by the length the file gives, reading past the
// entry when it is longer than the 64 bytes an entry has: such a file is refused first.
bool DirectoryNamesFit(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return true;  // libfreexl tells why
    const QByteArray header = file.read(512);
    if (header.size() < 512) return true;
    auto u16 = [](const QByteArray& bytes, qsizetype at) {
        return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8);
    };
    const quint16 shift = u16(header, 30);
    if (shift != 9 && shift != 12) return true;
    const qint64 sectorSize = qint64(1) << shift;
    const quint32 directory = u16(header, 48) | quint32(u16(header, 50)) << 16;
    // Where libfreexl looks for it, its 32-bit arithmetic wrapping as it does.
    const quint32 at = (directory + 1u) * quint32(sectorSize);
    if (!file.seek(at)) return true;
    const QByteArray entries = file.read(sectorSize);
    for (qsizetype at = 0; at + 128 <= entries.size(); at += 128)
        if (u16(entries, at + 64) > 64) return false;
    return true;
}

}  // namespace

QString NumberText(double value) {
    if (std::trunc(value) == value && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    char digits[64];
    const double size = std::fabs(value);
    const auto format =
        size >= 1e-5 && size < 1e15 ? std::chars_format::fixed : std::chars_format::scientific;
    const auto result = std::to_chars(digits, digits + sizeof digits, value, format);
    return QString::fromLatin1(digits, result.ptr - digits);
}

bool ReadWorkbook(const QString& path, Workbook* book, QString* error) {
    auto fail = [&](const QString& reason) {
        if (error) *error = errors::NotAWorkbook(path, reason);
        return false;
    };
    if (!DirectoryNamesFit(path)) return fail(QStringLiteral("its directory is damaged."));
    Handle handle;
    const int opened = freexl_open(QFile::encodeName(path).constData(), handle.Out());
    if (opened != FREEXL_OK) return fail(FreexlProblem(opened));
    // libfreexl reports a record it could not parse as success without a workbook.
    if (!handle.Get()) return fail(QStringLiteral("it is damaged."));
    unsigned int info = 0;
    if (freexl_get_info(handle.Get(), FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
        info == FREEXL_BIFF_OBFUSCATED)
        return fail(QStringLiteral("it is protected by a password."));
    unsigned int sheetCount = 0;
    if (freexl_get_info(handle.Get(), FREEXL_BIFF_SHEET_COUNT, &sheetCount) != FREEXL_OK)
        return fail(QStringLiteral("its sheets cannot be listed."));

    Workbook read;
    for (unsigned int i = 0; i < sheetCount && i < 0xFFFF; ++i) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(handle.Get(), quint16(i), &name) != FREEXL_OK ||
            freexl_select_active_worksheet(handle.Get(), quint16(i)) != FREEXL_OK)
            return fail(QStringLiteral("sheet %1 cannot be read.").arg(i + 1));
        Sheet sheet(SheetName(name, int(i), read));
        if (!ReadSheet(handle.Get(), &sheet, read.strings.get()))
            return fail(QStringLiteral("sheet %1 cannot be read.").arg(i + 1));
        read.sheets.push_back(std::move(sheet));
    }
    *book = std::move(read);
    return true;
}

}  // namespace workbook
