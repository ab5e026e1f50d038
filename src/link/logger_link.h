#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "link/comport/com_port.h"
#include "link/messages.h"
#include "link/presence.h"
#include "platform/ch375/ch375.h"
#include "platform/status.h"
#include "recording/recording.h"

// The commands of the serial line that wait for an answer, by the codes the session logic
// has always used for the pending command.
enum class SerialCommand : int {
    kNone = 0,
    kSummary = 1,
    kData = 2,
    kDescriptionRead = 4,
    kConfiguration = 5,
    kStop = 6,
    kDescriptionWrite = 7,
    kSetClock = 8,
};

// The serial command waiting for its answer, and whether the answer has come.
struct PendingCommand {
    SerialCommand command = SerialCommand::kNone;
    bool answered = false;
    bool operator==(const PendingCommand&) const = default;
};

// The link to the connected logger: the USB command set on the bulk chip, and the serial
// protocol (senders, the stream parser) on a COM port. Everything here runs on the window's
// thread but where a method says otherwise; received serial bytes are handed over to it by the
// reader thread (queued).
class CLoggerLink {
  public:
    static constexpr int kUsbReplySize = 144;
    static constexpr int kRxBufferSize = 8192;
    static constexpr int kMaxCommandPayload = 57;

    CLoggerLink(CRecording& recording, Ch375Driver& usb, LinkEvents& events);
    ~CLoggerLink();
    CLoggerLink(const CLoggerLink&) = delete;
    CLoggerLink& operator=(const CLoggerLink&) = delete;

    // The computer's clock; tests replace it.
    std::function<time64()> m_now;

    // Whether a logger is attached over USB or the serial line (hot-plug threads write it).
    LoggerPresence& Presence() { return m_presence; }
    const LoggerPresence& Presence() const { return m_presence; }

    // ---- USB ----
    Ch375Driver& UsbDriver() { return m_usb; }
    unsigned UsbIndex() const { return m_usbIndex.load(); }
    void SetUsbIndex(unsigned index) { m_usbIndex = index; }
    bool IsOpen() const { return m_open; }
    void MarkClosed() { m_open = false; }
    // Closes the device at the USB index; any thread.
    void CloseUsbDevice();

    Status OpenUsb();
    // stop 1 sends the stop form of the summary command.
    Status ReadSummary(int stop);
    // Leaves the two values as they were unless the logger answers.
    Status ReadStatus(int& runState, int& batteryLevel);
    // count bytes (1..137) from byte address; count / 2 values stored in address order.
    Status ReadBlock(unsigned address, int count, float* values);
    Status WriteSettings(const std::uint8_t* record, int n);
    Status WriteDescription(const std::uint8_t* text, int m);
    Status ReadDescription(std::uint8_t* dest, int m);

    // ---- serial port ----
    // Opens COM<port> at 9600 baud, 8 data bits, no parity, one stop bit, with the receive
    // callback of this link; a port open before is closed first.
    Status OpenPort(int port);
    // Any thread but the port's reader thread.
    void ClosePort();
    bool PortOpen() const { return m_comPort.IsOpen(); }
    int PortNumber() const { return m_comPort.GetPortNumber(); }
    // The highest port of 1..255 that isBridge accepts and that can be opened; 0 for none.
    // Ports that are no bridge's are never opened. *deniedPort, when given, is set to a bridge
    // port this user may not open.
    int FindBridgePort(const std::function<bool(int)>& isBridge, int* deniedPort = nullptr);
    int ComPortNumber() const { return m_comPortNumber; }
    void SetComPortNumber(int n) { m_comPortNumber = n; }
    // Forgets received bytes: those waiting in the receive buffer and in the port.
    void ClearReceived();

    // ---- serial commands ----
    // Each posts WM_LOGGER_COMMAND_SENT and becomes the pending command; a port that has gone
    // gives kNoDevice, a failed write kIoError.
    Status SendSummaryRequest(int stop);
    Status SendDataRequest(unsigned address, int code);
    Status SendDescriptionRead();
    Status SendConfiguration(int kind, const std::uint8_t* record, int n);
    Status SendStop(int kind);
    Status SendDescriptionWrite(const std::uint8_t* bytes, int n);
    // Sends nothing (but still becomes pending) for a kind that takes no clock this way.
    Status SendSetClock();
    // Leaves the pending command alone and posts nothing: its answer clears the pending code.
    Status SendStatusPoll();
    // The pending command once more, with the arguments it was sent with (a set-clock with the
    // clock of now).
    Status ResendPending();

    PendingCommand Pending() const;
    // The pending command as one number: its code, plus 0x100 once answered.
    int PendingCode() const { return m_pendingCommand; }
    void SetPending(SerialCommand command) { m_pendingCommand = int(command); }
    void ClearPending() { m_pendingCommand = 0; }
    // Address and code of the last data request.
    unsigned LastDataAddress() const { return m_savedDataAddress; }
    int LastDataCode() const { return m_savedDataCode; }

    // 2 while a download streams readings, else 0.
    int DownloadMode() const { return m_downloadMode; }
    void SetDownloadMode(int mode) { m_downloadMode = mode; }
    int DownloadRetries() const { return m_downloadRetries; }
    void SetDownloadRetries(int n) { m_downloadRetries = n; }
    // Takes one retry; the number left (negative once none was left).
    int UseDownloadRetry() { return --m_downloadRetries; }

    // The description written after a serial configuration is acknowledged.
    const QString& DescriptionToWrite() const { return m_descriptionToWrite; }
    void SetDescriptionToWrite(const QString& text) { m_descriptionToWrite = text; }

    // The port is there while its device still exists; otherwise the serial presence ends and
    // WM_LOGGER_PORT_LOST is posted.
    bool CheckPort();
    // Runs over the receive buffer; true when a summary was decoded.
    bool ParseReceived();
    // Appends received bytes (dropped when they do not fit) and parses; posts
    // WM_LOGGER_SERIAL_SUMMARY when a summary was decoded. Window's thread only.
    void OnReceived(const std::uint8_t* bytes, int count);
    // Bytes waiting in the receive buffer for the rest of their frame.
    int ReceivedLength() const { return g_rxLength; }
    // Receive callback for the port: hands the bytes to the window's thread.
    static void ReceiveCallback(void* link, const unsigned char* bytes, int count);

  private:
    // One write of a frame and one read of the reply into m_usbReply. The read asks for what
    // the chip reports sent plus bodyLength; a shorter reply is a failure, a longer one is cut
    // to that. *delivered, when given, tells how many bytes the logger sent.
    Status UsbTransaction(const std::uint8_t* frame, std::uint32_t length, int bodyLength,
                          std::uint32_t* delivered = nullptr);
    // Sends a command frame and remembers it, so that it can be sent again unchanged. An empty
    // frame sends nothing but still makes the command pending.
    Status SendCommand(SerialCommand command, std::vector<std::uint8_t> frame);
    Status WriteToPort(const std::uint8_t* frame, int length);
    void HandleDataFrame(const std::uint8_t* frame);
    void HandleClockFrame(const std::uint8_t* frame);
    void HandleDescriptionFrame(const std::uint8_t* frame);
    void MarkAnswered(SerialCommand command);
    void DropFront(int count);

    CRecording& m_recording;
    Ch375Driver& m_usb;
    LinkEvents& m_events;
    LoggerPresence m_presence;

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

    // The last command frame sent, for ResendPending.
    SerialCommand m_savedCommand = SerialCommand::kNone;
    std::vector<std::uint8_t> m_savedFrame;
    unsigned m_savedDataAddress = 0;
    int m_savedDataCode = 0;

    QObject m_windowThread;  // context of the queued hand-over of received bytes
};
