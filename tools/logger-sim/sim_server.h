#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <thread>

#include "sim_logger.h"
#include "sim_protocol.h"

// Serves one simulated logger in a folder, on a thread of its own, the way the program finds
// simulated devices:
//   DIR/usb/<i>      a Unix stream socket (SimUsbServer)
//   DIR/com/COM<n>   a symbolic link to a pseudo-terminal (SimSerialServer)
// The socket or link appears when the logger is ready and disappears when it stops, or when
// the removal fault pulls it out.
class SimServer {
  public:
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;
    virtual ~SimServer();

    // The logger goes away: the thread ends and the socket or link is removed. Safe to call
    // more than once.
    void Stop();

    QString Path() const { return m_path; }
    SimLogger& Logger() const { return *m_logger; }
    // The removal fault has pulled the logger out.
    bool Removed() const { return m_removed.load(); }
    // Readings of the recording sent so far.
    int ReadingsSent() const { return m_readingsSent.load(); }

  protected:
    SimServer(std::shared_ptr<SimLogger> logger, const SimFaults& faults);

    // Starts the thread that runs Serve(). False when the wake-up pipe cannot be made.
    bool Launch(QString* error);
    virtual void Serve() = 0;
    // Closes what Serve() used and removes the path; runs on the caller's thread after the
    // thread has ended.
    virtual void Release() = 0;
    // Called by Serve(): the path goes at once, as when a logger is pulled out.
    void PullOut();
    // Removes the path when this server placed it there.
    void Unpublish();

    int WakeFd() const { return m_wake[0]; }
    bool Stopping() const { return m_stopping.load(); }

    std::shared_ptr<SimLogger> m_logger;
    const SimFaults m_faults;
    QString m_path;
    std::atomic<bool> m_published{false};  // m_path is ours to remove
    std::atomic<int> m_readingsSent{0};    // counted by the server's thread

  private:
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_removed{false};
    bool m_stopped = false;
};

// A USB logger: every message both ways is an op byte, a 32-bit little-endian length and that
// many bytes. 'W' + frame is answered 'w' + the count accepted; 'R' + the count wanted is
// answered 'r' + the reply to the last written command, up to that count.
class SimUsbServer : public SimServer {
  public:
    explicit SimUsbServer(std::shared_ptr<SimLogger> logger, const SimFaults& faults = {});
    ~SimUsbServer() override;

    // Serves at DIR/usb/<index>, creating DIR/usb when missing. False, with the reason, when
    // the recording does not fit a USB logger or the socket cannot be made.
    bool Start(const QString& dir, unsigned index, QString* error = nullptr);

  private:
    struct Client;
    void Serve() override;
    void Release() override;
    // False when the client is to be dropped.
    bool HandleMessages(Client& client);
    bool Send(int fd, char op, const std::uint8_t* bytes, std::size_t length);

    int m_listen = -1;
};

// A serial logger on a pseudo-terminal: the program opens DIR/com/COM<n>, which links to the
// terminal's slave side, and talks the framed serial protocol at 9600 baud.
class SimSerialServer : public SimServer {
  public:
    explicit SimSerialServer(std::shared_ptr<SimLogger> logger, const SimFaults& faults = {});
    ~SimSerialServer() override;

    // Serves at DIR/com/COM<port>, creating DIR/com when missing. False, with the reason, when
    // the logger has no serial line or the terminal cannot be made.
    bool Start(const QString& dir, int port, QString* error = nullptr);

    // Serves on the master side of a terminal made elsewhere (an emulated device node's), with
    // no folder and no link. The descriptor stays the caller's: it is made non-blocking but never
    // closed, so a removal fault only stops serving it. False, with the reason, as for Start.
    bool ServeTerminal(int master, QString* error = nullptr);

    // The terminal's slave device (/dev/pts/N).
    QString SlavePath() const { return m_slavePath; }

  private:
    void Serve() override;
    void Release() override;
    // Opens and keeps the slave side of m_master, raw at 9600 baud, and makes the master
    // non-blocking. Empty, or why not.
    QString HoldSlave();
    void CloseTerminal();

    int m_master = -1;
    bool m_ownsMaster = true;
    // Held open so that the terminal keeps its raw settings and the master never sees a hang-up
    // while the program has its port closed.
    int m_slave = -1;
    QString m_slavePath;
};
