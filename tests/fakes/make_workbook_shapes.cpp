// Writes the crafted workbook streams at their corpus size into a folder, as the workbook
// reader's fuzz target takes them: make_workbook_shapes fuzz/corpus/workbook_reader
#include <QDir>
#include <QFile>
#include <cstdio>

#include "workbook_shapes.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_workbook_shapes FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    for (const auto& shape : workbook::shapes::Catalogue(workbook::shapes::ShapeSize::kCorpus)) {
        QFile file(folder.filePath(QLatin1String(shape.name) + QStringLiteral(".stream")));
        if (!file.open(QIODevice::WriteOnly) || file.write(shape.stream) != shape.stream.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}
