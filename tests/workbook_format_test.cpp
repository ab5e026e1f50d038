// The bytes of the workbook files: the BIFF8 stream's records and their rules (the shared
// string table above all), the compound file's sector maps, and workbooks other programs
// wrote (hand-made records with numbers and dates; python3-xlwt's where installed).
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "export/workbook/biff8_writer.h"
#include "export/workbook/byte_writer.h"
#include "export/workbook/cell_text.h"
#include "export/workbook/compound_file.h"
#include "export/workbook/statement_executor.h"
#include "export/workbook/statement_parser.h"
#include "export/workbook/workbook_reader.h"
#include "workbook_shapes.h"
#include "workbook_support.h"

namespace {

using workbook::ByteWriter;
using workbook::shapes::Put;

quint16 U16At(const QByteArray& bytes, qsizetype at) {
    return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8);
}

quint32 U32At(const QByteArray& bytes, qsizetype at) {
    return U16At(bytes, at) | quint32(U16At(bytes, at + 2)) << 16;
}

struct Record {
    quint16 type;
    QByteArray data;
    qsizetype at;  // where its header is in the stream
};

std::vector<Record> Records(const QByteArray& stream) {
    std::vector<Record> records;
    for (qsizetype at = 0; at + 4 <= stream.size();) {
        const quint16 size = U16At(stream, at + 2);
        records.push_back({U16At(stream, at), stream.mid(at + 4, size), at});
        at += 4 + size;
    }
    return records;
}

// The shared string table read as a strict reader does it, failing the test on every broken
// rule: a string's header and first character in one record, each continuation of a string's
// characters starting with the option byte, no string over more than two records (older readers
// reads no more).
QStringList SstStrings(const std::vector<Record>& records, size_t sst, quint32* total) {
    std::vector<QByteArray> parts{records[sst].data};
    for (size_t i = sst + 1; i < records.size() && records[i].type == 0x003C; ++i)
        parts.push_back(records[i].data);
    *total = U32At(parts[0], 0);
    const quint32 unique = U32At(parts[0], 4);
    size_t part = 0;
    qsizetype at = 8;
    QStringList strings;
    for (quint32 n = 0; n < unique; ++n) {
        if (at == parts[part].size()) {
            ++part;
            at = 0;
        }
        if (part >= parts.size()) {
            ADD_FAILURE() << "string table ends after " << n << " of " << unique << " strings";
            break;
        }
        const QByteArray& first = parts[part];
        if (at + 3 > first.size()) {
            ADD_FAILURE() << "string " << n << ": header split";
            break;
        }
        const quint16 length = U16At(first, at);
        const quint8 options = quint8(first[at + 2]);
        EXPECT_EQ(options & ~1, 0) << "string " << n << ": rich text or extended options";
        const int charSize = options & 1 ? 2 : 1;
        EXPECT_LE(at + 3 + (length > 0 ? charSize : 0), first.size())
            << "string " << n << ": header or first character split";
        at += 3;
        const size_t firstPart = part;
        QString text;
        while (text.size() < length) {
            if (at == parts[part].size()) {
                ++part;
                if (part >= parts.size() || parts[part].isEmpty()) break;
                EXPECT_EQ(quint8(parts[part][0]), options & 1) << "string " << n;
                at = 1;
            }
            const QByteArray& bytes = parts[part];
            while (text.size() < length && at + charSize <= bytes.size()) {
                text += QChar(charSize == 2 ? U16At(bytes, at) : quint8(bytes[at]));
                at += charSize;
            }
            if (at < bytes.size() && text.size() < length) break;
        }
        EXPECT_EQ(text.size(), length) << "string " << n;
        EXPECT_LE(part - firstPart, 1u) << "string " << n << " spreads over more than two records";
        strings << text;
    }
    return strings;
}

// ---- The BIFF8 stream --------------------------------------------------------------------

TEST(WorkbookFormat, StreamFollowsTheRecordRules) {
    workbook::Workbook book;
    QStringList statements{
        "CREATE TABLE [Data] ([Num] TEXT, [RecordTime] TEXT, [Note] TEXT)",
        QString::fromUtf8("CREATE TABLE 概述 (项目 TEXT, 状态 TEXT)"),
        QString::fromUtf8("INSERT INTO 概述 VALUES ('温度', '')"),
    };
    for (int i = 0; i < 1500; ++i)
        statements << QStringLiteral("INSERT INTO Data VALUES ('%1', '2024-03-05 %2', '%3')")
                          .arg(i)
                          .arg(i % 1440)
                          .arg(i % 7 == 0   ? QString(i % 3 == 0 ? 9000 : 3000, QChar('a' + i % 26))
                               : i % 5 == 0 ? QString(2500, QChar(0x4E00 + i))
                                            : QString());
    workbook::Statement parsed;
    QString error;
    for (const QString& statement : statements) {
        ASSERT_TRUE(workbook::ParseStatement(statement, &parsed, &error)) << error.toStdString();
        ASSERT_TRUE(workbook::ExecuteStatement(book, parsed, &error)) << error.toStdString();
    }
    const QByteArray stream = workbook::WriteBiff8Workbook(book);
    const std::vector<Record> records = Records(stream);
    ASSERT_GT(records.size(), 2u);
    EXPECT_EQ(records.front().type, 0x0809);
    EXPECT_EQ(U16At(records.front().data, 2), 0x0005);  // workbook globals

    int fonts = 0;
    std::vector<bool> styleXfs;
    std::map<QString, qsizetype> sheetPositions;
    QStringList sst;
    quint32 sstTotal = 0;
    size_t i = 1;
    for (; i < records.size() && records[i].type != 0x000A; ++i) {
        const Record& r = records[i];
        EXPECT_LE(r.data.size(), 8224) << "record " << i;
        if (r.type == 0x0042) {
            EXPECT_EQ(U16At(r.data, 0), 1200);
        }
        if (r.type == 0x0031) ++fonts;
        if (r.type == 0x00E0) styleXfs.push_back(U16At(r.data, 4) & 0x0004);
        if (r.type == 0x0085) {
            const int length = quint8(r.data[6]);
            QString name;
            for (int c = 0; c < length; ++c)
                name += r.data[7] ? QChar(U16At(r.data, 8 + 2 * c)) : QChar(quint8(r.data[8 + c]));
            sheetPositions[name] = U32At(r.data, 0);
        }
        if (r.type == 0x00FC) sst = SstStrings(records, i, &sstTotal);
    }
    EXPECT_GE(fonts, 4);
    ASSERT_GE(styleXfs.size(), 16u);
    EXPECT_TRUE(std::count(styleXfs.begin(), styleXfs.begin() + 15, true) == 15);
    EXPECT_FALSE(styleXfs[15]);  // the cells' XF

    // Each sheet: BOF where the globals say, DIMENSIONS around its cells, the cells' texts.
    quint32 cells = 0;
    for (const workbook::Sheet& sheet : book.sheets) {
        SCOPED_TRACE(sheet.Name().toStdString());
        ASSERT_TRUE(sheetPositions.count(sheet.Name()));
        auto r = std::find_if(records.begin(), records.end(), [&](const Record& record) {
            return record.at == sheetPositions[sheet.Name()];
        });
        ASSERT_NE(r, records.end());
        EXPECT_EQ(r->type, 0x0809);
        EXPECT_EQ(U16At(r->data, 2), 0x0010);  // worksheet
        ++r;
        ASSERT_EQ(r->type, 0x0200);
        EXPECT_EQ(U32At(r->data, 4), quint32(sheet.RowCount()));
        EXPECT_EQ(U16At(r->data, 10), sheet.Width());
        std::vector<QStringList> read(size_t(sheet.RowCount()), QStringList());
        for (++r; r != records.end() && r->type == 0x00FD; ++r, ++cells) {
            const quint16 row = U16At(r->data, 0), column = U16At(r->data, 2);
            EXPECT_EQ(U16At(r->data, 4), 15);
            ASSERT_LT(size_t(row), read.size());
            while (read[row].size() <= column) read[row] << QString();
            read[row][column] = sst.value(qsizetype(U32At(r->data, 6)));
        }
        ASSERT_NE(r, records.end());
        EXPECT_EQ(r->type, 0x023E);
        EXPECT_EQ((++r)->type, 0x000A);
        for (qsizetype row = 0; row < sheet.RowCount(); ++row) {
            QStringList expected;
            for (const quint32 cell : sheet.Row(row))
                expected << (cell == workbook::kNoCell ? QString()
                                                       : book.cells->At(cell).toString());
            while (!expected.isEmpty() && expected.back().isEmpty()) expected.removeLast();
            EXPECT_EQ(read[size_t(row)], expected) << "row " << row;
        }
    }
    EXPECT_EQ(sstTotal, cells);
    EXPECT_EQ(QSet<QString>(sst.begin(), sst.end()).size(), sst.size());
    EXPECT_FALSE(sst.contains(QString()));  // some readers stop at an empty string
}

// ---- The compound file -------------------------------------------------------------------

struct CompoundCase {
    const char* name;
    qint64 streamSize;
};

TEST(WorkbookFormat, CompoundFileMapsTheStream) {
    constexpr quint32 kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF;
    const CompoundCase cases[] = {
        {"empty", 0},
        {"one mini stream's worth", 4096},
        {"just past it", 4097},
        {"the most without DIFAT", (109 * 128 - 110) * 512},
        {"one DIFAT sector", (109 * 128 - 109) * 512},
        {"8 MB", 8 * 1024 * 1024 + 3},
        {"several DIFAT sectors", 40 * 1024 * 1024},
    };
    for (const CompoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        const workbook::CompoundFileFrame frame = workbook::FrameWorkbookStream(c.streamSize);
        const QByteArray& head = frame.head;
        ASSERT_EQ(head.size(), 512);
        EXPECT_EQ(head.left(8), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"));
        EXPECT_EQ(U16At(head, 26), 3);
        EXPECT_EQ(U16At(head, 30), 9);
        const qint64 stored = std::max<qint64>(c.streamSize, 4096);
        const quint32 streamSectors = quint32((stored + 511) / 512);
        const quint32 fatSectors = U32At(head, 44), difatSectors = U32At(head, 72);
        EXPECT_EQ(difatSectors > 0, fatSectors > 109);
        const quint32 totalSectors = streamSectors + fatSectors + difatSectors + 1;
        ASSERT_EQ(frame.tail.size(), qint64(streamSectors) * 512 - c.streamSize +
                                         qint64(totalSectors - streamSectors) * 512);
        EXPECT_GE(fatSectors * 128, totalSectors);
        EXPECT_LT((fatSectors - 1) * 128, totalSectors);
        // A sector past the stream, out of the tail.
        auto sector = [&](quint32 n) {
            return frame.tail.mid(qint64(n) * 512 - c.streamSize, 512);
        };

        std::vector<quint32> fatAt;
        for (quint32 slot = 0; slot < 109; ++slot) {
            const quint32 entry = U32At(head, 76 + 4 * slot);
            if (slot < fatSectors)
                fatAt.push_back(entry);
            else
                EXPECT_EQ(entry, kFree);
        }
        std::vector<quint32> difatAt;
        for (quint32 next = U32At(head, 68), n = 0; n < difatSectors; ++n) {
            ASSERT_NE(next, kEnd);
            difatAt.push_back(next);
            const QByteArray difat = sector(next);
            for (int slot = 0; slot < 127; ++slot) {
                const quint32 entry = U32At(difat, 4 * slot);
                if (fatAt.size() < fatSectors)
                    fatAt.push_back(entry);
                else
                    EXPECT_EQ(entry, kFree);
            }
            next = U32At(difat, 508);
            if (n + 1 == difatSectors) {
                EXPECT_EQ(next, kEnd);
            }
        }
        ASSERT_EQ(fatAt.size(), fatSectors);
        std::vector<quint32> fat;
        for (const quint32 at : fatAt) {
            const QByteArray bytes = sector(at);
            for (int e = 0; e < 128; ++e) fat.push_back(U32At(bytes, 4 * e));
        }
        for (const quint32 at : fatAt) EXPECT_EQ(fat[at], 0xFFFFFFFDu);
        for (const quint32 at : difatAt) EXPECT_EQ(fat[at], 0xFFFFFFFCu);
        for (quint32 n = totalSectors; n < fat.size(); ++n) EXPECT_EQ(fat[n], kFree);

        quint32 chain = 0, next = 0;
        for (; next != kEnd && chain <= streamSectors; ++chain) {
            EXPECT_EQ(next, chain);
            next = fat[next];
        }
        EXPECT_EQ(chain, streamSectors);

        const quint32 directory = U32At(head, 48);
        EXPECT_EQ(fat[directory], kEnd);
        const QByteArray entries = sector(directory);
        auto name = [&](int entry) {
            return QString::fromUtf16(
                reinterpret_cast<const char16_t*>(entries.constData() + 128 * entry),
                U16At(entries, 128 * entry + 64) / 2 - 1);
        };
        EXPECT_EQ(name(0), "Root Entry");
        EXPECT_EQ(quint8(entries[66]), 5);
        EXPECT_EQ(U32At(entries, 76), 1u);  // the root's child: the stream
        EXPECT_EQ(name(1), "Workbook");
        EXPECT_EQ(quint8(entries[128 + 66]), 2);
        EXPECT_EQ(U32At(entries, 128 + 116), 0u);
        EXPECT_EQ(U32At(entries, 128 + 120), quint32(stored));
    }
}

// ---- Workbooks other programs wrote --------------------------------------------------------

void PutDouble(ByteWriter& out, double value) {
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    out.U32(quint32(bits));
    out.U32(quint32(bits >> 32));
}

// A workbook as another program writes it: numbers as NUMBER, RK and MULRK records, booleans
// and errors, formulas with their last values (a number, a text, a boolean, an error), an
// inline LABEL, built-in and own formats (dates among them); a sheet name too long for Excel
// and one name twice.
QByteArray ForeignStream() {
    ByteWriter w;
    auto bof = [&](quint16 kind) {
        Put(w, 0x0809, [&] {
            w.U16(0x0600);
            w.U16(kind);
            w.U32(0);
            w.U32(0);
            w.U32(6);
        });
    };
    auto label = [&](quint16 row, quint16 column, const char* text) {
        Put(w, 0x0204, [&] {
            w.U16(row);
            w.U16(column);
            w.U16(0);
            w.U16(quint16(strlen(text)));
            w.U8(0);
            w.Bytes(text, qsizetype(strlen(text)));
        });
    };
    auto number = [&](quint16 row, quint16 column, quint16 xf, double value) {
        Put(w, 0x0203, [&] {
            w.U16(row);
            w.U16(column);
            w.U16(xf);
            PutDouble(w, value);
        });
    };
    auto rk = [&](quint16 row, quint16 column, quint32 value) {
        Put(w, 0x027E, [&] {
            w.U16(row);
            w.U16(column);
            w.U16(0);
            w.U32(value);
        });
    };
    auto dimensions = [&](quint32 rows, quint16 columns) {
        Put(w, 0x0200, [&] {
            w.U32(0);
            w.U32(rows);
            w.U16(0);
            w.U16(columns);
            w.U16(0);
        });
    };

    // A formula's last value: 8 bytes, then options, a cache id and the formula itself (1+1).
    auto formula = [&](quint16 row, quint16 column, quint16 xf, auto result) {
        Put(w, 0x0006, [&] {
            w.U16(row);
            w.U16(column);
            w.U16(xf);
            result();
            w.U16(0);
            w.U32(0);
            w.U16(1);
            w.U8(0x1E);  // an integer constant
        });
    };
    auto special = [&](quint8 kind, quint8 value) {
        return [&w, kind, value] {
            w.U8(kind);
            w.U8(0);
            w.U8(value);
            w.U8(0);
            w.U16(0);
            w.U16(0xFFFF);
        };
    };
    auto format = [&](quint16 id, const char* code) {
        Put(w, 0x041E, [&] {
            w.U16(id);
            w.U16(quint16(strlen(code)));
            w.U8(0);
            w.Bytes(code, qsizetype(strlen(code)));
        });
    };

    bof(0x0005);
    Put(w, 0x0042, [&] { w.U16(1200); });
    format(164, "0.00\\ \"kg\"");
    format(165, "dd/mm/yyyy hh:mm");
    // XF 0 General, XF 1 a date (format 14), XF 2 a date and time (format 22), XF 3 and 4 the
    // workbook's own formats.
    for (const quint16 format : {0, 14, 22, 164, 165})
        Put(w, 0x00E0, [&] {
            w.U16(0);
            w.U16(format);
            w.Zeros(16);
        });
    const QByteArray names[] = {"Readings", QByteArray(40, 'L'), "readings"};
    std::vector<qsizetype> positions;
    for (const QByteArray& name : names)
        Put(w, 0x0085, [&] {
            positions.push_back(w.Size());
            w.U32(0);
            w.U16(0);
            w.U8(quint8(name.size()));
            w.U8(0);
            w.Bytes(name.constData(), name.size());
        });
    Put(w, 0x000A, [] {});

    w.PatchU32(positions[0], quint32(w.Size()));
    bof(0x0010);
    dimensions(5, 3);
    label(0, 0, "Num");
    label(0, 2, "Value");
    number(1, 0, 0, 3.0);
    rk(1, 1, quint32(-7) << 2 | 0x2);  // an integer
    rk(1, 2, (250u << 2) | 0x3);       // an integer divided by 100
    number(2, 0, 0, 0.1);
    number(2, 1, 0, 1e20);
    Put(w, 0x0205, [&] {  // BOOLERR: TRUE
        w.U16(2);
        w.U16(2);
        w.U16(0);
        w.U8(1);
        w.U8(0);
    });
    Put(w, 0x00BD, [&] {  // MULRK: 42 and 0.5 (the double's high 30 bits)
        w.U16(3);
        w.U16(0);
        w.U16(0);
        w.U32((42u << 2) | 0x2);
        w.U16(0);
        w.U32(0x3FE00000);
        w.U16(1);
    });
    number(3, 2, 1, 45356.0);  // 2024-03-05
    number(4, 0, 2, 45356.5);
    formula(4, 1, 3, [&] { PutDouble(w, 12.5); });
    formula(4, 2, 0, special(0, 0));  // a text, in the STRING record after it
    Put(w, 0x0207, [&] {
        w.U16(4);
        w.U8(0);
        w.Bytes("calc", 4);
    });
    formula(5, 0, 0, special(1, 1));     // TRUE
    formula(5, 1, 0, special(2, 0x07));  // #DIV/0!
    Put(w, 0x0205, [&] {                 // BOOLERR: #N/A
        w.U16(5);
        w.U16(2);
        w.U16(0);
        w.U8(0x2A);
        w.U8(1);
    });
    number(6, 0, 4, 45356.75);
    Put(w, 0x000A, [] {});

    for (int sheet = 1; sheet < 3; ++sheet) {
        w.PatchU32(positions[size_t(sheet)], quint32(w.Size()));
        bof(0x0010);
        dimensions(1, 1);
        label(0, 0, sheet == 1 ? "long" : "twice");
        Put(w, 0x000A, [] {});
    }
    return w.Take();
}

TEST(WorkbookFormat, ForeignWorkbookKeepsItsCells) {
    QTemporaryDir dir;
    const QString path = dir.filePath("foreign.xls");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(workbook::WriteCompoundFile(ForeignStream()));
    }
    std::vector<SheetTable> expected{
        {"Readings",
         {{"Num", "F2", "Value"},
          {"3", "-7", "2.5"},
          {"0.1", "1e+20", "1"},
          {"42", "0.5", "2024-03-05"},
          {"2024-03-05 12:00:00", "12.5", "calc"},
          {"1", "#DIV/0!", "#N/A"},
          {"2024-03-05 18:00:00", "", ""}}},
        {QString(31, 'L'), {{"long"}}},
        {"readings(2)", {{"twice"}}},
    };
    ASSERT_EQ(ReadTables(path), expected);

    WorkbookConnection connection;
    QString error;
    ASSERT_TRUE(connection.Open(ConnectString(path), &error)) << error.toStdString();
    ASSERT_TRUE(connection.Execute("INSERT INTO Readings (Num, Value) VALUES ('4', 'x')", &error))
        << error.toStdString();
    ASSERT_TRUE(connection.Close(&error)) << error.toStdString();
    expected[0].rows.push_back({"4", "", "x"});
    EXPECT_EQ(ReadTables(path), expected);
    // Written back, every cell keeps its type, numbers their formats; formulas are their values.
    if (auto xlrd = ReadWithXlrd(path, XlrdCells::kTyped)) {
        const std::vector<QStringList> typed{
            {"Num", "", "Value"},
            {"n:3.0", "n:-7.0", "n:2.5"},
            {"n:0.1", "n:1e+20", "b:1"},
            {"n:42.0", "n:0.5", "d:45356.0 m/d/yy"},
            {"d:45356.5 m/d/yy h:mm", "n:12.5 0.00\\ \"kg\"", "calc"},
            {"b:1", "e:7", "e:42"},
            {"d:45356.75 dd/mm/yyyy hh:mm", "", ""},
            {"4", "", "x"}};
        ASSERT_FALSE(xlrd->empty());
        EXPECT_EQ((*xlrd)[0].rows, typed);
    }
}

TEST(WorkbookFormat, XlwtWorkbookKeepsItsCells) {
    QTemporaryDir dir;
    const QString path = dir.filePath("xlwt.xls");
    QProcess python;
    python.start("/usr/bin/python3", {"-c", R"(
import datetime, sys, xlwt
book = xlwt.Workbook()
sheet = book.add_sheet("Readings")
date = xlwt.easyxf(num_format_str="YYYY-MM-DD")
for column, name in enumerate(["Num", "Temperature", "Day", "Note"]):
    sheet.write(0, column, name)
sheet.write(1, 0, 1)
sheet.write(1, 1, 20.5)
sheet.write(1, 2, datetime.date(2024, 3, 5), date)
sheet.write(1, 3, "it's")
sheet.write(2, 0, 2)
sheet.write(2, 1, -3.25)
sheet.write(2, 3, "温度")
book.add_sheet("Empty")
book.save(sys.argv[1])
)",
                                      path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        GTEST_SKIP() << "python3-xlwt is not installed";
    std::vector<SheetTable> expected{{"Readings",
                                      {{"Num", "Temperature", "Day", "Note"},
                                       {"1", "20.5", "2024-03-05", "it's"},
                                       {"2", "-3.25", "", QString::fromUtf8("温度")}}}};
    ASSERT_EQ(ReadTables(path), expected);
    std::optional<std::vector<SheetTable>> typed = ReadWithXlrd(path, XlrdCells::kTyped);

    WorkbookConnection connection;
    QString error;
    ASSERT_TRUE(connection.Open(ConnectString(path), &error)) << error.toStdString();
    ASSERT_TRUE(connection.Execute("CREATE TABLE Added (A TEXT)", &error)) << error.toStdString();
    ASSERT_TRUE(connection.Close(&error)) << error.toStdString();
    expected.push_back({"Added", {{"A"}}});
    EXPECT_EQ(ReadTables(path), expected);
    // The numbers stay numbers, the date a date in its format; the empty sheet stays too.
    ASSERT_TRUE(typed);
    typed->push_back({"Added", {{"A"}}});
    EXPECT_EQ(ReadWithXlrd(path, XlrdCells::kTyped), typed);
}

// Workbooks LibreOffice and Gnumeric wrote (scripts/make-workbook-samples.sh): read as they
// show, and written back with every cell's type and number format as an independent reader
// (xlrd) saw them in the original.
TEST(WorkbookFormat, OtherProgramsWorkbooksKeepTheirCells) {
    const std::vector<SheetTable> expected{
        {"stock",
         {{"Item", "Count", "Weight", "Delivered", "Checked", "Ratio", "Note"},
          {"Apples", "12", "3.25", "2024-03-05", "1", "3.6923076923076925", "it's"},
          {QString::fromUtf8("温度"), "-7", "0.1", "2024-03-05 14:30:00", "0", "#DIV/0!", "0"},
          {"Pears", "1", "1e+20", "14:30:00", "", "5", ""}}}};
    for (const char* name : {"libreoffice.xls", "gnumeric.xls"}) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString original = QStringLiteral(MOLVANE_WORKBOOK_SAMPLES "/") + name;
        const QString path = dir.filePath(name);
        ASSERT_TRUE(QFile::copy(original, path));
        EXPECT_EQ(ReadTables(path), expected);

        WorkbookConnection connection;
        QString error;
        ASSERT_TRUE(connection.Open(ConnectString(path), &error)) << error.toStdString();
        ASSERT_TRUE(connection.Execute("CREATE TABLE Added (A TEXT)", &error))
            << error.toStdString();
        ASSERT_TRUE(connection.Close(&error)) << error.toStdString();
        std::vector<SheetTable> again = expected;
        again.push_back({"Added", {{"A"}}});
        EXPECT_EQ(ReadTables(path), again);
        if (auto before = ReadWithXlrd(original, XlrdCells::kTyped)) {
            before->push_back({"Added", {{"A"}}});
            EXPECT_EQ(ReadWithXlrd(path, XlrdCells::kTyped), before);
        }
    }
}

// A stream of one sheet "S": the globals' records after its BOF, the sheet's between its BOF
// and EOF, each written by the caller.
QByteArray OneSheetStream(const std::function<void(ByteWriter&)>& globals,
                          const std::function<void(ByteWriter&)>& cells, quint16 version = 0x0600) {
    ByteWriter w;
    auto bof = [&](quint16 kind) {
        Put(w, 0x0809, [&] {
            w.U16(version);
            w.U16(kind);
            w.Zeros(12);
        });
    };
    bof(0x0005);
    globals(w);
    qsizetype position = 0;
    Put(w, 0x0085, [&] {
        position = w.Size();
        w.U32(0);
        w.U16(0);
        w.U8(1);
        w.U8(0);
        w.U8('S');
    });
    Put(w, 0x000A, [] {});
    w.PatchU32(position, quint32(w.Size()));
    bof(0x0010);
    cells(w);
    Put(w, 0x000A, [] {});
    return w.Take();
}

void LabelSst(ByteWriter& w, quint16 row, quint16 column, quint32 index) {
    Put(w, 0x00FD, [&] {
        w.U16(row);
        w.U16(column);
        w.U16(0);
        w.U32(index);
    });
}

// The cells of the one sheet as the engine reads them, or the reason it refuses the stream.
QString ReadOneSheet(const QByteArray& stream) {
    workbook::Workbook book;
    QString error;
    if (!workbook::ReadWorkbookBytes(workbook::WriteCompoundFile(stream), "x.xls", &book, &error))
        return error.mid(error.indexOf(QLatin1String(": ")) + 2);
    QStringList rows;
    for (const workbook::Sheet& sheet : book.sheets)
        for (qsizetype r = 0; r < sheet.RowCount(); ++r) {
            QStringList cells;
            for (const quint32 cell : sheet.Row(r)) cells << book.cells->Text(cell);
            rows << cells.join(QLatin1Char('|'));
        }
    return rows.join(QLatin1Char('/'));
}

// Strings of the shared table go on in CONTINUE records, with formatting runs and extra data
// (passed over, across the break too) and a change of width at the break; dates of the 1904
// system are carried into the 1900 system.
TEST(WorkbookFormat, ReaderFollowsContinuationsAndTheDateSystem) {
    const QByteArray stream = OneSheetStream(
        [](ByteWriter& w) {
            Put(w, 0x0022, [&] { w.U16(1); });  // DATEMODE: 1904
            Put(w, 0x00E0, [&] {
                w.U16(0);
                w.U16(0);
                w.Zeros(16);
            });
            Put(w, 0x00E0, [&] {
                w.U16(0);
                w.U16(14);
                w.Zeros(16);
            });
            Put(w, 0x00FC, [&] {
                w.U32(2);
                w.U32(2);
                // "abc" with two formatting runs and 3 bytes of extra data
                w.U16(3);
                w.U8(0x0C);
                w.U16(2);
                w.U32(3);
                w.Bytes("abc", 3);
                w.Zeros(8 + 3);
                // "xy温度": starts one byte a character, goes on in the next record
                w.U16(4);
                w.U8(0x08);
                w.U16(1);
                w.Bytes("xy", 2);
            });
            Put(w, 0x003C, [&] {
                w.U8(1);  // the rest two bytes a character
                w.U16(0x6E29);
                w.U16(0x5EA6);
                w.Zeros(2);  // the run, cut by the break: on here
            });
            Put(w, 0x003C, [&] { w.Zeros(2); });
        },
        [](ByteWriter& w) {
            LabelSst(w, 0, 0, 0);
            LabelSst(w, 0, 1, 1);
            Put(w, 0x0203, [&] {  // 1904-01-02 in the 1904 system: serial 1 there
                w.U16(1);
                w.U16(0);
                w.U16(1);
                PutDouble(w, 1.0);
            });
        });
    EXPECT_EQ(ReadOneSheet(stream), QString::fromUtf8("abc|xy温度/1904-01-02"));
}

// A record the characters go on in may hold their width byte alone: the next one starts with
// it again. Where none follows, the string is damaged and nothing past the record is read.
TEST(WorkbookFormat, ReaderTakesAContinuationOfTheWidthAlone) {
    const auto stream = [](bool more) {
        return OneSheetStream(
            [more](ByteWriter& w) {
                Put(w, 0x00FC, [&] {
                    w.U32(1);
                    w.U32(1);
                    w.U16(3);
                    w.U8(0);
                    w.Bytes("ab", 2);
                });
                Put(w, 0x003C, [&] { w.U8(0); });
                if (more)
                    Put(w, 0x003C, [&] {
                        w.U8(0);
                        w.U8('c');
                    });
            },
            [](ByteWriter& w) { LabelSst(w, 0, 0, 0); });
    };
    EXPECT_EQ(ReadOneSheet(stream(true)), QStringLiteral("abc"));
    EXPECT_TRUE(ReadOneSheet(stream(false)).contains(QLatin1String("damaged")))
        << ReadOneSheet(stream(false)).toStdString();
}

// What cannot be read whole is refused with its reason, never read in part.
TEST(WorkbookFormat, ReaderRefusesWhatItCannotReadWhole) {
    const auto none = [](ByteWriter&) {};
    const auto oneText = [](ByteWriter& w) { LabelSst(w, 0, 0, 0); };
    const struct {
        const char* name;
        QByteArray stream;
        const char* reason;
    } cases[] = {
        {"a password",
         OneSheetStream([](ByteWriter& w) { Put(w, 0x002F, [&] { w.U16(1); }); }, none),
         "it is protected by a password."},
        {"Excel 95", OneSheetStream(none, none, 0x0500),
         "it is in a format older than Excel 97, which is not read."},
        {"a string past the table", OneSheetStream(none, oneText), "its sheet 1 is damaged."},
        {"a record past the stream", OneSheetStream(none, oneText).chopped(3),
         "its sheet 1 is damaged."},
        {"no workbook", QByteArray("\x09\x08\x02\x00\x00\x06", 6), "it holds no workbook."},
        {"a column past IV",
         OneSheetStream(none,
                        [](ByteWriter& w) {
                            Put(w, 0x0203, [&] {
                                w.U16(0);
                                w.U16(256);
                                w.U16(0);
                                PutDouble(w, 1);
                            });
                        }),
         "its sheet 1 is damaged."},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadOneSheet(c.stream), c.reason) << c.name;

    // A sector chain that loops is damage, not an endless read.
    QByteArray file = workbook::WriteCompoundFile(OneSheetStream(none, none));
    const quint32 fatSector = U32At(file, 76);
    const qsizetype fat = (qsizetype(fatSector) + 1) * 512;
    const quint32 firstDirectory = U32At(file, 48);
    file.replace(fat + 4 * firstDirectory, 4,
                 QByteArray(reinterpret_cast<const char*>(&firstDirectory), 4));
    workbook::Workbook book;
    QString error;
    EXPECT_FALSE(workbook::ReadWorkbookBytes(file, "x.xls", &book, &error));
    EXPECT_TRUE(error.endsWith(QLatin1String("its directory is damaged."))) << error.toStdString();
}

// ---- Crafted shapes ---------------------------------------------------------------------------

// The stream read into book, or the reason it is refused.
QString ReadStream(const QByteArray& stream, workbook::Workbook* book) {
    QString error;
    if (!workbook::ReadWorkbookBytes(workbook::WriteCompoundFile(stream), "x.xls", book, &error))
        return error.mid(error.indexOf(QLatin1String(": ")) + 2);
    return QString();
}

// Shapes whose declared rows, strings or sheets cost a careless reader far more than their
// bytes: each is read with its rows kept sparse (a row without cells costs nothing), or refused
// with its reason when it declares more than its size holds.
TEST(WorkbookFormat, CraftedShapesCostWhatTheirBytesHold) {
    namespace shapes = workbook::shapes;
    const struct {
        const char* name;
        QByteArray stream;
        const char* reason;  // empty: read
        size_t sheets;
        qsizetype rows, storedRows;  // of the last sheet
    } cases[] = {
        {"one cell far down", shapes::FarCellSheets(1), "", 1, 65536, 1},
        {"a few sheets with a cell far down", shapes::FarCellSheets(3), "", 3, 65536, 1},
        {"4000 sheets with a cell far down", shapes::FarCellSheets(4000),
         "its sheets span more rows than a workbook of its size fills.", 0, 0, 0},
        {"empty rows between cells", shapes::SpacedRows(4096, 16), "", 1, 65521, 4096},
        {"huge declared dimensions", shapes::HugeDimensions(), "", 1, 1, 1},
        {"many sheets", shapes::ManySheets(3000), "", 3000, 1, 1},
        {"many shared strings", shapes::ManySharedStrings(20000, 300), "", 1, 300, 300},
        {"a long continuation chain", shapes::LongContinueChain(20000), "", 1, 1, 1},
        {"more strings declared than held", shapes::OverdeclaredStrings(),
         "its string table declares more strings than it holds.", 0, 0, 0},
        {"more sheets declared than held", shapes::OverdeclaredSheets(500),
         "it declares more sheets than it holds.", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        workbook::Workbook book;
        EXPECT_EQ(ReadStream(c.stream, &book), QLatin1String(c.reason));
        ASSERT_EQ(book.sheets.size(), c.sheets);
        if (book.sheets.empty()) continue;
        const workbook::Sheet& last = book.sheets.back();
        EXPECT_EQ(last.RowCount(), c.rows);
        EXPECT_EQ(last.StoredRowCount(), c.storedRows);
        // Written again, it reads the same, its empty rows kept as they were.
        workbook::Workbook again;
        const QByteArray written = workbook::WriteBiff8Workbook(book);
        ASSERT_EQ(ReadStream(written, &again), QString());
        EXPECT_EQ(workbook::WriteBiff8Workbook(again), written);
        EXPECT_EQ(again.sheets.back().RowCount(), c.rows);
    }

    // A row that holds a cell is found among the empty ones.
    workbook::Workbook book;
    ASSERT_EQ(ReadStream(shapes::SpacedRows(3, 1000), &book), QString());
    const workbook::Sheet& sheet = book.sheets.front();
    EXPECT_EQ(book.cells->Text(sheet.Row(2000).front()), "2");
    EXPECT_TRUE(sheet.Row(1999).empty());
    EXPECT_TRUE(sheet.Row(2001).empty());
}

// Sheets that share a name get one each, as a statement can name them: the first keeps it, the
// next ones a number, names compared without case (Ä and ä too), a long name cut to make room.
TEST(WorkbookFormat, SheetsOfOneNameGetNamesOfTheirOwn) {
    const QString longName(31, QLatin1Char('x'));
    const QStringList given{"A",
                            "a",
                            "A(2)",
                            "a(2)",
                            QString::fromUtf8("Ä"),
                            QString::fromUtf8("ä"),
                            longName,
                            longName.toUpper()};
    const QStringList expected{"A",
                               "a(2)",
                               "A(2)(2)",
                               "a(2)(3)",
                               QString::fromUtf8("Ä"),
                               QString::fromUtf8("ä(2)"),
                               longName,
                               QString(28, QLatin1Char('X')) + "(2)"};
    workbook::Workbook book;
    ASSERT_EQ(ReadStream(workbook::shapes::NamedSheets(given), &book), QString());
    QStringList names;
    for (const workbook::Sheet& sheet : book.sheets) names << sheet.Name();
    EXPECT_EQ(names, expected);
    // Found by any case, the one found before or not.
    for (const char* name : {"A(2)", "a(2)(2)", "A", "A", "ä", "A(2)(3)"})
        ASSERT_NE(book.FindSheet(QString::fromUtf8(name)), nullptr) << name;
    EXPECT_EQ(book.FindSheet(u"A(2)(3)"), &book.sheets[3]);
    EXPECT_EQ(book.FindSheet(u"ä"), &book.sheets[4]);
    EXPECT_EQ(book.FindSheet(u"a"), &book.sheets[0]);
    EXPECT_EQ(book.FindSheet(u"B"), nullptr);

    // Many: each next one the next number, none looked up against every sheet before it.
    book = workbook::Workbook();
    ASSERT_EQ(ReadStream(workbook::shapes::SameNameSheets(8000), &book), QString());
    ASSERT_EQ(book.sheets.size(), 8000u);
    EXPECT_EQ(book.sheets[0].Name(), "A");
    EXPECT_EQ(book.sheets[1].Name(), "A(2)");
    EXPECT_EQ(book.sheets[7999].Name(), "A(8000)");
}

TEST(WorkbookFormat, NumbersReadAsTheyShow) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {3.0, "3"},
        {-0.0, "0"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {-7.25, "-7.25"},
        {1000000.0, "1000000"},
        {123456789012.0, "123456789012"},
        {0.0001, "0.0001"},
        {1.0 / 3, "0.3333333333333333"},
        {1e15, "1e+15"},
        {1e20, "1e+20"},
        {1.5e-7, "1.5e-07"},
    };
    for (const auto& c : cases) EXPECT_EQ(workbook::NumberText(c.value), c.text) << c.value;
}

}  // namespace
