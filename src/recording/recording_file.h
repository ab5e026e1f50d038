#pragma once

#include <QFile>
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/save_file.h"
#include "platform/status.h"
#include "recording/recording.h"

// Writes a recording to a ".mvrd" file and reads one back. A file is used once: opened,
// written or read, closed.
// Whether a recording file can hold this identity: eleven characters, the first naming a kind,
// those from the fifth on digits, '-', '.' or blanks, as the reader checks them.
bool IdentityFitsRecordingFile(const QString& id);

class CRecordingFile {
  public:
    enum Mode { kModeRead = 1, kModeWrite = 2 };

    // The chaining byte this program writes with. Files written with another chaining byte
    // still open: the reader finds the one that makes the body valid.
    static constexpr std::uint8_t kChainByte = 0x4D;

    // Largest file a valid recording can give: 60000 temperature-humidity pairs with a
    // description.
    static constexpr qint64 kMaxFileSize = 15 + 117 + 14 * qint64(kMaxReadings) + 64;
    static constexpr qint64 kMinFileSize = 77;

    explicit CRecordingFile(CRecording& recording);
    ~CRecordingFile();

    // Mode 1 opens the file for reading. Mode 2 prepares to replace the file: everything goes
    // to a temporary file beside it that only replaces it when the whole recording was
    // written, so a failed save leaves an existing file as it was; `origin` says who named the
    // file, which decides whether a symbolic link there is followed (save_file.h).
    Status Open(const QString& path, int mode, NameOrigin origin = NameOrigin::kUser);
    void Close();

    // Writes the recording. A failure (kBadData), with nothing written, when no output is open,
    // when a field does not fit its place in the file (the file would read back differently) or
    // when the file system refuses the write.
    Status WriteRecording();

    // Reads the whole file into the recording. kBadData when the file is not a complete, valid
    // recording file; the recording is then left as it was before the call.
    Status ReadRecording();

    // The same for the bytes of a whole file already in memory.
    Status ReadRecordingData(const QByteArray& data);

  private:
    CRecording& m_recording;
    std::unique_ptr<QFile> m_in;
    std::unique_ptr<SaveFile> m_out;
    std::uint8_t m_header[5] = {};
    std::uint8_t m_key = 0;
};
