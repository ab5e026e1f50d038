/*
 * Splits a status text around the path it names, then fits it into a pixel width by shortening its
 * parts in a fixed order. Each attempt is measured with the font metrics and returned only if it
 * fits, else the next, harsher one is tried.
 */
#include "app/status_line.h"

namespace {

const QString kEllipsis(QChar(0x2026));

}  // namespace

StatusParts StatusNamingFile(const QString& lead, const QString& text, const QString& path) {
    StatusParts parts;
    parts.lead = lead;
    // Only the first %1 is taken. Text without one is joined to the lead, so name stays empty and
    // FittedStatus only cuts it at its end.
    const qsizetype at = text.indexOf(QLatin1String("%1"));
    if (at < 0) {
        parts.lead += text;
        return parts;
    }
    parts.link = text.left(at);
    parts.trail = text.mid(at + 2);
    // With no slash, slash is -1: folder is empty and name is the whole path. For "/data/a.mvrd"
    // slash is 5, giving folder "/data/" and name "a.mvrd".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    parts.folder = path.left(slash + 1);
    parts.name = path.mid(slash + 1);
    return parts;
}

QString FittedStatus(const StatusParts& p, const QFontMetrics& m, int width) {
    const QString whole = p.Whole();
    if (m.horizontalAdvance(whole) <= width) return whole;
    if (p.name.isEmpty()) return m.elidedText(whole, Qt::ElideRight, width);
    const int ellipsis = m.horizontalAdvance(kEllipsis);
    const int named = m.horizontalAdvance(p.link + p.name + p.trail);
    // The folder gives way first: downloads are kept in the one folder, named in the context
    // menu as well.
    const int folderRoom = width - named - m.horizontalAdvance(p.lead);
    if (folderRoom >= ellipsis) {
        const QString shown = p.lead + p.link +
                              m.elidedText(p.folder, Qt::ElideMiddle, folderRoom) + p.name +
                              p.trail;
        if (m.horizontalAdvance(shown) <= width) return shown;
    }
    // Next the folder shrinks to "…/" (nothing where there was none), and the lead takes whatever
    // room is left.
    const QString folder = p.folder.isEmpty() ? QString() : kEllipsis + QLatin1Char('/');
    const int leadRoom = width - named - m.horizontalAdvance(folder);
    if (leadRoom >= ellipsis) {
        const QString shown =
            m.elidedText(p.lead, Qt::ElideRight, leadRoom) + p.link + folder + p.name + p.trail;
        if (m.horizontalAdvance(shown) <= width) return shown;
    }
    // A long trail (why a download is not archived yet) is cut at its end before the name is.
    const QString nameFirst = kEllipsis + p.link + folder + p.name;
    const int trailRoom = width - m.horizontalAdvance(nameFirst);
    if (!p.trail.isEmpty() && trailRoom >= ellipsis) {
        const QString shown = nameFirst + m.elidedText(p.trail, Qt::ElideRight, trailRoom);
        if (m.horizontalAdvance(shown) <= width) return shown;
    }
    return m.elidedText(whole, Qt::ElideMiddle, width);
}
