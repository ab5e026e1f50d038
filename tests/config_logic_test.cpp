// The configuration dialog's behaviour without its widgets: texts and groups by kind, Start with
// the record of each kind and line, the limit checks, the description and its read-back, Stop,
// the timer that ends the dialog and the serial clock-and-state answer.
#include "config/config_logic.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

#include "link/records.h"
#include "recording/units.h"
#include "session_harness.h"
#include "texts/texts.h"

namespace {

// A dialog that keeps what it is told and answers its questions as the test says.
class FakeConfigView : public ConfigView {
  public:
    std::map<int, QString> texts;
    std::set<int> disabled, hidden;
    time64 chosenStart = 0;
    int intervalMinutes = 0;
    bool answer = true;
    std::deque<bool> answers;  // the first questions' answers, in turn; then `answer`
    QStringList questions, messages;
    int timerStarts = 0, batteryRepaints = 0;
    int ended = 0;

    void SetText(int id, const QString& text) override { texts[id] = text; }
    QString Text(int id) const override {
        const auto it = texts.find(id);
        return it == texts.end() ? QString() : it->second;
    }
    void Enable(int id, bool enabled) override {
        if (enabled)
            disabled.erase(id);
        else
            disabled.insert(id);
    }
    void Show(int id, bool shown) override {
        if (shown)
            hidden.erase(id);
        else
            hidden.insert(id);
    }
    time64 ChosenStart() const override { return chosenStart; }
    int ChosenIntervalMinutes() const override { return intervalMinutes; }
    void SetIntervalMinutes(int minutes) override { intervalMinutes = minutes; }
    bool Ask(const QString& question) override {
        questions << question;
        if (answers.empty()) return answer;
        const bool given = answers.front();
        answers.pop_front();
        return given;
    }
    void Tell(const QString& message) override { messages << message; }
    void RepaintBattery() override { ++batteryRepaints; }
    void StartTimer(int) override { ++timerStarts; }
    void End(int result) override { ended = result; }

    bool Enabled(int id) const { return !disabled.count(id); }
    bool Shown(int id) const { return !hidden.count(id); }
};

const time64 kNow = MakeLocalTime({2026, 12, 1, 10, 0, 0});

// A USB logger of the kind, connected through the session as the window connects it, and the
// configuration logic on the same recording and link.
struct UsbConfigRig {
    SessionRig rig;
    std::shared_ptr<SimLogger> logger;
    FakeConfigView view;
    CConfigLogic logic{*rig.recording, *rig.link, view};
    int intervalShown = 0;  // what the picker showed at opening

    explicit UsbConfigRig(int kind) : UsbConfigRig(MakeLogger(kind, 20)) {}
    // A logger prepared by the test; the dialog opens in the unit given.
    explicit UsbConfigRig(std::shared_ptr<SimLogger> held, bool fahrenheit = false)
        : logger(std::move(held)) {
        g_tempUnit = fahrenheit ? g_unitF : g_unitC;
        rig.chip->loggers[0] = logger;
        rig.controller->StartupScan();
        rig.scheduler.Pump();
        logic.m_now = [] { return kNow; };
        logic.Init();
        intervalShown = view.intervalMinutes;
        view.chosenStart = kNow + 3600;
        view.intervalMinutes = 90;
    }
    // The configuration records written, head included.
    std::vector<Bytes> ConfigRecords() const {
        std::vector<Bytes> records;
        for (const Bytes& f : rig.chip->frames)
            if (f.size() >= 40 && std::equal(f.begin(), f.begin() + 7, wire::kUsbSettingsHead))
                records.push_back(f);
        return records;
    }
};

TEST(ConfigLogic, TextsAndGroupsFollowTheKind) {
    const struct {
        int kind;
        bool tempShown, humiShown, descriptionEditable;
    } cases[] = {
        {kKindTemp, true, false, false},
        {kKindTempLimits, true, false, true},
        {kKindTempHumi, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        UsbConfigRig t(c.kind);
        const FakeConfigView& v = t.view;
        EXPECT_EQ(v.Text(kCfgIdentity), t.rig.recording->m_id);
        EXPECT_EQ(v.Text(kCfgStatusLabel), LoadText(66));
        EXPECT_EQ(v.Text(kCfgExit), LoadText(75));
        EXPECT_EQ(v.Text(kCfgTempLabel),
                  QStringLiteral("<  ") + LoadText(70) + g_unitC + QStringLiteral("  <"));
        for (const int id : {kCfgTempGroup, kCfgTempLower, kCfgTempUpper})
            EXPECT_EQ(v.Shown(id), c.tempShown) << id;
        for (const int id : {kCfgHumiGroup, kCfgHumiLower, kCfgHumiUpper})
            EXPECT_EQ(v.Shown(id), c.humiShown) << id;
        EXPECT_EQ(v.Text(kCfgHumiLabel).isEmpty(), !c.humiShown);
        EXPECT_EQ(v.Enabled(kCfgDescription), c.descriptionEditable);
        EXPECT_FALSE(v.Enabled(kCfgStart));
        EXPECT_EQ(v.Text(kCfgWarning), QString(63, QLatin1Char(' ')));
        EXPECT_EQ(v.timerStarts, 1);
        EXPECT_EQ(t.intervalShown, t.rig.recording->m_interval / 60);
    }
}

// Start over USB: the logger takes the record and the description, reads back its state.
TEST(ConfigLogic, UsbStartConfiguresTheLogger) {
    UsbConfigRig t(kKindTempHumi);
    t.view.texts[kCfgTempLower] = QStringLiteral("-5");
    t.view.texts[kCfgTempUpper] = QStringLiteral("30.5");
    t.view.texts[kCfgHumiLower] = QStringLiteral("20");
    t.view.texts[kCfgHumiUpper] = QStringLiteral("80");
    t.view.texts[kCfgDescription] = QStringLiteral("Cold room 7");
    t.logic.OnStart();

    EXPECT_EQ(t.view.questions, QStringList{LoadText(80)});
    EXPECT_TRUE(t.view.messages.isEmpty()) << t.view.messages.join(QLatin1Char('|')).toStdString();
    const SimSummary s = t.logger->Summary();
    EXPECT_EQ(s.intervalMinutes, 90);
    EXPECT_EQ(s.tempLower, -500);
    EXPECT_EQ(s.tempUpper, 3050);
    EXPECT_EQ(s.humiLower, 2000);
    EXPECT_EQ(s.humiUpper, 8000);
    EXPECT_EQ(s.start, kNow + 3600);  // a start ahead is kept to the second
    EXPECT_EQ(t.logger->Description().left(11), QByteArray("Cold room 7"));
    EXPECT_EQ(t.view.Text(kCfgRunState), LoadText(78));  // delayed
    EXPECT_TRUE(t.rig.recording->m_statusValid);
    EXPECT_FALSE(t.view.Enabled(kCfgStart));
    EXPECT_TRUE(t.view.Enabled(kCfgStop));

    // Stop: the logger stops, Start comes back.
    t.logic.OnStop();
    EXPECT_EQ(t.view.questions.back(), LoadText(81));
    EXPECT_EQ(t.logger->RunState(), kSimNotStarted);
    EXPECT_EQ(t.view.Text(kCfgRunState), LoadText(76));
    EXPECT_TRUE(t.view.Enabled(kCfgStart));
    EXPECT_FALSE(t.view.Enabled(kCfgStop));

    // No to the question does nothing.
    t.view.answer = false;
    const std::size_t frames = t.rig.chip->frames.size();
    t.logic.OnStart();
    t.logic.OnStop();
    EXPECT_EQ(t.rig.chip->frames.size(), frames);
}

// The record's bytes for the edge cases of units, signs, intervals and times.
TEST(ConfigLogic, RecordBytesOfLimitsIntervalAndStart) {
    const struct {
        const char* what;
        int kind;
        bool fahrenheit;
        const char *lower, *upper;
        time64 chosen;
        int upperAt;  // byte position of the upper temperature limit
        Bytes upperBytes, lowerBytes;
    } cases[] = {
        // clang-format off
        {"degrees F", kKindTempLimits, true, "-40", "212", kNow + 60, 34, {0x27, 0x10}, {0xF0, 0x60}},
        {"kind 1, sign and magnitude", kKindTemp, false, "-10", "-5", kNow + 60, 27,
         {0x81, 0xF4}, {0x83, 0xE8}},
        {"kind 3, two's complement", kKindTempLimits, false, "-10", "-5", kNow + 60, 34,
         {0xFE, 0x0C}, {0xFC, 0x18}},
        {"kind 4, equal limits, start in the past", kKindTempHumi, false, "7", "7", kNow - 3600, 34,
         {0x02, 0xBC}, {0x02, 0xBC}},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UsbConfigRig t(c.kind);
        g_tempUnit = c.fahrenheit ? g_unitF : g_unitC;
        t.view.chosenStart = c.chosen;
        t.view.texts[kCfgTempLower] = QLatin1String(c.lower);
        t.view.texts[kCfgTempUpper] = QLatin1String(c.upper);
        t.logic.OnStart();
        g_tempUnit = g_unitC;
        const std::vector<Bytes> records = t.ConfigRecords();
        ASSERT_EQ(records.size(), 1u);
        const Bytes& r = records[0];
        const ConfigLayout& l = KindInfo(c.kind).config;
        EXPECT_EQ(r.size(), std::size_t(l.usbLength));
        EXPECT_EQ(Bytes(r.begin() + l.tempUpper, r.begin() + l.tempUpper + 2), c.upperBytes);
        EXPECT_EQ(l.tempUpper, c.upperAt);
        EXPECT_EQ(Bytes(r.begin() + l.tempLower, r.begin() + l.tempLower + 2), c.lowerBytes);
        // 01:30 is 90 minutes, big-endian.
        EXPECT_EQ(Bytes(r.begin() + l.interval, r.begin() + l.interval + 2), (Bytes{0x00, 0x5A}));
        // A start in the past becomes now.
        EXPECT_EQ(t.logger->Summary().start, std::max(c.chosen, kNow));
    }
    // Over the serial line the interval is little-endian.
    ConfigSettings s;
    s.id = QStringLiteral("UTH00012345");
    s.intervalMinutes = 90;
    const std::vector<std::uint8_t> serial = BuildSerialConfigPayload(s, kNow);
    const int at = SerialConfigLayout().interval - 7;
    EXPECT_EQ(serial[std::size_t(at)], 0x5A);
    EXPECT_EQ(serial[std::size_t(at + 1)], 0x00);
}

// Limits in the wrong order, or beyond what their field holds, are refused with text 101 and
// nothing is written.
TEST(ConfigLogic, WrongLimitsWriteNothing) {
    const struct {
        const char* what;
        int kind;
        const char *tempLower, *tempUpper, *humiLower, *humiUpper;
    } cases[] = {
        {"temperature in the wrong order", kKindTempLimits, "30", "5", "", ""},
        {"kind 1 in the wrong order", kKindTemp, "-4", "-5", "", ""},
        {"humidity in the wrong order", kKindTempHumi, "0", "10", "80", "20"},
        {"400 degrees", kKindTempLimits, "0", "400", "", ""},
        {"-400 degrees", kKindTemp, "-400", "0", "", ""},
        {"an infinite number", kKindTempLimits, "0", "1e999", "", ""},
        {"400 per cent", kKindTempHumi, "0", "10", "0", "400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UsbConfigRig t(c.kind);
        t.view.texts[kCfgTempLower] = QLatin1String(c.tempLower);
        t.view.texts[kCfgTempUpper] = QLatin1String(c.tempUpper);
        t.view.texts[kCfgHumiLower] = QLatin1String(c.humiLower);
        t.view.texts[kCfgHumiUpper] = QLatin1String(c.humiUpper);
        const std::size_t frames = t.rig.chip->frames.size();
        t.logic.OnStart();
        EXPECT_EQ(t.view.messages, QStringList{LoadText(101)});
        EXPECT_EQ(t.rig.chip->frames.size(), frames);
    }
}

// An interval of 00:00 is refused with "Time set wrong!", as mvlog start refuses it, and
// nothing is written.
TEST(ConfigLogic, ZeroIntervalIsRefused) {
    UsbConfigRig t(kKindTempLimits);
    t.view.intervalMinutes = 0;
    const std::size_t frames = t.rig.chip->frames.size();
    EXPECT_FALSE(t.logic.OnStart());
    EXPECT_EQ(t.view.messages, QStringList{LoadText(100)});
    EXPECT_EQ(t.rig.chip->frames.size(), frames);
    EXPECT_FALSE(ConfigIntervalAllowed(0));
    EXPECT_TRUE(ConfigIntervalAllowed(1));
    EXPECT_TRUE(ConfigIntervalAllowed(23 * 60 + 59));
}

TEST(ConfigLogic, TypedLimitsReadAsAtofReadsThem) {
    const struct {
        const char* text;
        double value;
    } cases[] = {{"12.5", 12.5}, {"  -3", -3.0}, {"+.5", 0.5},      {"7abc", 7.0}, {"abc", 0.0},
                 {"", 0.0},      {"1e2", 100.0}, {"-0.05x", -0.05}, {"1,5", 1.0},  {"\t2.", 2.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TypedNumber(QLatin1String(c.text)), c.value) << c.text;
    EXPECT_TRUE(LimitFitsRecord(327.67, false));
    EXPECT_TRUE(LimitFitsRecord(327.674, false));
    EXPECT_FALSE(LimitFitsRecord(327.68, false));
    EXPECT_TRUE(LimitFitsRecord(-327.67, false));
    EXPECT_FALSE(LimitFitsRecord(650.0, true));  // 343.3 degrees C
}

// A limit shown in either unit, as the limit edits open with it (two decimals), and read back
// as typed gives the hundredths it came from: every hundredth from -40.00 to 125.00 degrees C.
TEST(ConfigLogic, LimitShownAndReadBackKeepsItsHundredths) {
    int wrong = 0;
    for (int hundredths = -4000; hundredths <= 12500; ++hundredths) {
        const float stored = float(hundredths) / 100.0f;  // as a recording holds it
        for (const bool fahrenheit : {false, true}) {
            const QString text = LimitEditText(stored, fahrenheit);
            if (TempLimitHundredths(TypedNumber(text), fahrenheit) != hundredths && ++wrong < 5)
                ADD_FAILURE() << hundredths << (fahrenheit ? " shown as F " : " shown as C ")
                              << text.toStdString();
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The limit edits open with the logger's limits in force, in the unit shown, and a Start that
// leaves them untouched writes back exactly what the logger held, without a word. Where the
// logger's limits are not known the edits stay empty (and Start writes 0, no alarm, as ever).
TEST(ConfigLogic, LimitEditsOpenWithTheLoggersLimits) {
    const struct {
        const char* what;
        int kind;
        bool fahrenheit;
        std::int16_t tempUpper, tempLower, humiUpper, humiLower;  // the logger's, hundredths
        bool read;                                                // its summary gave them
        const char *tempLowerText, *tempUpperText, *humiLowerText, *humiUpperText;
    } cases[] = {
        {"degrees C", kKindTempHumi, false, 3777, 29, 8000, 3000, true, "0.29", "37.77", "30.00",
         "80.00"},
        {"degrees F", kKindTempHumi, true, 3777, 29, 8050, 2000, true, "32.52", "99.99", "20.00",
         "80.50"},
        {"kind 3, below zero, in F", kKindTempLimits, true, -500, -2000, 0, 0, true, "-4.00",
         "23.00", "", ""},
        {"kind 1, sign and magnitude", kKindTemp, false, -525, -1000, 0, 0, true, "-10.00", "-5.25",
         "", ""},
        {"the widest limits, in F", kKindTempLimits, true, 32767, -32767, 0, 0, true, "-557.81",
         "621.81", "", ""},
        {"no alarm, in F", kKindTempHumi, true, 0, 0, 0, 0, true, "32.00", "32.00", "0.00", "0.00"},
        {"not known", kKindTempHumi, false, 3000, 1000, 8000, 3000, false, "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto logger = MakeLogger(c.kind, 20);
        logger->SetLimits(c.tempUpper, c.tempLower, c.humiUpper, c.humiLower);
        UsbConfigRig t(logger, c.fahrenheit);
        if (!c.read) {
            t.rig.recording->m_loggerLimits.reset();
            t.logic.Init();
        }
        EXPECT_EQ(t.view.Text(kCfgTempLower), QLatin1String(c.tempLowerText));
        EXPECT_EQ(t.view.Text(kCfgTempUpper), QLatin1String(c.tempUpperText));
        EXPECT_EQ(t.view.Text(kCfgHumiLower), QLatin1String(c.humiLowerText));
        EXPECT_EQ(t.view.Text(kCfgHumiUpper), QLatin1String(c.humiUpperText));

        EXPECT_TRUE(t.logic.OnStart());
        EXPECT_EQ(t.view.questions, QStringList{LoadText(80)});
        EXPECT_TRUE(t.view.messages.isEmpty()) << t.view.messages.join(u'|').toStdString();
        const SimSummary s = t.logger->Summary();
        EXPECT_EQ(s.tempUpper, c.read ? c.tempUpper : 0);
        EXPECT_EQ(s.tempLower, c.read ? c.tempLower : 0);
        if (KindInfo(c.kind).humidity) {
            EXPECT_EQ(s.humiUpper, c.read ? c.humiUpper : 0);
            EXPECT_EQ(s.humiLower, c.read ? c.humiLower : 0);
        }
        g_tempUnit = g_unitC;
    }
}

// The dialog opened again after a Start shows the limits that Start wrote, not those of the
// summary read before it: an untouched Start keeps them, and turning an alarm off names them.
TEST(ConfigLogic, OpenedAgainAfterAStartShowsTheLimitsWritten) {
    LanguageScope english(kLanguageEnglish);
    UsbConfigRig t(kKindTempHumi);
    t.view.texts[kCfgTempLower] = QStringLiteral("-5");
    t.view.texts[kCfgTempUpper] = QStringLiteral("25.5");
    t.view.texts[kCfgHumiLower] = QStringLiteral("20");
    t.view.texts[kCfgHumiUpper] = QStringLiteral("70");
    ASSERT_TRUE(t.logic.OnStart());

    t.logic.Init();
    EXPECT_EQ(t.view.Text(kCfgTempLower), QStringLiteral("-5.00"));
    EXPECT_EQ(t.view.Text(kCfgTempUpper), QStringLiteral("25.50"));
    EXPECT_EQ(t.view.Text(kCfgHumiLower), QStringLiteral("20.00"));
    EXPECT_EQ(t.view.Text(kCfgHumiUpper), QStringLiteral("70.00"));
    t.view.questions.clear();
    ASSERT_TRUE(t.logic.OnStart());
    EXPECT_EQ(t.view.questions, QStringList{LoadText(80)});
    EXPECT_EQ(t.logger->Summary().tempUpper, 2550);
    EXPECT_EQ(t.logger->Summary().humiLower, 2000);

    t.view.texts[kCfgHumiLower] = QStringLiteral("0");
    t.view.texts[kCfgHumiUpper] = QStringLiteral("0");
    t.view.answers = {true, false};
    t.view.questions.clear();
    EXPECT_FALSE(t.logic.OnStart());
    ASSERT_EQ(t.view.questions.size(), 2);
    EXPECT_TRUE(t.view.questions[1].startsWith(
        QStringLiteral("The humidity alarm (20.00%RH to 70.00%RH) will be turned off")))
        << t.view.questions[1].toStdString();
    EXPECT_EQ(t.logger->Summary().humiUpper, 7000);

    // Over the serial line the logger takes it a little later; the dialog opened again shows
    // what went out.
    SessionRig rig;
    auto serialLogger = MakeLogger(kKindTempLimits, 20);
    SerialPeer peer(serialLogger);
    ASSERT_TRUE(peer.Start(rig.dir.path(), 1));
    ASSERT_TRUE(rig.ConnectSerial(1));
    FakeConfigView view;
    CConfigLogic logic(*rig.recording, *rig.link, view);
    logic.Init();
    EXPECT_EQ(view.Text(kCfgTempUpper), QStringLiteral("30.00"));
    view.intervalMinutes = 30;
    view.texts[kCfgTempLower] = QStringLiteral("2");
    view.texts[kCfgTempUpper] = QStringLiteral("8");
    ASSERT_TRUE(logic.OnStart());
    ASSERT_TRUE(rig.scheduler.RunUntil([&] { return serialLogger->Summary().tempUpper == 800; }));
    logic.Init();
    EXPECT_EQ(view.Text(kCfgTempLower), QStringLiteral("2.00"));
    EXPECT_EQ(view.Text(kCfgTempUpper), QStringLiteral("8.00"));
}

// Equal limits tell a logger "no alarm": a Start that makes the limits of an alarm in force
// equal asks first, naming the alarm and the limits it had. No writes nothing; Yes writes.
TEST(ConfigLogic, StartThatTurnsAnAlarmOffAsksFirst) {
    LanguageScope english(kLanguageEnglish);
    const QString temperature = QStringLiteral(
        "The temperature alarm (%1 to %2) will be turned off: its lower and upper limits are "
        "equal.");
    const QString humidity = QStringLiteral(
        "The humidity alarm (30.00%RH to 80.00%RH) will be turned off: its lower and upper "
        "limits are equal.");
    const QString question = QStringLiteral("Start all the same?");
    const QString celsius = temperature.arg(u"10.00\u00B0C"_qs, u"30.00\u00B0C"_qs);
    const QString fahrenheit = temperature.arg(u"50.00\u00B0F"_qs, u"86.00\u00B0F"_qs);
    const struct {
        const char* what;
        int kind;
        bool fahrenheit;
        bool alarmsOn;  // the logger's: 10 to 30 degrees C, 30 to 80 %RH; else all 0
        // Typed over what the edits opened with; null leaves an edit as it was.
        const char *tempLower, *tempUpper, *humiLower, *humiUpper;
        QStringList asked;  // after "Sure to start?"; empty: no second question
    } cases[] = {
        {"temperature",
         kKindTempHumi,
         false,
         true,
         "5",
         "5",
         nullptr,
         nullptr,
         {celsius + u'\n' + question}},
        {"humidity, in F",
         kKindTempHumi,
         true,
         true,
         nullptr,
         nullptr,
         "0",
         "0",
         {humidity + u'\n' + question}},
        {"both, in F",
         kKindTempHumi,
         true,
         true,
         "0",
         "0",
         "0",
         "0",
         {fahrenheit + u'\n' + humidity + u'\n' + question}},
        {"kind 3",
         kKindTempLimits,
         false,
         true,
         "7",
         "7.001",
         nullptr,
         nullptr,
         {celsius + u'\n' + question}},
        {"kind 1",
         kKindTemp,
         false,
         true,
         "0",
         "0",
         nullptr,
         nullptr,
         {celsius + u'\n' + question}},
        {"limits apart", kKindTempHumi, false, true, "5", "5.01", "1", "2", {}},
        {"alarms already off", kKindTempHumi, false, false, "0", "0", "0", "0", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool answer : {false, true}) {
            auto logger = MakeLogger(c.kind, 20);
            if (!c.alarmsOn) logger->SetLimits(0, 0, 0, 0);
            const SimSummary before = logger->Summary();
            UsbConfigRig t(logger, c.fahrenheit);
            auto type = [&](int id, const char* text) {
                if (text) t.view.texts[id] = QLatin1String(text);
            };
            type(kCfgTempLower, c.tempLower);
            type(kCfgTempUpper, c.tempUpper);
            type(kCfgHumiLower, c.humiLower);
            type(kCfgHumiUpper, c.humiUpper);
            const std::size_t frames = t.rig.chip->frames.size();
            // "Sure to start?" is answered Yes, the question about the alarm as the case says.
            t.view.answers = {true, answer};
            const bool started = t.logic.OnStart();
            g_tempUnit = g_unitC;
            EXPECT_EQ(t.view.questions.mid(1), c.asked);
            const bool written = c.asked.isEmpty() || answer;
            EXPECT_EQ(started, written) << answer;
            const SimSummary after = t.logger->Summary();
            if (!written) {
                EXPECT_EQ(t.rig.chip->frames.size(), frames);
                EXPECT_EQ(after.tempUpper, before.tempUpper);
                EXPECT_EQ(after.humiUpper, before.humiUpper);
            } else if (!c.asked.isEmpty()) {
                // The alarm asked about is off; an alarm whose limits were left stays on.
                EXPECT_EQ(after.tempLower == after.tempUpper, c.tempLower != nullptr);
                if (KindInfo(c.kind).humidity) {
                    EXPECT_EQ(after.humiLower == after.humiUpper, c.humiLower != nullptr);
                }
            }
        }
    }
}

// A description the logger reads back different: text 102, Start and Stop both on. At most the
// first 48 characters are compared, however long the text placed in the edit.
TEST(ConfigLogic, DescriptionReadBackIsCompared) {
    UsbConfigRig t(kKindTempLimits);
    // A description shown as read, longer than the logger keeps, and written back unchanged.
    t.rig.recording->m_description = QString(60, QLatin1Char('x'));
    t.logic.Init();
    t.logic.OnStart();
    EXPECT_TRUE(t.view.messages.isEmpty()) << "only 50 bytes are kept, 48 compared";

    // The logger keeps a description of its own, whatever is written.
    t.rig.chip->keepDescription = true;
    t.view.texts[kCfgDescription] = QStringLiteral("Truck 12");
    t.logic.OnStart();
    EXPECT_EQ(t.view.messages, QStringList{LoadText(102)});
    EXPECT_TRUE(t.view.Enabled(kCfgStart));
    EXPECT_TRUE(t.view.Enabled(kCfgStop));
}

// A logger's description longer than may be typed is shown whole and, untouched, written back
// whole; changed to more than 24 characters it is refused with text 102 and nothing written.
TEST(ConfigLogic, LongDescriptionIsKeptWholeUnlessChanged) {
    const QByteArray longText = "Vaccine fridge 3, pharmacy back room";  // 36 characters
    UsbConfigRig t(kKindTempHumi);
    t.logger->SetDescription(longText);
    t.rig.controller->StartupScan();
    t.rig.chip->Pull(0);
    t.rig.scheduler.Pump();
    t.rig.chip->Plug(0, t.logger);
    t.rig.scheduler.Pump();
    ASSERT_TRUE(t.rig.recording->m_descriptionRead);
    t.logic.Init();
    EXPECT_EQ(t.view.texts[kCfgDescription], QString::fromLatin1(longText));
    EXPECT_TRUE(t.logic.OnStart());
    EXPECT_TRUE(t.view.messages.isEmpty()) << t.view.messages.join(u'|').toStdString();
    EXPECT_TRUE(t.logger->Description().startsWith(longText));

    const std::size_t frames = t.rig.chip->frames.size();
    t.view.texts[kCfgDescription] = QStringLiteral("Vaccine fridge 3, pharmacy");  // 26, typed
    EXPECT_FALSE(t.logic.OnStart());
    EXPECT_EQ(t.view.messages, QStringList{LoadText(102)});
    EXPECT_EQ(t.rig.chip->frames.size(), frames);
    EXPECT_TRUE(t.logger->Description().startsWith(longText));
}

TEST(ConfigLogic, TimerEndsTheDialogWhenTheLinkCloses) {
    UsbConfigRig t(kKindTempLimits);
    t.logic.OnTimer();
    EXPECT_EQ(t.view.ended, 0);
    t.rig.chip->Pull(0);
    t.rig.scheduler.Pump();
    t.logic.OnTimer();
    EXPECT_EQ(t.view.ended, kConfigClosedItself);
    t.logic.OnExit();
    EXPECT_EQ(t.view.ended, kConfigClosedByExit);
}

// Message 1132: Start only for a stopped logger with valid status and battery 3 or more.
TEST(ConfigLogic, ClockAnswerDecidesAboutStart) {
    const struct {
        int battery, runState;
        bool valid;
        bool start;
        bool warning;
    } cases[] = {
        {4, 0, true, true, false},   {3, 0, true, true, false},  {2, 0, true, false, true},
        {2, 0, false, false, false}, {5, 1, true, false, false}, {5, 0, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.battery << " " << c.runState << " " << c.valid);
        UsbConfigRig t(kKindTempHumi);
        CRecording& r = *t.rig.recording;
        r.m_batteryLevel = c.battery;
        r.m_runState = c.runState;
        r.m_statusValid = c.valid;
        t.logic.OnClockRead();
        EXPECT_EQ(t.view.Enabled(kCfgStart), c.start);
        EXPECT_EQ(t.view.Text(kCfgWarning),
                  c.warning ? LoadText(143) : QString(63, QLatin1Char(' ')));
        EXPECT_EQ(t.view.Text(kCfgRunState), LoadText(c.runState == 1 ? 77 : 76));
        EXPECT_EQ(t.view.batteryRepaints, 1);
    }
}

}  // namespace
