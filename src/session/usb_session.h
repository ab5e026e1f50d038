#pragma once

#include "session/session_shared.h"

class CSessionController;

// A logger on the USB bulk chip: reading its summary when it arrives, the download in steps of
// timer 1, the status poll of timer 2 and Calibration Time.
class CUsbSession {
  public:
    CUsbSession(SessionShared& shared, CSessionController& front) : m_s(shared), m_front(front) {}

    // WM_LOGGER_USB_CHANGED: a logger arrived (read it) or left (forget it).
    void OnChanged();
    void OnDownload();
    void OnCalibrateTime(time64 now);
    void OnTimer(int id);

  private:
    // The highest device index that answers becomes the link's; the notification is
    // registered for every index that does.
    void ProbeDevices();
    void ReadDescriptionInto(CRecording& r, bool markPresent);
    void DownloadStep();
    void DownloadComplete();
    void DownloadFailed();
    void StatusPoll();

    SessionShared& m_s;
    CSessionController& m_front;
    bool m_downloading = false;
};
