#pragma once

#include <QString>

// What became of an operation on a device, a port or a file. Link transactions, port
// operations and recording files report through it; the window and mvlog choose the text a
// user sees from it at their edge.
enum class StatusCode : int {
    kOk = 0,
    kNoDevice,       // nothing there to talk to (not attached, not open, gone)
    kIoError,        // the system refused a read, write or open (see the error number)
    kTimeout,        // no answer in time
    kProtocolError,  // an answer that is not the one asked for (echo, length, address)
    kBadData,        // an answer or file whose contents do not hold together
    kInUse,          // held by another program: a lock on the port, a claimed interface
    // A symbolic link where a file was to be written, not followed (save_file.h): at a name the
    // program made, or at the user's name but not the user's own or into another's folder.
    kLinkNotFollowed,
    kLinkElsewhere,
};

// The system said this user may not open the device or file (EACCES, EPERM).
bool IsAccessDenied(int systemError);

class Status {
  public:
    constexpr Status() = default;
    constexpr Status(StatusCode code, int systemError = 0) : m_code(code), m_errno(systemError) {}
    static constexpr Status Ok() { return Status(); }
    // kIoError with the current errno.
    static Status FromErrno();

    constexpr bool ok() const { return m_code == StatusCode::kOk; }
    constexpr explicit operator bool() const { return ok(); }
    constexpr StatusCode code() const { return m_code; }
    constexpr int systemError() const { return m_errno; }
    bool accessDenied() const { return IsAccessDenied(m_errno); }
    constexpr bool operator==(const Status&) const = default;

    // An English phrase for traces and command-line errors: "timeout", "input/output error
    // (Permission denied)", ...
    QString Describe() const;

  private:
    StatusCode m_code = StatusCode::kOk;
    int m_errno = 0;
};
