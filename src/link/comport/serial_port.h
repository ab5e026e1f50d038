#pragma once

#include <QString>
#include <exception>
#include <string>

#include "platform/status.h"

namespace DuRuva {

// Raised only on paths the program does not use; every used operation reports through its
// result and a debug trace line.
class CSerialException : public std::exception {
  public:
    explicit CSerialException(int error);
    int GetError() const { return m_error; }
    const char* what() const noexcept override { return m_text.c_str(); }

  private:
    int m_error;
    std::string m_text;
};

// A serial port device (termios), opened for exclusive use.
class CSerialPort {
  public:
    enum Parity { EvenParity, MarkParity, NoParity, OddParity, SpaceParity };
    enum StopBits { OneStopBit, OnePointFiveStopBits, TwoStopBits };
    enum FlowControl {
        NoFlowControl,
        CtsRtsFlowControl,
        CtsDtrFlowControl,
        DsrRtsFlowControl,
        DsrDtrFlowControl,
        XonXoffFlowControl
    };

    CSerialPort();
    virtual ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens port COMn (the device file SerialDevicePath(n)) with the given line settings; the
    // port is then held exclusively. Check IsOpen afterwards.
    void Open(int port, unsigned long baud = 9600, Parity parity = NoParity, int dataBits = 8,
              StopBits stopBits = OneStopBit, FlowControl flow = NoFlowControl,
              bool overlapped = true);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // Why the last Open failed (ok after a successful one).
    Status OpenStatus() const { return m_openStatus; }
    // Discards received bytes not yet read.
    void ClearReceive();
    // Discards both directions.
    void Purge();
    int Write(const void* data, int count);  // bytes written; 0 on failure
    int GetPortNumber() const { return m_port; }
    int Descriptor() const { return m_fd; }

  private:
    friend class CComPort;
    // Writes every byte, waiting on the non-blocking descriptor as needed; gives up when
    // cancelFd (if not negative) becomes readable.
    int WriteAll(const void* data, int count, int cancelFd);

    int m_fd = -1;
    Status m_openStatus;
    int m_port = 0;
    bool m_overlapped = false;
};

}  // namespace DuRuva
