#pragma once

#include "session/session_shared.h"

struct UsbSummaryRead;
struct UsbBlockRead;

// A logger on the USB bulk chip: reading its summary when it arrives, the download in steps of
// timer 1, the status poll of timer 2 and Calibration Time. Every transaction runs on the
// logger's own thread (CLoggerLink::UsbAsync); the session goes on when its result comes back,
// so a silent logger costs the window nothing, and a failed block is tried again at the next
// step, not in a loop.
class CUsbSession {
  public:
    explicit CUsbSession(SessionShared& shared) : m_s(shared) {}

    // WM_LOGGER_USB_CHANGED: the logger served arrived or must be read again (read it), or
    // left (forget it), as the link's USB presence says.
    void OnChanged();
    void OnDownload();
    void OnCalibrateTime(time64 now);
    void OnTimer(int id);

    // A block read fails this many times in a row before the download is given up.
    static constexpr int kBlockAttempts = 5;

  private:
    void Connected(const UsbSummaryRead& read);
    void DownloadStarted(const UsbSummaryRead& read);
    void DownloadStep();
    void BlockArrived(const UsbBlockRead& block);
    void DownloadComplete();
    void StatusPoll();
    // Results of requests made before this are dropped (the logger went or was read anew).
    void Forget();

    SessionShared& m_s;
    bool m_downloading = false;
    bool m_blockInFlight = false;
    bool m_pollInFlight = false;
    int m_failedAttempts = 0;
};
