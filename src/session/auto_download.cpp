/*
 * The first Ready adds the place; later calls refuse until Gone removes it.
 */
#include "session/auto_download.h"

bool AutoDownload::Ready(const QString& place) {
    if (m_downloaded.contains(place)) return false;
    m_downloaded.insert(place);
    return true;
}
