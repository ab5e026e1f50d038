#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "fakes.h"
#include "link/logger_link.h"
#include "link/presence.h"
#include "link/wire.h"
#include "platform/system_language.h"
#include "test_support.h"

namespace {

// A reply frame: head, subcommand or address bytes, payload, checksum.
Bytes Frame(std::initializer_list<std::uint8_t> head7, const Bytes& payload) {
    Bytes f(head7);
    f.push_back(std::uint8_t(payload.size()));
    f.insert(f.end(), payload.begin(), payload.end());
    const std::uint32_t sum = wire::Checksum(f.data(), f.size());
    f.push_back(std::uint8_t(sum));
    f.push_back(std::uint8_t(sum >> 8));
    return f;
}

// Serial summary payload of kind 3 (length 41), as the logger lays it out.
Bytes Kind3Summary(std::uint16_t count, std::uint8_t runState = 1) {
    Bytes frame(8 + 41, 0);
    const char* id = "UT990012345";
    std::copy(id, id + 11, frame.begin() + 8);
    const std::uint8_t start[6] = {0, 0, 1, 1, 14, 20};  // 2014-01-01 00:00
    const std::uint8_t stop[6] = {0, 10, 1, 1, 14, 20};  // 2014-01-01 10:00
    std::copy(start, start + 6, frame.begin() + 20);
    std::copy(stop, stop + 6, frame.begin() + 27);
    wire::PutLE16(&frame[33], 5);
    wire::PutLE16(&frame[35], 3000);
    wire::PutLE16(&frame[37], 200);
    wire::PutLE16(&frame[39], 2500);
    wire::PutLE16(&frame[41], 300);
    wire::PutLE16(&frame[43], 1500);
    wire::PutLE16(&frame[45], count);
    frame[48] = runState;
    return Bytes(frame.begin() + 8, frame.end());
}

Bytes Kind2Summary(std::uint16_t count, std::uint8_t runState) {
    Bytes p(35, 0);
    const char* id = "D5000012345";
    std::copy(id, id + 11, p.begin());
    const std::uint8_t start[6] = {0, 0, 1, 1, 14, 20};
    const std::uint8_t stop[6] = {0, 10, 1, 1, 14, 20};
    std::copy(start, start + 6, p.begin() + 12);
    p[18] = 5;
    std::copy(stop, stop + 6, p.begin() + 20);
    wire::PutLE16(&p[32], count);
    p[34] = runState;
    return p;
}

Bytes ClockPayload11(const LocalFields& t, std::uint8_t runState, std::uint8_t battery) {
    Bytes p(11, 0);
    wire::EncodeClock(&p[2], t);
    p[9] = runState;
    p[10] = battery;
    return p;
}

const std::initializer_list<std::uint8_t> kSummaryHead = {0xFF, 0xCF, 0xBF, 0x5F, 0, 0, 0};
const std::initializer_list<std::uint8_t> kPollHead = {0xFF, 0xBD, 0x5D, 0x7D, 0x7D, 0xBD, 0x5D};
const std::initializer_list<std::uint8_t> kSetHead = {0xFF, 0xBD, 0x5D, 0x7D, 0, 0, 0};

class LinkSerialTest : public ::testing::Test {
  protected:
    LanguageScope language{kLanguageEnglish};
    std::unique_ptr<CRecording> r = NewRecording();
    ScriptedCh375 chip;
    RecordedEvents events;
    CLoggerLink link{*r, chip, events};
    const time64 now = MakeLocalTime({2026, 12, 12, 22, 0, 30});

    LinkSerialTest() {
        link.m_now = [this] { return now; };
    }

    void Receive(const Bytes& bytes) { link.OnReceived(bytes.data(), int(bytes.size())); }
};

TEST_F(LinkSerialTest, ReplyInPiecesAndSeveralRepliesInOneRead) {
    link.SetPending(SerialCommand(1));
    const Bytes summary = Frame(kSummaryHead, Kind3Summary(100));
    Receive(Bytes(summary.begin(), summary.begin() + 20));
    EXPECT_EQ(link.PendingCode(), 1);
    EXPECT_EQ(events.Count(WM_LOGGER_SERIAL_SUMMARY), 0);
    Receive(Bytes(summary.begin() + 20, summary.end()));
    EXPECT_EQ(link.PendingCode(), 257);
    EXPECT_EQ(events.Count(WM_LOGGER_SERIAL_SUMMARY), 1);
    EXPECT_EQ(events.Count(WM_LOGGER_COMMAND_DONE), 1);
    EXPECT_EQ(r->m_kind, 3);
    EXPECT_EQ(r->m_count, 100);
    EXPECT_EQ(r->m_runState, 1);
    EXPECT_EQ(r->m_tempUpper, 30.0f);
    EXPECT_EQ(r->m_startText, QStringLiteral("2014-1-1  00:00"));
    EXPECT_TRUE(r->m_stopped);
    EXPECT_TRUE(r->m_present & kPresentLoggerClock);

    // Junk, a summary and a status answer in one read: both replies are handled.
    link.SetPending(SerialCommand(1));
    Bytes two = {0x01, 0xFF, 0x02};
    const Bytes poll = Frame(kPollHead, ClockPayload11({2026, 12, 12, 21, 59, 0}, 2, 6));
    two.insert(two.end(), summary.begin(), summary.end());
    two.insert(two.end(), poll.begin(), poll.end());
    Receive(two);
    EXPECT_EQ(events.Count(WM_LOGGER_SERIAL_SUMMARY), 2);
    EXPECT_EQ(link.PendingCode(), 0);  // the status answer clears it
    EXPECT_EQ(r->m_loggerClock, MakeLocalTime({2026, 12, 12, 21, 59, 0}));
    EXPECT_EQ(r->m_batteryLevel, 6);
    EXPECT_EQ(events.Count(WM_LOGGER_CLOCK), 2);  // to the window and to the settings dialog
}

TEST_F(LinkSerialTest, JunkHandling) {
    const struct {
        Bytes junk;
        int left;
    } cases[] = {{{1, 2, 3, 4, 5, 6}, 6}, {{1, 2, 3, 4, 5, 6, 7}, 3}, {Bytes(500, 0x55), 3}};
    for (const auto& c : cases) {
        link.ClearReceived();
        Receive(c.junk);
        EXPECT_EQ(link.ReceivedLength(), c.left) << c.junk.size();
    }
    // A head split over two reads is still found.
    link.ClearReceived();
    link.SetPending(SerialCommand(1));
    const Bytes summary = Frame(kSummaryHead, Kind3Summary(5));
    Bytes first(10, 0x33);
    first.insert(first.end(), summary.begin(), summary.begin() + 2);
    Receive(first);
    EXPECT_EQ(link.ReceivedLength(), 3);
    Receive(Bytes(summary.begin() + 2, summary.end()));
    EXPECT_EQ(link.PendingCode(), 257);
}

TEST_F(LinkSerialTest, ChecksumOneOffIsIgnored) {
    link.SetPending(SerialCommand(1));
    Bytes summary = Frame(kSummaryHead, Kind3Summary(5));
    summary[summary.size() - 2] += 1;
    Receive(summary);
    EXPECT_EQ(link.PendingCode(), 1);
    EXPECT_EQ(r->m_kind, 0);
    EXPECT_EQ(events.Count(WM_LOGGER_COMMAND_DONE), 0);
}

// After a frame that fails (cut short by a new head, or a bad checksum) the search resumes one
// byte past that frame's head, so a reply right behind it or a head inside it is still found.
TEST_F(LinkSerialTest, SearchResumesInsideAFailedFrame) {
    const Bytes summary = Frame(kSummaryHead, Kind3Summary(77));
    const Bytes poll = Frame(kPollHead, ClockPayload11({2026, 12, 12, 21, 59, 0}, 2, 6));
    auto cut = [](const Bytes& frame, std::size_t keep) {
        return Bytes(frame.begin(), frame.begin() + std::ptrdiff_t(keep));
    };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // A data frame (bad checksum) whose 32-byte payload holds a whole status answer.
    Bytes data = Frame({0xFF, 0x5E, 0xBE, 0x6E, 0, 0, 0}, join({poll, Bytes(11, 0x20)}));
    data.back() ^= 0x01;
    // A summary (bad checksum) whose payload holds the four bytes of a summary head; the
    // length byte behind that false head (0xB8) promises more than has come.
    Bytes falseHead = Kind3Summary(5);
    std::copy(kSummaryHead.begin(), kSummaryHead.begin() + 4, falseHead.begin() + 20);
    Bytes badSummary = Frame(kSummaryHead, falseHead);
    badSummary[badSummary.size() - 2] ^= 0x01;

    const struct {
        const char* what;
        Bytes read;
        bool summary;  // the summary of 77 readings is handled
        bool status;   // the status answer (battery 6) is handled
        int left;      // bytes kept for the next read
    } cases[] = {
        {"summary cut after 10 payload bytes, then a summary", join({cut(summary, 18), summary}),
         true, false, 3},
        {"status answer cut short, then a summary", join({cut(poll, 12), summary}), true, false, 3},
        {"bare summary head, then a status answer and a summary",
         join({cut(summary, 8), poll, summary}), true, true, 3},
        {"status answer inside a data frame with a bad checksum", data, false, true, 3},
        {"head inside a summary with a bad checksum", badSummary, false, false, 51 - 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        link.ClearReceived();
        r->m_count = 0;
        r->m_batteryLevel = 0;
        link.SetPending(SerialCommand(1));
        const int summaries = events.Count(WM_LOGGER_SERIAL_SUMMARY);
        Receive(c.read);
        EXPECT_EQ(events.Count(WM_LOGGER_SERIAL_SUMMARY) - summaries, c.summary ? 1 : 0);
        EXPECT_EQ(r->m_count, c.summary ? 77 : 0);
        EXPECT_EQ(r->m_batteryLevel, c.status ? 6 : 0);
        EXPECT_EQ(link.ReceivedLength(), c.left);
    }
}

TEST_F(LinkSerialTest, SerialSummaryCounts) {
    // A kind-2 logger that is not running: nothing to download, its clock may be set.
    Receive(Frame(kSummaryHead, Kind2Summary(50, 0)));
    EXPECT_EQ(r->m_kind, 2);
    EXPECT_EQ(r->m_count, 0);
    EXPECT_EQ(r->m_present, 1);
    EXPECT_EQ(events.Count(WM_LOGGER_CLOCK_ALLOWED), 1);

    // An unknown count (65535) is computed from start, stop and interval.
    Receive(Frame(kSummaryHead, Kind3Summary(65535)));
    EXPECT_EQ(r->m_count, 121);
    EXPECT_FALSE(r->m_present & kPresentCount);
    EXPECT_TRUE(r->m_loggerLimits.has_value());

    // A stop before the start would give a negative count: none.
    Bytes backwards = Kind3Summary(65535);
    backwards[13] = 11;  // start 11:00, stop 10:00
    Receive(Frame(kSummaryHead, backwards));
    EXPECT_EQ(r->m_count, 0);
    EXPECT_FALSE(r->m_stopped);

    // A length that does not match the kind decodes nothing more than the identity.
    Bytes shortKind3 = Kind3Summary(5);
    shortKind3.resize(35);
    const int summaries = events.Count(WM_LOGGER_SERIAL_SUMMARY);
    Receive(Frame(kSummaryHead, shortKind3));
    EXPECT_EQ(events.Count(WM_LOGGER_SERIAL_SUMMARY), summaries);
    EXPECT_FALSE(r->m_loggerLimits.has_value());
}

TEST_F(LinkSerialTest, DataFrames) {
    Receive(Frame(kSummaryHead, Kind3Summary(40)));
    link.SetPending(SerialCommand(2));
    auto dataFrame = [](unsigned address, int length, int first) {
        Bytes p(std::size_t(length), 0);
        for (int k = 0; k < length / 2; ++k) wire::PutLE16(&p[2 * k], std::uint16_t(first + k));
        return Frame({0xFF, 0x5E, 0xBE, 0x6E, std::uint8_t(address), std::uint8_t(address >> 8), 0},
                     p);
    };
    Receive(dataFrame(0, 32, 100));
    EXPECT_EQ(link.PendingCode(), 258);
    EXPECT_EQ(r->m_shownCount, 16);
    EXPECT_EQ(r->m_temps[15], 1.15f);
    EXPECT_TRUE(r->m_dataState & kDataReadings);

    // A frame at an unexpected address is discarded and asks for an early resume.
    Receive(dataFrame(64, 32, 500));
    EXPECT_EQ(r->m_shownCount, 16);
    EXPECT_EQ(link.DownloadRetries(), 3);

    // 64-byte frames of a kind-3 logger carry 32 readings; the count caps what is shown.
    Receive(dataFrame(32, 64, 200));
    EXPECT_EQ(r->m_shownCount, 40);
    EXPECT_EQ(link.DownloadRetries(), 5);
    EXPECT_EQ(r->m_temps[39], 2.23f);
    EXPECT_EQ(r->m_rxCounter, 48);

    // Beyond 64 KiB the 16-bit address field compares by its low bits.
    r->m_count = 40000;
    r->m_shownCount = 32768;
    Receive(dataFrame(0, 32, 7));
    EXPECT_EQ(r->m_shownCount, 32784);
    EXPECT_EQ(r->m_temps[32768], 0.07f);
}

TEST_F(LinkSerialTest, ClockAnswers) {
    // Kind 3 status poll with an invalid date still brings run state and battery.
    link.SetPending(SerialCommand(0));
    Bytes bad = ClockPayload11({2026, 13, 12, 21, 59, 0}, 1, 5);
    Receive(Frame(kPollHead, bad));
    EXPECT_EQ(r->m_runState, 1);
    EXPECT_EQ(r->m_batteryLevel, 5);
    EXPECT_TRUE(r->m_statusValid);
    EXPECT_EQ(r->m_loggerClock, MakeLocalTime({1980, 1, 1, 0, 0, 0}));

    // Set clock: 10 s behind does not complete the command; 3 s behind or any time ahead does.
    const struct {
        int offset;
        bool done;
    } cases[] = {{-10, false}, {-5, false}, {-3, true}, {0, true}, {3600, true}};
    for (const auto& c : cases) {
        link.SetPending(SerialCommand(8));
        LocalFields t;
        BreakDownLocalTime(now + c.offset, t);
        Receive(Frame(kSetHead, ClockPayload11(t, 1, 5)));
        EXPECT_EQ(link.PendingCode(), c.done ? 264 : 8) << c.offset;
        Bytes kind2(8, 0);
        kind2[0] = 7;
        wire::EncodeClock(&kind2[1], t);
        link.SetPending(SerialCommand(8));
        Receive(Frame(kSetHead, kind2));
        EXPECT_EQ(link.PendingCode(), c.done ? 264 : 8) << "kind 2, " << c.offset;
    }

    // Stop answer.
    link.SetPending(SerialCommand(6));
    Receive(Frame({0xFF, 0xBD, 0x5D, 0x7D, 0x8D, 0x9D, 0x6D},
                  ClockPayload11({2026, 12, 12, 22, 0, 0}, 0, 5)));
    EXPECT_EQ(link.PendingCode(), 262);
}

TEST_F(LinkSerialTest, DescriptionAndConfigurationAnswers) {
    Bytes text(50, 0);
    const QByteArray gbk("\xC0\xE4\xBF\xE2 7");  // 冷库 7
    std::copy(gbk.begin(), gbk.end(), text.begin());
    link.SetPending(SerialCommand(7));
    Receive(Frame({0xFF, 0xCA, 0x7A, 0xEA, 0xBA, 0x6A, 0x5A}, text));
    EXPECT_EQ(link.PendingCode(), 263);
    EXPECT_EQ(r->m_description, QStringLiteral(u"冷库 7"));
    EXPECT_TRUE(r->m_descriptionRead);

    for (int length : {42, 52, 41}) {
        link.SetPending(SerialCommand(5));
        Receive(Frame({0xFF, 0xBB, 0x5B, 0x7B, 0xCB, 0, 0}, Bytes(std::size_t(length), 0)));
        EXPECT_EQ(link.PendingCode(), length == 41 ? 5 : 261) << length;
    }
}

// The senders' frames as they reach a logger on a real pseudo-terminal.
class LinkSenderTest : public LinkSerialTest {
  protected:
    QTemporaryDir dir;
    int master = -1;

    void SetUp() override {
        setenv("MOLVANE_SIM_DIR", dir.path().toLocal8Bit().constData(), 1);
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        termios t;
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("com")));
        ASSERT_EQ(symlink(ptsname(master), (dir.path() + "/com/COM3").toLocal8Bit().constData()),
                  0);
        ASSERT_TRUE(link.OpenPort(3).ok());
        ASSERT_TRUE(link.PortOpen());
        link.SetComPortNumber(3);
    }
    void TearDown() override {
        link.ClosePort();
        if (master >= 0) close(master);
        unsetenv("MOLVANE_SIM_DIR");
    }
    Bytes ReadMaster(std::size_t n) {
        Bytes out;
        while (out.size() < n) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            std::uint8_t buf[256];
            const ssize_t got = read(master, buf, sizeof buf);
            if (got <= 0) break;
            out.insert(out.end(), buf, buf + got);
        }
        return out;
    }
};

TEST_F(LinkSenderTest, PortRunsAtTheLoggersLineSettings) {
    // A pseudo-terminal takes any setting silently, so the settings are read back from the
    // line itself, after a start from everything a logger's line is not.
    link.ClosePort();
    termios wrong;
    ASSERT_EQ(tcgetattr(master, &wrong), 0);
    cfsetispeed(&wrong, B1200);
    cfsetospeed(&wrong, B1200);
    wrong.c_cflag = (wrong.c_cflag & ~tcflag_t(CSIZE)) | CS7 | PARENB | CSTOPB | CRTSCTS;
    wrong.c_lflag |= ICANON | ECHO | ISIG;
    wrong.c_iflag |= IXON | IXOFF | ICRNL;
    wrong.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(tcsetattr(master, TCSANOW, &wrong), 0);

    ASSERT_TRUE(link.OpenPort(3).ok());
    termios t;
    ASSERT_EQ(tcgetattr(master, &t), 0);  // a master reads its slave's settings
    EXPECT_EQ(cfgetispeed(&t), speed_t(B9600));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

TEST_F(LinkSenderTest, FramesAndPendingCodes) {
    r->m_kind = 3;
    const Bytes config(35, 0x11);
    const Bytes description(50, 'd');
    const struct {
        std::function<Status()> send;
        int code;
        Bytes frame;
    } cases[] = {
        {[&] { return link.SendSummaryRequest(0); }, 1, {0xFF, 0xCF, 0xBF, 0x5F, 0, 0, 0}},
        {[&] { return link.SendSummaryRequest(1); }, 1, {0xFF, 0xCF, 0xBF, 0x5F, 'S', 'T', 0}},
        {[&] { return link.SendDataRequest(0x1234, 0xFF); },
         2,
         {0xFF, 0x5E, 0xBE, 0x6E, 0x34, 0x12, 0xFF}},
        {[&] { return link.SendDescriptionRead(); }, 4, {0xFF, 0xCA, 0x7A, 0xEA, 0xBA, 0x6A, 0x5A}},
        {[&] { return link.SendStop(3); }, 6,
         [] {
             Bytes b = {0xFF, 0xBD, 0x5D, 0x7D, 0x8D, 0x9D, 0x6D};
             b.resize(17);
             return b;
         }()},
        {[&] { return link.SendSetClock(); },
         8,
         {0xFF, 0xBD, 0x5D, 0x7D, 0, 0, 0, 0, 0, 0, 30, 0, 22, 12, 12, 26, 20}},
        {[&] { return link.SendConfiguration(3, config.data(), 35); }, 5,
         [&] {
             Bytes b = {0xFF, 0xBB, 0x5B, 0x7B, 0xCB, 0, 0};
             b.insert(b.end(), config.begin(), config.end());
             return b;
         }()},
        {[&] { return link.SendDescriptionWrite(description.data(), 50); }, 7,
         [&] {
             Bytes b = {0xFF, 0x5C, 0x7C, 0xEC, 0xBC, 0x6C, 0x7C};
             b.insert(b.end(), description.begin(), description.end());
             return b;
         }()},
    };
    for (const auto& c : cases) {
        const int sent = events.Count(WM_LOGGER_COMMAND_SENT);
        EXPECT_TRUE(c.send().ok()) << c.code;
        EXPECT_EQ(link.PendingCode(), c.code);
        EXPECT_EQ(events.Count(WM_LOGGER_COMMAND_SENT), sent + 1);
        EXPECT_EQ(ReadMaster(c.frame.size()), c.frame) << c.code;
    }
    EXPECT_EQ(link.LastDataAddress(), 0x1234u);

    // A command sent again goes out exactly as it went the first time.
    EXPECT_TRUE(link.ResendPending().ok());
    EXPECT_EQ(link.PendingCode(), 7);
    EXPECT_EQ(ReadMaster(57), std::end(cases)[-1].frame);

    // The status poll leaves the pending code and posts nothing.
    link.SetPending(SerialCommand(0));
    const auto posts = events.posts.size();
    EXPECT_TRUE(link.SendStatusPoll().ok());
    EXPECT_EQ(ReadMaster(17), (Bytes{0xFF, 0xBD, 0x5D, 0x7D, 0x7D, 0xBD, 0x5D, 0, 0, 0, 30, 0, 22,
                                     12, 12, 26, 20}));
    EXPECT_EQ(link.PendingCode(), 0);
    EXPECT_EQ(events.posts.size(), posts);

    // Kind 4 takes no set-clock frame; kind 1 no status poll.
    r->m_kind = 4;
    EXPECT_TRUE(link.SendSetClock().ok());
    EXPECT_EQ(link.PendingCode(), 8);
    r->m_kind = 1;
    EXPECT_TRUE(link.SendStatusPoll().ok());
    // Nothing went out for either: the next bytes on the line are the next command's.
    EXPECT_TRUE(link.SendDescriptionRead().ok());
    EXPECT_EQ(ReadMaster(7), (Bytes{0xFF, 0xCA, 0x7A, 0xEA, 0xBA, 0x6A, 0x5A}));
}

TEST_F(LinkSenderTest, ReceivedBytesAreParsedOnTheWindowThread) {
    static int argc = 1;
    static char name[] = "link_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    link.SetPending(SerialCommand(1));
    const Bytes summary = Frame(kSummaryHead, Kind3Summary(12));
    ASSERT_EQ(write(master, summary.data(), summary.size()), ssize_t(summary.size()));
    QDeadlineTimer deadline(10000);
    while (events.Count(WM_LOGGER_SERIAL_SUMMARY) == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(events.Count(WM_LOGGER_SERIAL_SUMMARY), 1);
    EXPECT_EQ(r->m_count, 12);
    EXPECT_EQ(link.PendingCode(), 257);
}

TEST_F(LinkSenderTest, PortThatHasGone) {
    link.Presence().m_serialPresent = 1;
    ASSERT_TRUE(QFile::remove(dir.path() + "/com/COM3"));
    EXPECT_EQ(link.SendDescriptionRead().code(), StatusCode::kNoDevice);
    EXPECT_EQ(link.ComPortNumber(), -3);
    EXPECT_EQ(link.Presence().m_serialPresent, 0);
    EXPECT_EQ(events.Count(WM_LOGGER_PORT_LOST), 1);
}

}  // namespace
