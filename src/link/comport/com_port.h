#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "link/comport/serial_port.h"
#include "platform/status.h"

namespace DuRuva {

class CComPort;

// Receives the bytes of each read; runs on the reader thread.
using ReceiveCallback = void (*)(void* value, const unsigned char* bytes, int count);

// The reader thread of a CComPort: hands every received chunk to the port's receive callback.
// A chunk holds what arrived until the line stayed quiet for 150 ms (or 2048 bytes), so a reply
// sent in one piece reaches the callback in one piece.
class CReadComThread {
  public:
    explicit CReadComThread(CComPort& owner);
    ~CReadComThread();
    bool Start(int fd, int wakeFd);
    void Join();
    bool Finished() const { return m_finished.load(); }

  private:
    void Run();
    CComPort& m_owner;
    std::thread m_thread;
    int m_fd = -1;
    int m_wakeFd = -1;
    std::atomic<bool> m_finished{false};
    unsigned char m_buffer[2048];
    int m_lastCount = 0;
};

class CComPort {
  public:
    static constexpr int kMaxPorts = 256;
    static constexpr int kReadBufferSize = 2048;
    static constexpr int kReadIntervalMs = 150;

    CComPort();
    virtual ~CComPort();
    CComPort(const CComPort&) = delete;
    CComPort& operator=(const CComPort&) = delete;

    // Set while closed: the reader thread reads it without a lock.
    void SetReceiveCallback(ReceiveCallback callback, void* value);
    // Opens COMn and starts the reader thread. Receive mode 2 is the only one the program uses.
    // Also check IsOpen afterwards; the status says why a port could not be opened.
    Status Open(int port, int receiveMode = 2, unsigned long baud = 9600,
                CSerialPort::Parity parity = CSerialPort::NoParity, int dataBits = 8,
                CSerialPort::StopBits stopBits = CSerialPort::OneStopBit,
                CSerialPort::FlowControl flow = CSerialPort::NoFlowControl);
    // Stops the reader thread at once and closes the port; nothing when not open. Safe to call
    // from any thread but the reader thread itself (it waits for that thread to end), so a
    // receive callback must never close its own port.
    void Close();
    CSerialPort* GetSerialPort() { return m_port.get(); }
    // Discards received bytes not yet read; safe against a Close from another thread.
    void ClearReceive();
    bool IsOpen() const;
    // True once the reader thread has ended on its own, e.g. because the device went away.
    // Not for the reader thread (it waits for a running Close).
    bool IsReaderFinished() const;
    // Blocks until every byte is written; bytes written, 0 on failure. Thread-safe; a Close
    // from another thread cuts a blocked write short.
    int Write(const void* data, int count);
    // Tries ports 1..256; returns how many could be opened. A port held by another program
    // counts as unavailable.
    int EnumeratePorts();
    // Tries port COMn alone; the answer is also what IsPortAvailable(n) says afterwards.
    bool ProbePort(int n);
    // Why the last ProbePort could not open its port (an errno value); 0 when it could.
    int LastProbeError() const { return m_probeError; }
    bool IsPortAvailable(int n) const;
    int GetPortNumber() const { return m_portNumber; }

  private:
    friend class CReadComThread;
    void Deliver(const unsigned char* bytes, int count);

    // Open and Close hold m_stateMutex throughout; they also take m_writeMutex to swap the
    // port under a running Write.
    mutable std::mutex m_stateMutex;
    std::mutex m_writeMutex;
    std::atomic<bool> m_open{false};
    std::unique_ptr<CSerialPort> m_port;
    std::unique_ptr<CReadComThread> m_reader;
    ReceiveCallback m_receiveCallback = nullptr;
    void* m_callbackValue = nullptr;
    std::atomic<int> m_portNumber{0};
    int m_receiveMode = 2;
    int m_wakeFd = -1;
    unsigned char m_available[kMaxPorts + 1] = {};
    int m_probeError = 0;
};

}  // namespace DuRuva
