#pragma once

#include <QFile>
#include <QString>

#include "platform/status.h"

// Who chose the name of a file about to be written.
enum class NameOrigin {
    kUser,     // given on the command line or picked in a dialog
    kProgram,  // made by the program: FILE.minisig, a default name, a temporary, a kept copy
};

// Where the bytes written under `name` go: the name itself when it is no symbolic link (or
// does not exist yet). A link is followed only when the user named it, it is the user's own
// and its target lies in a folder the user owns; then `path` is that target. Any other link is
// refused: StatusCode::kLinkNotFollowed for a name of the program's, kLinkElsewhere for the
// user's. In a folder others may write to (/tmp), a link planted there under the name a file
// is about to get would otherwise have the file written over whatever it points to.
struct OutputTarget {
    Status status;
    QString path;
};
OutputTarget ResolveOutputName(const QString& name, NameOrigin origin);

// A file written under a temporary name beside its target and renamed over it by commit(), so
// the target is whole or as it was, like QSaveFile. Unlike QSaveFile, which reads a link at the
// name and writes to whatever it points to (past the kernel's protection of links in sticky
// folders), the name is resolved once by ResolveOutputName; a link planted after that is
// replaced by the rename, never followed. A new file gets 0666 less the umask, a replaced one
// keeps its permissions.
class SaveFile : public QFile {
  public:
    explicit SaveFile(const QString& name, NameOrigin origin = NameOrigin::kUser);
    ~SaveFile() override;  // an uncommitted temporary is removed

    // Opens the temporary for writing (WriteOnly); false when the name is refused or the
    // temporary cannot be made (see status()).
    bool open(OpenMode mode) override;
    // Flushes, syncs and renames the temporary over the target; false, the target untouched,
    // when a write failed before or any step fails.
    bool commit();
    // Drops what was written; the target stays as it was.
    void cancelWriting();

    // Why open, a write or commit failed (never ok: call it after a failure, before errno
    // changes): a refused link, or the system's error number.
    Status status() const;
    const QString& name() const { return m_name; }

  private:
    void Discard();

    QString m_name;
    NameOrigin m_origin;
    QString m_target;     // where the rename goes
    QString m_temporary;  // while it exists
    Status m_status;
};
