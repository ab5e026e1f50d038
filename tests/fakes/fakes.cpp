/*
 * Defines the members of the fakes that run outside their class: the scripted bulk chip keeps
 * every write and answers each read from its queue, the fake bridge calls its hook on another
 * thread, and ReplaySerialInput feeds fuzz bytes to the link piece by piece.
 */
#include "fakes.h"

#include <thread>

bool ScriptedCh375::WriteData(unsigned, const void* data, std::uint32_t* length) {
    // An absent device keeps no write.
    if (!present) return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    writes.emplace_back(p, p + *length);
    return true;
}

bool ScriptedCh375::ReadData(unsigned, void* buffer, std::uint32_t* length) {
    // The wanted count is kept even when the read fails.
    readsWanted.push_back(*length);
    if (!present || replies.empty()) return false;
    const Bytes reply = replies.front();
    replies.pop_front();
    std::memcpy(buffer, reply.data(), std::min<std::size_t>(*length, reply.size()));
    *length = deliverWhole ? std::uint32_t(reply.size())
                           : std::min<std::uint32_t>(*length, std::uint32_t(reply.size()));
    return true;
}

void FakeBridge::Notify(long value) {
    // The join makes Notify wait until the hook has run.
    std::thread([this, value] { m_hook.Call(value); }).join();
}

void ReplaySerialInput(CLoggerLink& link, CRecording& recording, const std::uint8_t* data,
                       std::size_t size, const std::function<void()>& afterEachPiece) {
    if (size < 3) return;
    link.m_now = [] { return time64(1765000000); };
    recording.m_kind = data[0] % 5;
    // For example data[1] = 200 gives 51400 % 60001 = 51400 expected readings.
    recording.m_count = (data[1] * 257) % 60001;
    recording.m_shownCount = 0;
    link.SetDownloadMode((data[1] & 1) ? 2 : 0);
    link.SetPending(SerialCommand(data[2] % 9));
    // Pieces are 1 to 97 bytes long: data[2] = 100 gives 1 + 100 % 97 = 4.
    const std::size_t chunk = 1 + data[2] % 97;
    for (std::size_t at = 3; at < size; at += chunk) {
        link.OnReceived(data + at, int(std::min(chunk, size - at)));
        if (afterEachPiece) afterEachPiece();
    }
}
