/*
 * Test doubles for the logger link. RecordedEvents keeps each post the link makes, tagged by
 * destination, so tests can count messages. ScriptedCh375 stands in for the bulk chip: it logs
 * every write and each read's requested length, and answers reads from a queue of scripted
 * replies. Setting present to false makes opening return the invalid handle and most calls fail or
 * return zero.
 */
#pragma once

#include "link/messages.h"
#include "platform/ch375/ch375.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <tuple>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Records what the link posts.
struct RecordedEvents : LinkEvents {
    struct Post {
        bool toConfig;
        int message;
        long long w, l;
        bool operator==(const Post&) const = default;
    };
    std::vector<Post> posts;
    void PostToMain(int m, long long w, long long l) override { posts.push_back({false, m, w, l}); }
    void PostToConfig(int m, long long w, long long l) override { posts.push_back({true, m, w, l}); }
    // Counts posts of one message, whether they went to the main window or the settings dialog.
    int Count(int message) const {
        return int(std::count_if(posts.begin(), posts.end(),
                                 [message](const Post& p) { return p.message == message; }));
    }
};

// A bulk chip whose replies are scripted: every read delivers the next queued reply (up to the
// wanted count, unless the reply is marked as delivered whole).
class ScriptedCh375 : public Ch375Driver {
public:
    bool present = true;
    std::vector<Bytes> writes;
    std::vector<std::uint32_t> readsWanted;
    std::deque<Bytes> replies;
    bool deliverWhole = false;  // a device that sends more than asked

    // Opens are counted even when no device is present; a present chip always hands out handle 1.
    Ch375Handle OpenDevice(unsigned) override {
        ++opens;
        return present ? 1 : kCh375InvalidHandle;
    }
    void CloseDevice(unsigned) override { ++closes; }
    unsigned long ResetDevice(unsigned) override { return present; }
    unsigned long GetDrvVersion() override { return present; }
    unsigned long GetUsbID(unsigned) override { return present; }
    bool SetTimeoutEx(unsigned, unsigned long, unsigned long, unsigned long, unsigned long) override {
        return present;
    }
    bool WriteData(unsigned, const void* data, std::uint32_t* length) override {
        if (!present) return false;
        const auto* p = static_cast<const std::uint8_t*>(data);
        writes.emplace_back(p, p + *length);
        return true;
    }
    bool ReadData(unsigned, void* buffer, std::uint32_t* length) override {
        // The wanted length is recorded before any failure check, so failed reads also appear in
        // readsWanted.
        readsWanted.push_back(*length);
        if (!present || replies.empty()) return false;
        const Bytes reply = replies.front();
        replies.pop_front();
        // The copy is capped at the buffer's length even when deliverWhole reports more, e.g. a
        // 200-byte reply to an 11-byte read copies 11 and reports 200.
        std::memcpy(buffer, reply.data(), std::min<std::size_t>(*length, reply.size()));
        *length = deliverWhole ? std::uint32_t(reply.size())
                               : std::min<std::uint32_t>(*length, std::uint32_t(reply.size()));
        return true;
    }
    bool SetDeviceNotify(unsigned, const char*, Ch375NotifyRoutine) override { return true; }

    int opens = 0, closes = 0;
};
