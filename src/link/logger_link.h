#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

#include "link/comport/com_port.h"
#include "link/messages.h"
#include "platform/ch375/ch375.h"
#include "recording/recording.h"

// The link to the connected logger: the USB command set on the bulk chip, and the serial
// protocol (senders, the stream parser) on a COM port. Everything here runs on the window's
// thread; received serial bytes are handed over to it by the reader thread (queued).
class CLoggerLink {
  public:
    static constexpr int kUsbReplySize = 144;
    static constexpr int kRxBufferSize = 8192;
    static constexpr int kMaxSavedBytes = 252;

    CLoggerLink(CRecording& recording, Ch375Driver& usb, LinkEvents& events);
    ~CLoggerLink();
    CLoggerLink(const CLoggerLink&) = delete;
    CLoggerLink& operator=(const CLoggerLink&) = delete;

    // The computer's clock; tests replace it.
    std::function<time64()> m_now;

    // ---- USB ----
    bool OpenUsb();
    // stop 1 sends the stop form of the summary command.
    bool ReadSummary(int stop);
    void ReadStatus(int& runState, int& batteryLevel);
    // count bytes (1..137) from byte address; count / 2 values stored in address order.
    bool ReadBlock(unsigned address, int count, float* values);
    bool WriteSettings(const std::uint8_t* record, int n);
    void WriteDescription(const std::uint8_t* text, int m);
    bool ReadDescription(std::uint8_t* dest, int m);

    // ---- serial ----
    // Senders: each returns the bytes written, or -1 when the port has gone.
    int SendSummaryRequest(int stop);
    int SendDataRequest(unsigned address, int code);
    int SendDescriptionRead();
    int SendConfiguration(int kind, const std::uint8_t* record, int n);
    int SendStop(int kind);
    int SendDescriptionWrite(const std::uint8_t* bytes, int n);
    int SendSetClock();
    int SendStatusPoll();
    // The port is there while its device still exists; otherwise the serial presence ends and
    // WM_LOGGER_PORT_LOST is posted.
    bool CheckPort();
    // Runs over the receive buffer; true when a summary was decoded.
    bool ParseReceived();
    // Appends received bytes (dropped when they do not fit) and parses; posts
    // WM_LOGGER_SERIAL_SUMMARY when a summary was decoded. Window's thread only.
    void OnReceived(const std::uint8_t* bytes, int count);
    // Receive callback for m_comPort: hands the bytes to the window's thread.
    static void ReceiveCallback(void* link, const unsigned char* bytes, int count);

    // ---- state ----
    std::uint8_t m_usbReply[kUsbReplySize] = {};
    Ch375Handle m_usbHandle = kCh375InvalidHandle;
    bool m_open = false;
    std::atomic<unsigned> m_usbIndex{0};  // also read by the serial hot-plug callback
    int m_comPortNumber = 0;
    DuRuva::CComPort m_comPort;
    // The serial receive area and its fill, named as the session logic knows them.
    std::uint8_t g_rxBuffer[kRxBufferSize] = {};
    int g_rxLength = 0;
    int m_pendingCommand = 0;
    int m_downloadMode = 0;
    int m_downloadRetries = 0;
    QString m_descriptionToWrite;
    QString m_linkLostText;  // status text shown when the port has gone

    // Arguments of the last serial commands, so that a command can be sent again unchanged.
    int m_savedSummaryStop = 0;
    unsigned m_savedDataAddress = 0;
    int m_savedDataCode = 0;
    std::uint8_t m_savedConfigBytes[kMaxSavedBytes] = {};
    int m_savedConfigLength = 0;
    int m_savedConfigKind = 0;
    std::uint8_t m_savedDescriptionBytes[kMaxSavedBytes] = {};
    int m_savedDescriptionLength = 0;
    int m_savedStopKind = 0;

  private:
    // One write of a frame and one read of the reply into m_usbReply. The read asks for what
    // the chip reports sent plus bodyLength; a longer reply than asked for is a failure.
    bool UsbTransaction(const std::uint8_t* frame, std::uint32_t length, int bodyLength,
                        std::uint32_t* delivered = nullptr);
    int SendFrame(int code, const std::uint8_t* frame, int length);
    void HandleDataFrame(const std::uint8_t* frame);
    void HandleClockFrame(const std::uint8_t* frame);
    void HandleDescriptionFrame(const std::uint8_t* frame);
    void DropFront(int count);

    CRecording& m_recording;
    Ch375Driver& m_usb;
    LinkEvents& m_events;
    QObject m_windowThread;  // context of the queued hand-over of received bytes
};
