#include "mvlog_print.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cerrno>
#include <memory>

#include "mvlog_file_failure.h"
#include "mvlog_options.h"
#include "platform/save_file.h"
#include "print/print_pages.h"
#include "recording/recording.h"
#include "texts/texts.h"

namespace {

// Fine enough that the pages' rounding to device pixels stays invisible.
constexpr int kPdfDpi = 1200;
// A printer's usual unprintable border: the page frame keeps off the paper's edge.
constexpr double kMarginMm = 5;
// No window to measure: the common screen resolution, so the PDF does not depend on the display.
constexpr int kScreenDpi = 96;

void Write(std::FILE* f, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), f);
}

// The scale the print job takes from the printable area, curve pages lying on their side.
float PrintScale(PageKind kind, int widthPx, int heightPx, int dpi) {
    const double w = widthPx * 25.4 / dpi, h = heightPx * 25.4 / dpi;
    return kind == PageKind::Curve ? float(std::min(w / 284.3, h / 197.3))
                                   : float(std::min(w / 197.3, h / 284.3));
}

bool WritePages(QIODevice& device, const PrintContent& content, PageKind kind, int total,
                const QString& title) {
    QPdfWriter writer(&device);
    writer.setResolution(kPdfDpi);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("mvlog"));
    const auto orientation =
        kind == PageKind::Curve ? QPageLayout::Landscape : QPageLayout::Portrait;
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), orientation,
                                     QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                     QPageLayout::Millimeter));
    const QSize area(writer.width(), writer.height());
    const float s = PrintScale(kind, area.width(), area.height(), kPdfDpi);
    QPainter painter;
    if (!painter.begin(&writer)) return false;
    for (int page = 1; page <= total; ++page) {
        if (page > 1 && !writer.newPage()) return false;
        DrawPage(painter, kind, content, page, total, kPdfDpi, kPdfDpi, s, area);
    }
    return painter.end();
}

}  // namespace

std::unique_ptr<QGuiApplication> GuiApplicationIfNone() {
    if (QCoreApplication::instance()) return nullptr;
    // A PDF needs no display: without a platform chosen, none is looked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "mvlog";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

int PrintRecordingToPdf(const CRecording& r, const MvlogOptions& o, std::FILE* err,
                        const QString& signingKeyId) {
    const auto app = GuiApplicationIfNone();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        Write(err, QStringLiteral("mvlog: print needs a graphical application object\n"));
        return 1;
    }
    PrintContent content = MakePrintContent(r, kScreenDpi);
    content.signingKeyId = signingKeyId;
    const time64 from = o.from ? MakeLocalTime(*o.from) : r.m_startTime;
    const time64 to = o.to ? MakeLocalTime(*o.to) : r.m_stopTime;
    const auto message = [err](const QString& text) { Write(err, text + QLatin1Char('\n')); };
    if (!SelectPrintRange(content, from, to, message)) return 1;
    if (content.selection.count == 0) {
        // The window offers no Print then either.
        Write(err, QStringLiteral("mvlog: the recording holds no readings to print\n"));
        return 1;
    }
    const PageKind kind = o.textPages ? PageKind::Text : PageKind::Curve;
    const int total = PageCount(kind, content, o.curvePages.value_or(1));

    SaveFile file(o.output);
    errno = 0;  // whatever the open, the writing or the commit leaves is its own reason
    if (!file.open(QIODevice::WriteOnly) || !WritePages(file, content, kind, total, r.m_id) ||
        !file.commit()) {
        const Status why = file.status();
        file.cancelWriting();
        Write(err, MvlogFileFailure(o.output, why, FileAccess::kWrite));
        return 1;
    }
    Write(err, LoadText(37) + QFileInfo(o.output).fileName() + QLatin1Char('\n'));
    return 0;
}
