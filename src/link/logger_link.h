#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "link/comport/com_port.h"
#include "link/device_worker.h"
#include "link/messages.h"
#include "link/presence.h"
#include "link/usb_port.h"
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
// protocol (senders, the stream parser) on a COM port. The link lives on the window's thread
// (or mvlog's), but it never waits on the device there: USB transactions and serial writes run
// on the logger's own thread (CDeviceWorker), received serial bytes come from the port's reader
// thread, and both hand their results back queued.
class CLoggerLink {
  public:
    static constexpr int kRxBufferSize = 8192;
    static constexpr int kMaxCommandPayload = CUsbPort::kMaxCommandPayload;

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
    CUsbPort& UsbPort() { return m_usbPort; }
    unsigned UsbIndex() const { return m_usbPort.Index(); }
    void SetUsbIndex(unsigned index) { m_usbPort.SetIndex(index); }
    // The logger answered: opened over USB, or a frame came over the serial line.
    bool IsOpen() const { return m_usbPort.IsOpen() || m_serialAnswered; }
    void MarkClosed() {
        m_usbPort.MarkClosed();
        m_serialAnswered = false;
    }
    // Closes the device at the USB index; any thread.
    void CloseUsbDevice() { m_usbPort.CloseDevice(); }

    // Runs work on the logger's thread; done then runs on the link's thread with what work
    // returned, unless CancelUsb came in between (a result for a logger that has gone, or for a
    // request the session no longer waits for, is dropped).
    template <typename Result>
    void UsbAsync(std::function<Result(CUsbPort&)> work, std::function<void(Result)> done);
    void CancelUsb() { ++m_usbGeneration; }
    // Transactions queued or running on the logger's thread.
    int UsbBacklog() const { return m_worker.Backlog(); }

    // The summary reply of a USB summary read, decoded into the recording: identity, kind, the
    // kind's summary fields.
    Status TakeSummaryReply(const std::uint8_t* reply);

    // The same transactions, waited for: on the link's thread the wait runs the event loop
    // (without user input), so the window keeps painting and its timers keep running; the
    // configuration dialog and mvlog use these. The sessions use UsbAsync.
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
    // Runs work on the logger's thread and waits for it (see OpenUsb).
    void AwaitUsb(const std::function<void(CUsbPort&)>& work);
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

    CUsbPort m_usbPort;
    int m_usbGeneration = 0;  // the link's thread only
    std::atomic<bool> m_serialAnswered{false};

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

    QObject m_windowThread;  // context of the queued hand-over of received bytes and results
    // Last: it goes first, finishing what it runs while everything it uses is still there.
    CDeviceWorker m_worker;
};

template <typename Result>
void CLoggerLink::UsbAsync(std::function<Result(CUsbPort&)> work,
                           std::function<void(Result)> done) {
    const int generation = m_usbGeneration;
    m_worker.Run([this, work = std::move(work), done = std::move(done), generation]() mutable {
        Result result = work(m_usbPort);
        QMetaObject::invokeMethod(
            &m_windowThread,
            [this, done = std::move(done), result = std::move(result), generation]() mutable {
                if (generation == m_usbGeneration) done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}
