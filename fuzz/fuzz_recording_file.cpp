// Any byte sequence given as a recording file is either rejected or read into a recording whose
// fields stay within their bounds.
#include "recording/recording.h"
#include "recording/recording_file.h"

#include <QFile>
#include <QTemporaryFile>

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::unique_ptr<CRecording> recording = std::make_unique<CRecording>();
    static QTemporaryFile* file = [] {
        auto* f = new QTemporaryFile;
        if (!f->open()) std::abort();
        f->close();
        return f;
    }();
    {
        QFile out(file->fileName());
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        out.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    CRecordingFile reader(*recording);
    if (!reader.Open(file->fileName(), CRecordingFile::kModeRead)) std::abort();
    if (reader.ReadRecording()) {
        const CRecording& r = *recording;
        if (r.m_count < 0 || r.m_count > kMaxReadings || r.m_shownCount != r.m_count) std::abort();
        if (r.m_kind < 1 || r.m_kind > 4 || r.m_id.size() != 11) std::abort();
        // Reading the same bytes again must give the same recording.
        const int count = r.m_count;
        CRecordingFile again(*recording);
        if (!again.Open(file->fileName(), CRecordingFile::kModeRead) || !again.ReadRecording() ||
            recording->m_count != count)
            std::abort();
    }
    return 0;
}
