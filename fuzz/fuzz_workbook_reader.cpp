// Any bytes given as an .xls file are read by the engine or refused with a reason; a workbook
// that is read reads back the same, cell for cell and type for type, once the engine wrote it
// again. All in memory, so that the reader itself gets the executions. Bytes that are no
// compound file are taken as the workbook stream inside one, so that mutations reach the
// records without first having to keep a compound file whole.
//
// Under AddressSanitizer the heap the run holds is counted too, and a run that holds more than
// kHeapLimit at once fails: the reader's cost must follow the file's size (inputs are at most
// 1 MB, see workbook_reader.options), and the process's RSS cannot tell it, as it holds the
// sanitizer's shadow and quarantine besides.
#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Where the sanitizer's allocator hooks are there (clang's; GCC 12 has no header for them).
#if __has_include(<sanitizer/allocator_interface.h>)
#if defined(__SANITIZE_ADDRESS__)
#define MOLVANE_COUNT_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MOLVANE_COUNT_HEAP 1
#endif
#endif
#endif
#ifdef MOLVANE_COUNT_HEAP
#include <sanitizer/allocator_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>
#endif

#include "export/workbook/biff8_writer.h"
#include "export/workbook/compound_file.h"
#include "export/workbook/compound_file_format.h"
#include "export/workbook/workbook_reader.h"

namespace {

#ifdef MOLVANE_COUNT_HEAP
constexpr long long kHeapLimit = 100LL * 1024 * 1024;

// The bytes allocated and not freed since the run began; only the run's own thread counts.
thread_local bool t_counting = false;
long long g_held = 0;

void Allocated(const volatile void*, size_t size) {
    if (!t_counting) return;
    g_held += (long long)size;
    if (g_held <= kHeapLimit) return;
    t_counting = false;
    char text[160];
    const int length = std::snprintf(text, sizeof text,
                                     "the workbook run holds %lld bytes, more than %lld; it "
                                     "allocates here:\n",
                                     g_held, kHeapLimit);
    if (length > 0) (void)!write(2, text, size_t(length));
    __sanitizer_print_stack_trace();
    std::abort();
}

void Freed(const volatile void* pointer) {
    if (t_counting && pointer) g_held -= (long long)__sanitizer_get_allocated_size(pointer);
}

}  // namespace

// The sanitizer holds freed memory back to catch its use (256 MB by default): less of it keeps
// the process's RSS near what the run holds, for libFuzzer's -rss_limit_mb.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=32";
}

namespace {

// Counts the heap for as long as it lives.
struct HeapCount {
    HeapCount() {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(Allocated, Freed);
        (void)installed;
        g_held = 0;
        t_counting = true;
    }
    ~HeapCount() { t_counting = false; }
};
#else
struct HeapCount {};
#endif

// Where two workbooks differ in a sheet's name, a row's length, or a cell's type or text
// (empty when they are the same), walked over the rows that hold cells.
QString Difference(const workbook::Workbook& a, const workbook::Workbook& b) {
    if (a.sheets.size() != b.sheets.size()) return QStringLiteral("sheet count");
    for (size_t s = 0; s < a.sheets.size(); ++s) {
        const workbook::Sheet& x = a.sheets[s];
        const workbook::Sheet& y = b.sheets[s];
        const auto where = [&] { return QStringLiteral("sheet %1 (%2)").arg(s).arg(x.Name()); };
        if (x.Name() != y.Name()) return where() + QStringLiteral(": name ") + y.Name();
        if (x.RowCount() != y.RowCount() || x.StoredRowCount() != y.StoredRowCount())
            return where() + QStringLiteral(": row count");
        for (qsizetype i = 0; i < x.StoredRowCount(); ++i) {
            const auto [r, rx] = x.Stored(i);
            const auto ry = y.Stored(i).cells;
            if (r != y.Stored(i).number || rx.size() != ry.size())
                return where() + QStringLiteral(": row %1 length").arg(r);
            for (size_t c = 0; c < rx.size(); ++c) {
                const QString tx = a.cells->Text(rx[c]);
                const QString ty = b.cells->Text(ry[c]);
                if (workbook::IsValueCell(rx[c]) != workbook::IsValueCell(ry[c]) || tx != ty)
                    return where() +
                           QStringLiteral(": cell %1,%2: %3 / %4").arg(r).arg(c).arg(tx, ty);
            }
        }
    }
    return QString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    [[maybe_unused]] HeapCount count;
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
