#include "session/auto_download.h"

bool AutoDownload::Ready(LoggerPlace place) {
    // The session talks to one logger at a time: one that connects elsewhere replaced the last
    // without a removal being told, so it is a new attachment.
    if (m_downloaded && place == m_place) return false;
    m_downloaded = true;
    m_place = place;
    return true;
}
