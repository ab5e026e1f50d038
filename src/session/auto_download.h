#pragma once

// Which logger arrivals are downloaded without a press of Download: every attachment once. A
// logger that stays attached is not downloaded again when its summary is read anew (after its
// clock was set or it was restarted); it is once it has gone and come back.
struct LoggerPlace {
    bool serial = false;
    int number = 0;  // the USB device index, or the COM port number
    bool operator==(const LoggerPlace&) const = default;
};

class AutoDownload {
  public:
    // The logger at place is ready. True when it is to be downloaded now; it then counts as
    // downloaded until it goes.
    bool Ready(LoggerPlace place);
    // The connected logger went.
    void Gone() { m_downloaded = false; }

  private:
    bool m_downloaded = false;
    LoggerPlace m_place;
};
