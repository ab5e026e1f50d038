#pragma once

#include <QSet>
#include <QString>

// Which logger arrivals are downloaded without a press of Download: every attachment once. A
// logger that stays attached is not downloaded again when its summary is read anew (after its
// clock was set or it was restarted); it is once it has gone and come back. Loggers are told
// apart by their place.
class AutoDownload {
  public:
    // The logger at place is ready. True when it is to be downloaded now; it then counts as
    // downloaded until it goes.
    bool Ready(const QString& place);
    // The logger at place went.
    void Gone(const QString& place) { m_downloaded.remove(place); }

  private:
    QSet<QString> m_downloaded;
};
