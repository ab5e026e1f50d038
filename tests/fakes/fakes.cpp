#include "fakes.h"

#include <thread>

bool ScriptedCh375::WriteData(unsigned, const void* data, std::uint32_t* length) {
    if (!present) return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    writes.emplace_back(p, p + *length);
    return true;
}

bool ScriptedCh375::ReadData(unsigned, void* buffer, std::uint32_t* length) {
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
    std::thread([this, value] { m_hook.Call(value); }).join();
}
