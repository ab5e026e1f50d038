// Any byte sequence given as a recording file is either rejected or read into a recording whose
// fields stay within their bounds.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "recording/recording.h"
#include "recording/recording_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::unique_ptr<CRecording> recording = std::make_unique<CRecording>();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    CRecordingFile reader(*recording);
    if (reader.ReadRecordingData(bytes)) {
        const CRecording& r = *recording;
        if (r.m_count < 0 || r.m_count > kMaxReadings || r.m_shownCount != r.m_count) std::abort();
        if (r.m_kind < 1 || r.m_kind > 4 || r.m_id.size() != 11) std::abort();
        // Reading the same bytes again gives the same recording.
        const int count = r.m_count;
        const QString values = r.m_values[kValueCount] + r.m_values[kValueDescription];
        CRecordingFile again(*recording);
        if (!again.ReadRecordingData(bytes) || recording->m_count != count ||
            recording->m_values[kValueCount] + recording->m_values[kValueDescription] != values)
            std::abort();
    }
    return 0;
}
