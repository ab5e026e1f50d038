// Writes the crafted workbook streams at their corpus size (or, with --benchmark, at the size
// the benchmark reads) into a folder, as the workbook reader's fuzz target takes them:
// make_workbook_shapes [--benchmark] fuzz/corpus/workbook_reader
#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstring>

#include "workbook_shapes.h"

int main(int argc, char** argv) {
    const bool benchmark = argc == 3 && std::strcmp(argv[1], "--benchmark") == 0;
    if (argc != 2 && !benchmark) {
        std::fprintf(stderr, "usage: make_workbook_shapes [--benchmark] FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[argc - 1]));
    using workbook::shapes::ShapeSize;
    for (const auto& shape :
         workbook::shapes::Catalogue(benchmark ? ShapeSize::kBenchmark : ShapeSize::kCorpus)) {
        QFile file(folder.filePath(QLatin1String(shape.name) + QStringLiteral(".stream")));
        if (!file.open(QIODevice::WriteOnly) || file.write(shape.stream) != shape.stream.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}
