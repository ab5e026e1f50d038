// mvlog archive against both engines: an SQLite file, and the test run's PostgreSQL server
// (MOLVANE_TEST_PG; a fresh database for each test, owned by the archive's owner role).
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>
#include <memory>
#include <vector>

#include "export/csv_export.h"
#include "mvlog_run.h"
#include "recording/local_time.h"
#include "test_support.h"

namespace {

QString FreshPostgresDatabase() {
    const QString server = qEnvironmentVariable("MOLVANE_TEST_PG");
    if (server.isEmpty()) return QString();
    PGconn* conn = PQconnectdb((server + QStringLiteral("&user=postgres")).toUtf8().constData());
    const QString name = QStringLiteral("archive_") + QUuid::createUuid().toString(QUuid::Id128);
    PGresult* r = PQexec(
        conn, (QStringLiteral("CREATE DATABASE ") + name + QStringLiteral(" OWNER molvane_owner"))
                  .toUtf8()
                  .constData());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    PQfinish(conn);
    if (!ok) return QString();
    QUrl url(server + QStringLiteral("&user=molvane_owner"));
    url.setPath(QLatin1Char('/') + name);
    return url.toString();
}

struct Trip {
    QString id = QStringLiteral("U2500012345");
    LocalFields start{2024, 3, 5, 8, 0, 0};
    int intervalMinutes = 5;
    std::vector<float> temps;
    std::vector<float> humis;  // kind 4 only
    float lower = 2, upper = 8;
    QString description;  // empty: FillKind1's
};

class MvlogArchiveTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (QLatin1String(GetParam()) == QLatin1String("sqlite")) {
            m_db = m_dir.filePath(QStringLiteral("archive.sqlite"));
        } else {
            m_db = FreshPostgresDatabase();
            ASSERT_FALSE(m_db.isEmpty()) << "no PostgreSQL server for the tests "
                                            "(MOLVANE_TEST_PG)";
        }
    }

    QString Write(const QString& name, const Trip& t) {
        auto r = NewRecording();
        FillKind1(*r);
        r->m_id = t.id;
        r->m_kind = KindFromIdentity(t.id);
        r->m_startTime = MakeLocalTime(t.start);
        r->m_interval = span64(t.intervalMinutes) * 60;
        r->m_count = r->m_shownCount = int(t.temps.size());
        for (size_t i = 0; i < t.temps.size(); ++i) r->m_temps[i] = t.temps[i];
        for (size_t i = 0; i < t.humis.size(); ++i) r->m_humis[i] = t.humis[i];
        r->m_tempLower = t.lower;
        r->m_tempUpper = t.upper;
        r->m_humiLower = 30;
        r->m_humiUpper = 70;
        r->m_humiAlarmOn = !t.humis.empty();
        if (!t.description.isEmpty()) r->m_description = t.description;
        r->m_stopTime = r->m_startTime + r->m_interval * (r->m_count - 1);
        r->ComputeTimes();
        r->Evaluate();
        return SaveRecording(*r, m_dir, name);
    }

    MvlogRun Archive(QStringList args) {
        args.prepend(QStringLiteral("archive"));
        args << QStringLiteral("--db") << m_db;
        return Mvlog(args);
    }

    QTemporaryDir m_dir;
    QString m_db;
};

TEST_P(MvlogArchiveTest, OverlappingDownloadsGiveTheUnionOnceAndDamageIsSaidPerFile) {
    Trip monday;
    monday.id = QStringLiteral("UTH00012345");
    monday.temps = {4, 5, 6, 7};
    monday.humis = {50, 51, 52, -1000};
    Trip friday = monday;  // the same recording read again later, four readings on
    friday.temps = {4, 5, 6, 7, 6, 5, 4, 3};
    friday.humis = {50, 51, 52, -1000, 54, 55, 56, 57};
    const QString a = Write(QStringLiteral("monday.mvrd"), monday);
    const QString b = Write(QStringLiteral("friday.mvrd"), friday);
    const QString bad = WriteFile(m_dir, QStringLiteral("bad.mvrd"), "not a recording");

    const MvlogRun run = Archive({QStringLiteral("import"), a, bad, b, a});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, a + "\tUTH00012345\t4\t4\n" + bad + "\t-\t-\t-\n" + b +
                           "\tUTH00012345\t8\t4\n" + a + "\tUTH00012345\t4\t0\n");
    EXPECT_TRUE(run.err.contains(bad)) << run.err.toStdString();

    const MvlogRun loggers = Archive({QStringLiteral("loggers")});
    EXPECT_EQ(loggers.out,
              "UTH00012345\t4\tCold room 3\t2024-03-05T08:00:00+01:00\t"
              "2024-03-05T08:35:00+01:00\t8\t2\n");
    const MvlogRun readings = Archive({QStringLiteral("readings"), QStringLiteral("UTH00012345"),
                                       QStringLiteral("--from"), QStringLiteral("2024-03-05 08:10"),
                                       QStringLiteral("--to"), QStringLiteral("2024-03-05 08:20")});
    EXPECT_EQ(readings.out,
              "2024-03-05T08:10:00+01:00\t6.00\t52.00\n"
              "2024-03-05T08:15:00+01:00\t7.00\t-\n"
              "2024-03-05T08:20:00+01:00\t6.00\t54.00\n");
}

TEST_P(MvlogArchiveTest, ExcursionsRunAcrossDownloadsButNotAcrossGaps) {
    // Limits 2..8, then 2..9 in the next download: 9.5 lies beyond both, 8.5 only the first.
    Trip first;
    first.temps = {3, 3, 9, 8.5f};
    Trip second;
    second.start = {2024, 3, 5, 8, 20, 0};
    second.upper = 9;
    second.temps = {9.5f, 3, 3};
    Trip later;  // after a gap
    later.start = {2024, 3, 5, 10, 0, 0};
    later.temps = {1, 1.5f, 3};
    for (const auto& [name, trip] :
         {std::pair{"first.mvrd", first}, {"second.mvrd", second}, {"later.mvrd", later}})
        ASSERT_EQ(Archive({QStringLiteral("import"), Write(QLatin1String(name), trip)}).status, 0);

    const QString across =
        "U2500012345\ttemperature\tabove\t8.00\t2024-03-05T08:10:00+01:00\t"
        "2024-03-05T08:20:00+01:00\t3\t15\t9.50\n";
    const QString belowAfterGap =
        "U2500012345\ttemperature\tbelow\t2.00\t2024-03-05T10:00:00+01:00\t"
        "2024-03-05T10:05:00+01:00\t2\t10\t1.00\n";
    EXPECT_EQ(Archive({QStringLiteral("excursions")}).out, across + belowAfterGap);
    // A period that touches the excursion lists it whole.
    EXPECT_EQ(Archive({QStringLiteral("excursions"), QStringLiteral("--since"),
                       QStringLiteral("2024-03-05 08:15"), QStringLiteral("--until"),
                       QStringLiteral("2024-03-05 08:15"), QStringLiteral("--logger"),
                       QStringLiteral("U2500012345")})
                  .out,
              across);

    const MvlogRun readings = Archive({QStringLiteral("readings"), QStringLiteral("U2500012345")});
    EXPECT_TRUE(
        readings.out.contains("2024-03-05T08:30:00+01:00\t3.00\n# gap\t"
                              "2024-03-05T08:30:00+01:00\t2024-03-05T10:00:00+01:00\n"
                              "2024-03-05T10:00:00+01:00\t1.00\n"))
        << readings.out.toStdString();

    const MvlogRun stats = Archive({QStringLiteral("stats"), QStringLiteral("U2500012345"),
                                    QStringLiteral("--from"), QStringLiteral("2024-03-05 08:00"),
                                    QStringLiteral("--to"), QStringLiteral("2024-03-05 12:00"),
                                    QStringLiteral("--lang"), QStringLiteral("en")});
    EXPECT_TRUE(stats.out.startsWith("readings\t10\n")) << stats.out.toStdString();
    EXPECT_TRUE(
        stats.out.contains("above upper temperature limit\t3 readings, 15 min, longest "
                           "15 min, first 2024-03-05 08:10"))
        << stats.out.toStdString();
}

// What came from a logger reaches no output line raw: a tab or line end never splits a line and
// no escape sequence reaches the terminal; such a logger is named as it is printed. An identity
// with a NUL is refused (on both engines: PostgreSQL would cut it there), said, and the rest go
// on.
TEST_P(MvlogArchiveTest, TextsFromLoggersArePrintedEscapedAndANulIsRefused) {
    const struct {
        QString id, description;
        const char *idShown, *descriptionShown;
    } cases[] = {
        {QStringLiteral("U\t\nA0012345"), QStringLiteral("Cold\troom\n3"), "U\\t\\nA0012345",
         "Cold\\troom\\n3"},
        {QStringLiteral("U\x1b[J0012345"), QStringLiteral("\x1b[31mred"), "U\\x1b[J0012345",
         "\\x1b[31mred"},
        {QStringLiteral("U\\AB0012345"), QStringLiteral("C:\\te\rmp"), "U\\\\AB0012345",
         "C:\\\\te\\rmp"},
    };
    QStringList files;
    QString imported;
    for (const auto& c : cases) {
        Trip t;
        t.id = c.id;
        t.description = c.description;
        t.temps = {9, 9, 3};
        files << Write(QStringLiteral("%1.mvrd").arg(files.size()), t);
        imported += files.back() + "\t" + c.idShown + "\t3\t3\n";
    }
    Trip nul;
    nul.id = QString::fromLatin1("U\0AB0012345", 11);
    nul.temps = {3};
    const QString refused = Write(QStringLiteral("nul.mvrd"), nul);

    const MvlogRun run = Archive(QStringList{QStringLiteral("import")} << files << refused);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, imported + refused + "\t-\t-\t-\n");
    EXPECT_TRUE(run.err.contains(refused + ": the logger's identity holds a NUL character"))
        << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(refused));

    const QStringList loggers =
        Archive({QStringLiteral("loggers")}).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(loggers.size(), 3) << loggers.join('\n').toStdString();
    QString excursions;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QStringList fields = loggers[int(i)].split(QLatin1Char('\t'));
        ASSERT_EQ(fields.size(), 7) << loggers[int(i)].toStdString();
        EXPECT_EQ(fields[0], QLatin1String(cases[i].idShown));
        EXPECT_EQ(fields[2], QLatin1String(cases[i].descriptionShown));
        excursions += QLatin1String(cases[i].idShown) +
                      "\ttemperature\tabove\t8.00\t2024-03-05T08:00:00+01:00\t"
                      "2024-03-05T08:05:00+01:00\t2\t10\t9.00\n";
        const MvlogRun readings =
            Archive({QStringLiteral("readings"), QLatin1String(cases[i].idShown)});
        EXPECT_EQ(readings.out.count(QLatin1Char('\n')), 3) << readings.err.toStdString();
    }
    EXPECT_EQ(Archive({QStringLiteral("excursions")}).out, excursions);
}

// A recording whose clock or interval ran wild (5000 readings every 99999 minutes, to the 2970s)
// leaves init bounded: partitions are made only for the months around now, the rest wait in the
// default partition, where every query finds them.
TEST_P(MvlogArchiveTest, AFarDatedRecordingLeavesInitBoundedAndIsFoundByEveryQuery) {
    LocalFields today;
    ASSERT_TRUE(BreakDownLocalTime(std::time(nullptr), today));
    Trip far;
    far.start = {today.year, today.month, 1, 8, 0, 0};
    far.intervalMinutes = 99999;
    far.temps.assign(5000, 3.0f);
    far.temps[4998] = far.temps[4999] = 9.5f;
    ASSERT_EQ(Archive({QStringLiteral("import"), Write(QStringLiteral("far.mvrd"), far)})
                  .out.count(QLatin1Char('\n')),
              1);
    const MvlogRun init = Archive({QStringLiteral("init")});
    ASSERT_EQ(init.status, 0) << init.err.toStdString();
    EXPECT_EQ(init.out, QString());
    if (QLatin1String(GetParam()) == QLatin1String("postgres")) {
        PGconn* conn = PQconnectdb(m_db.toUtf8().constData());
        PGresult* r = PQexec(conn,
                             "SELECT (SELECT count(*) FROM pg_inherits WHERE inhparent = "
                             "'readings'::regclass), (SELECT count(*) FROM readings_default)");
        ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(conn);
        EXPECT_LE(std::atoi(PQgetvalue(r, 0, 0)), 24 + 1 + 12 + 1);  // with the default
        EXPECT_GT(std::atoi(PQgetvalue(r, 0, 1)), 4900);
        PQclear(r);
        PQfinish(conn);
    }

    const time64 first = MakeLocalTime(far.start);
    const auto at = [first](int i) { return IsoLocalTime(first + time64(i) * 99999 * 60); };
    ASSERT_TRUE(at(4999).startsWith(QStringLiteral("297"))) << at(4999).toStdString();
    EXPECT_EQ(Archive({QStringLiteral("loggers")}).out,
              "U2500012345\t1\tCold room 3\t" + at(0) + "\t" + at(4999) + "\t5000\t1\n");
    const MvlogRun readings = Archive(
        {QStringLiteral("readings"), QStringLiteral("U2500012345"), QStringLiteral("--from"),
         at(4990).left(16).replace(QLatin1Char('T'), QLatin1Char(' '))});
    EXPECT_EQ(readings.out.count(QLatin1Char('\n')), 10);
    EXPECT_TRUE(readings.out.endsWith(at(4999) + "\t9.50\n")) << readings.out.toStdString();
    EXPECT_EQ(Archive({QStringLiteral("excursions")}).out,
              "U2500012345\ttemperature\tabove\t8.00\t" + at(4998) + "\t" + at(4999) +
                  "\t2\t199998\t9.50\n");
    const MvlogRun stats = Archive(
        {QStringLiteral("stats"), QStringLiteral("U2500012345"), QStringLiteral("--from"),
         at(4990).left(16).replace(QLatin1Char('T'), QLatin1Char(' ')), QStringLiteral("--to"),
         QStringLiteral("2999-12-31 23:59"), QStringLiteral("--lang"), QStringLiteral("en")});
    EXPECT_TRUE(stats.out.startsWith("readings\t10\n")) << stats.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, MvlogArchiveTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

// The audit trail through mvlog, with a station's own data and settings folders: what the
// commands leave in the trail, pushed into the archive with an import and checked there with
// the key its owner registered.
class MvlogAuditTest : public MvlogArchiveTest {
  protected:
    void SetUp() override {
        MvlogArchiveTest::SetUp();
        m_data = qEnvironmentVariable("XDG_DATA_HOME");
        m_config = qEnvironmentVariable("XDG_CONFIG_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        qputenv("MOLVANE_STATION", "desk-1");
    }
    void TearDown() override {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config));
        qunsetenv("MOLVANE_STATION");
    }
    QString Pub() const {
        return m_home.filePath(QStringLiteral("config/molvane-velquist/station.pub"));
    }
    static QString Sha256Of(const QString& path) {
        return QString::fromLatin1(
            QCryptographicHash::hash(ReadFile(path), QCryptographicHash::Sha256).toHex());
    }

    QTemporaryDir m_home;
    QString m_data, m_config;
};

TEST_P(MvlogAuditTest, WhatIsWrittenIsInTheTrailPushedWithImportsAndCheckedWithTheKey) {
    ASSERT_EQ(Mvlog({QStringLiteral("key"), QStringLiteral("new")}).status, 0);
    Trip trip;
    trip.temps = {4, 5, 9, 6};
    const QString file = Write(QStringLiteral("trip.mvrd"), trip);
    const QString csv = m_dir.filePath(QStringLiteral("trip.csv"));
    const QString pdf = m_dir.filePath(QStringLiteral("trip.pdf"));
    ASSERT_EQ(Mvlog({QStringLiteral("export"), file, csv}).status, 0);
    ASSERT_EQ(
        Mvlog({QStringLiteral("report"), file, QStringLiteral("-o"), pdf, QStringLiteral("--sign")})
            .status,
        0);
    ASSERT_EQ(Archive({QStringLiteral("import"), file}).status, 0);

    const MvlogRun local = Mvlog({QStringLiteral("audit")});
    ASSERT_EQ(local.status, 0) << local.err.toStdString();
    const QStringList lines = local.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << local.out.toStdString();
    const struct {
        const char* action;
        QString sha256;
    } expected[] = {
        {"export", Sha256Of(csv)}, {"report", Sha256Of(pdf)}, {"import", Sha256Of(file)}};
    for (int i = 0; i < 3; ++i) {
        const QStringList f = lines[i].split(QLatin1Char('\t'));
        ASSERT_EQ(f.size(), 8) << lines[i].toStdString();
        EXPECT_EQ(f[0], QString::number(i + 1));
        EXPECT_TRUE(f[1].contains(QRegularExpression(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$"))))
            << f[1].toStdString();
        EXPECT_EQ(f[2], QStringLiteral("desk-1"));
        EXPECT_FALSE(f[3].isEmpty());
        EXPECT_EQ(f[4], QLatin1String(expected[i].action));
        EXPECT_EQ(f[5], trip.id);
        EXPECT_EQ(f[7], expected[i].sha256);
    }
    EXPECT_TRUE(lines[2].contains(QStringLiteral("readings 4, new 4")));
    // The report's signature carries the trail's head: its own entry.
    const MvlogRun verified = Mvlog({QStringLiteral("verify"), pdf});
    EXPECT_EQ(verified.status, 0) << verified.err.toStdString();
    EXPECT_TRUE(verified.out.contains(QStringLiteral(", audit 2 "))) << verified.out.toStdString();

    // The import pushed the trail: the archive lists the same entries.
    const QStringList db{QStringLiteral("--db"), m_db};
    EXPECT_EQ(Mvlog(QStringList{QStringLiteral("audit")} + db).out, local.out);
    EXPECT_EQ(Mvlog(QStringList{QStringLiteral("audit"), QStringLiteral("--logger"),
                                QStringLiteral("U0000000000")} +
                    db)
                  .out,
              QString());

    // An auditor's desk, whose own key is not this station's: signatures are checked once the
    // station's key is registered.
    qputenv("MOLVANE_STATION", "auditor");
    const QStringList verify =
        QStringList{QStringLiteral("audit"), QStringLiteral("--verify")} + db;
    EXPECT_EQ(Mvlog(verify).out,
              QStringLiteral("desk-1\t3\tok, no key known: signatures not checked\t0\t-\n"));
    const MvlogRun registered =
        Mvlog(QStringList{QStringLiteral("key"), QStringLiteral("register"), Pub(),
                          QStringLiteral("--station"), QStringLiteral("desk-1")} +
              db);
    ASSERT_EQ(registered.status, 0) << registered.err.toStdString();
    EXPECT_TRUE(registered.out.startsWith(QStringLiteral("desk-1\t")));
    const QString keyId = registered.out.section(QLatin1Char('\t'), 1).trimmed();
    EXPECT_EQ(Mvlog(verify).out, QStringLiteral("desk-1\t3\tok\t3\t%1:3\n").arg(keyId));
    qputenv("MOLVANE_STATION", "desk-1");

    // The next import pushes only what is new.
    ASSERT_EQ(Archive({QStringLiteral("import"), file}).status, 0);
    EXPECT_EQ(Mvlog(QStringList{QStringLiteral("audit")} + db).out.count(QLatin1Char('\n')), 4);
    EXPECT_EQ(Mvlog(verify).out, QStringLiteral("desk-1\t4\tok\t4\t%1:4\n").arg(keyId));
}

// The trail from two stations' points of view: one archive, and stations each with its own data
// and settings folders (a computer, or one installation of it) under a name.
class MvlogTwoStationsTest : public MvlogAuditTest {
  protected:
    void BeStation(const char* folder, const char* name) {
        const QString at = m_home.filePath(QString::fromLatin1(folder));
        qputenv("XDG_DATA_HOME", QFile::encodeName(at + QStringLiteral("/data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(at + QStringLiteral("/config")));
        qputenv("MOLVANE_STATION", name);
    }
    QString PubOf(const char* folder, const QString& keyId = QString()) const {
        return m_home.filePath(QString::fromLatin1(folder) +
                               (keyId.isEmpty()
                                    ? QStringLiteral("/config/molvane-velquist/station.pub")
                                    : QStringLiteral("/config/molvane-velquist/keys/") + keyId +
                                          QStringLiteral(".pub")));
    }
    QString TrailOf(const char* folder) const {
        return m_home.filePath(QString::fromLatin1(folder) +
                               QStringLiteral("/data/molvane-velquist/archive.sqlite"));
    }
    MvlogRun Db(QStringList args) {
        args << QStringLiteral("--db") << m_db;
        return Mvlog(args);
    }
    QString Export(int i) { return m_dir.filePath(QStringLiteral("out%1.csv").arg(i)); }
    static QString KeyIdOf(const MvlogRun& run) {
        return run.out.section(QStringLiteral("key id\t"), 1).trimmed();
    }
};

// A station installed anew under its old name (or a second computer of that name) holds other
// entries 1, 2, ... than the archive: its push is refused loudly and pushes nothing. A trail
// begun while the archive knows the name continues the archive's chain after its head.
TEST_P(MvlogTwoStationsTest, ATrailOtherThanTheArchivesChainOfItsNameIsRefused) {
    Trip trip;
    trip.temps = {4, 5, 6};
    const QString file = Write(QStringLiteral("trip.mvrd"), trip);
    BeStation("first", "desk-1");
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(Mvlog({QStringLiteral("export"), file, Export(i)}).status, 0);
    ASSERT_EQ(Archive({QStringLiteral("import"), file}).status, 0);
    const QString held = Db({QStringLiteral("audit")}).out;
    ASSERT_EQ(held.count(QLatin1Char('\n')), 3);

    BeStation("reinstalled", "desk-1");
    for (int i = 2; i < 4; ++i)
        ASSERT_EQ(Mvlog({QStringLiteral("export"), file, Export(i)}).status, 0);
    const MvlogRun refused = Archive({QStringLiteral("import"), file});
    EXPECT_EQ(refused.status, 1);
    const QRegularExpression said(QStringLiteral(
        "audit trail of station desk-1 is not the archive's chain of that name at entry 3: "
        "here ([0-9a-f]{64}), in the archive ([0-9a-f]{64}); nothing of desk-1 was pushed.*"
        "MOLVANE_STATION"));
    const QRegularExpressionMatch match = said.match(refused.err);
    ASSERT_TRUE(match.hasMatch()) << refused.err.toStdString();
    EXPECT_NE(match.captured(1), match.captured(2));
    EXPECT_EQ(Db({QStringLiteral("audit")}).out, held);
    EXPECT_EQ(Db({QStringLiteral("audit"), QStringLiteral("--verify")}).out,
              QStringLiteral("desk-1\t3\tok, no key known: signatures not checked\t0\t-\n"));

    // Begun anew while the archive knows the name: the first entry follows the archive's head,
    // whether the archive is the one imported into or the one downloads go to.
    BeStation("continued", "desk-1");
    ASSERT_EQ(Archive({QStringLiteral("import"), file}).status, 0);
    EXPECT_TRUE(Mvlog({QStringLiteral("audit")}).out.startsWith(QStringLiteral("4\t")));
    qputenv("MOLVANE_ARCHIVE", m_db.toUtf8());
    BeStation("continued-again", "desk-1");
    ASSERT_EQ(Mvlog({QStringLiteral("export"), file, Export(4)}).status, 0);
    ASSERT_EQ(Archive({QStringLiteral("import"), file}).status, 0);
    qunsetenv("MOLVANE_ARCHIVE");
    const MvlogRun local = Mvlog({QStringLiteral("audit"), QStringLiteral("--verify")});
    EXPECT_EQ(local.status, 0) << local.err.toStdString();
    EXPECT_TRUE(local.out.startsWith(QStringLiteral("desk-1\t2\tok"))) << local.out.toStdString();
    const MvlogRun whole = Db({QStringLiteral("audit"), QStringLiteral("--verify")});
    EXPECT_EQ(whole.out,
              QStringLiteral("desk-1\t6\tok, no key known: signatures not checked\t0\t-\n"));
    EXPECT_EQ(whole.status, 0);
}

// A station that made a new key: its earlier key stays its own and registered, and each entry
// is checked with the key that signed it; one not registered is named, not called tampering.
TEST_P(MvlogTwoStationsTest, ANewKeyIsRegisteredBesideTheOldOneAndBothCheckTheirEntries) {
    Trip trip;
    trip.temps = {4, 5, 6};
    const QString file = Write(QStringLiteral("trip.mvrd"), trip);
    BeStation("desk", "desk-1");
    const QString first = KeyIdOf(Mvlog({QStringLiteral("key"), QStringLiteral("new")}));
    ASSERT_EQ(Mvlog({QStringLiteral("export"), file, Export(0)}).status, 0);
    const QString second =
        KeyIdOf(Mvlog({QStringLiteral("key"), QStringLiteral("new"), QStringLiteral("--force")}));
    ASSERT_NE(first, second);
    ASSERT_EQ(Mvlog({QStringLiteral("export"), file, Export(1)}).status, 0);
    ASSERT_EQ(Archive({QStringLiteral("import"), file}).status, 0);
    const QString both = QStringLiteral("desk-1\t3\tok\t3\t%1:1,%2:2\n").arg(first, second);
    const MvlogRun local = Mvlog({QStringLiteral("audit"), QStringLiteral("--verify")});
    EXPECT_EQ(local.out, both);
    EXPECT_EQ(local.status, 0) << local.err.toStdString();

    BeStation("auditor", "auditor");
    const QStringList verify{QStringLiteral("audit"), QStringLiteral("--verify")};
    ASSERT_EQ(Db({QStringLiteral("key"), QStringLiteral("register"), PubOf("desk", first),
                  QStringLiteral("--station"), QStringLiteral("desk-1")})
                  .status,
              0);
    const MvlogRun older = Db(verify);
    EXPECT_EQ(older.status, 1);
    EXPECT_EQ(older.out, QStringLiteral("desk-1\t3\tentry 2: signed with key %1, which this "
                                        "station does not know\t1\t%2:1\n")
                             .arg(second, first));
    ASSERT_EQ(Db({QStringLiteral("key"), QStringLiteral("register"), PubOf("desk"),
                  QStringLiteral("--station"), QStringLiteral("desk-1")})
                  .status,
              0);
    const MvlogRun registered = Db(verify);
    EXPECT_EQ(registered.out, both);
    EXPECT_EQ(registered.status, 0) << registered.err.toStdString();
}

// Another computer calling itself by a station's name, without its key, cannot lay unsigned
// entries into that station's chain once the station's key is registered.
TEST_P(MvlogTwoStationsTest, UnsignedEntriesOfAStationWithARegisteredKeyFail) {
    Trip trip;
    trip.temps = {4, 5, 6};
    const QString file = Write(QStringLiteral("trip.mvrd"), trip);
    BeStation("desk-2", "desk-2");
    ASSERT_EQ(Mvlog({QStringLiteral("key"), QStringLiteral("new")}).status, 0);
    BeStation("auditor", "auditor");
    ASSERT_EQ(Db({QStringLiteral("key"), QStringLiteral("register"), PubOf("desk-2"),
                  QStringLiteral("--station"), QStringLiteral("desk-2")})
                  .status,
              0);
    BeStation("intruder", "desk-2");
    ASSERT_EQ(Mvlog({QStringLiteral("export"), file, Export(0)}).status, 0);
    ASSERT_EQ(Archive({QStringLiteral("import"), file}).status, 0);
    BeStation("desk-1", "desk-1");  // a station without a key: nothing to check it against
    ASSERT_EQ(Archive({QStringLiteral("import"), file}).status, 0);

    BeStation("auditor", "auditor");
    const MvlogRun run = Db({QStringLiteral("audit"), QStringLiteral("--verify")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              QStringLiteral("desk-1\t1\tok, no key known: signatures not checked\t0\t-\n"
                             "desk-2\t2\tentry 1: unsigned where the station signs (after signed "
                             "entries, or made after its first key was registered)\t0\t-\n"));
}

// An import the trail cannot take (its file a folder, which stops root too) stays done, and the
// command says so and fails, as export does.
TEST_P(MvlogTwoStationsTest, AnImportTheTrailCannotTakeIsSaidAndFails) {
    Trip trip;
    trip.temps = {4, 5, 6};
    const QString file = Write(QStringLiteral("trip.mvrd"), trip);
    BeStation("desk", "desk-1");
    ASSERT_TRUE(QDir().mkpath(TrailOf("desk")));
    const MvlogRun run = Archive({QStringLiteral("import"), file});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, file + QStringLiteral("\tU2500012345\t3\t3\n"));
    EXPECT_TRUE(run.err.contains(file +
                                 QStringLiteral(" was imported but not recorded in the "
                                                "audit trail (") +
                                 TrailOf("desk")))
        << run.err.toStdString();
    EXPECT_TRUE(
        Archive({QStringLiteral("loggers")}).out.startsWith(QStringLiteral("U2500012345\t")));
}

INSTANTIATE_TEST_SUITE_P(Engines, MvlogTwoStationsTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

INSTANTIATE_TEST_SUITE_P(Engines, MvlogAuditTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

// Tampering with this station's trail, entries signed: each change is named by the first entry
// it touched; the triggers refuse an edit unless dropped first.
TEST(MvlogAuditTrail, TamperingIsFoundAtTheEntryItTouched) {
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("MOLVANE_STATION", "desk-1");
    ASSERT_EQ(Mvlog({QStringLiteral("key"), QStringLiteral("new")}).status, 0);
    auto r = NewRecording();
    FillKind1(*r);
    const QString file = SaveRecording(*r, home, QStringLiteral("trip.mvrd"));
    const QString trail = home.filePath(QStringLiteral("trail.sqlite"));
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(Mvlog({QStringLiteral("export"), file,
                         home.filePath(QStringLiteral("out%1.csv").arg(i))})
                      .status,
                  0);
    ASSERT_TRUE(
        QFile::copy(home.filePath(QStringLiteral("data/molvane-velquist/archive.sqlite")), trail));
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));

    const auto sql = [](const QString& path, const char* statement) {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        const int rc = sqlite3_exec(db, statement, nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return rc;
    };
    EXPECT_NE(sql(trail, "UPDATE audit_entries SET details = 'x' WHERE number = 2"), SQLITE_OK);
    EXPECT_NE(sql(trail, "DELETE FROM audit_entries WHERE number = 5"), SQLITE_OK);

    const struct {
        const char* what;
        const char* change;
        const char* line;
    } cases[] = {
        {"nothing", "SELECT 1", "desk-1\t5\tok\t5\t"},
        {"an entry edited",
         "DROP TRIGGER audit_entries_kept; UPDATE audit_entries SET details = 'x' WHERE number = 3",
         "desk-1\t5\tentry 3: edited"},
        {"an entry removed",
         "DROP TRIGGER audit_entries_not_removed; DELETE FROM audit_entries WHERE number = 2",
         "desk-1\t4\tentry 3: not numbered after"},
        {"a pair reordered",
         "DROP TRIGGER audit_entries_kept; UPDATE audit_entries SET number = -number WHERE "
         "number IN (3, 4); UPDATE audit_entries SET number = 7 + number WHERE number < 0",
         "desk-1\t5\tentry 3: edited"},
        {"the last removed",
         "DROP TRIGGER audit_entries_not_removed; DELETE FROM audit_entries "
         "WHERE number = 5",
         "desk-1\t4\tok\t4\t"},  // seen only against a copy elsewhere
    };
    for (const auto& c : cases) {
        const QString copy = home.filePath(QStringLiteral("copy.sqlite"));
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(trail, copy));
        ASSERT_EQ(sql(copy, c.change), SQLITE_OK) << c.what;
        const MvlogRun run = Mvlog({QStringLiteral("audit"), QStringLiteral("--verify"),
                                    QStringLiteral("--db"), QStringLiteral("sqlite:") + copy});
        EXPECT_TRUE(run.out.startsWith(QLatin1String(c.line)))
            << c.what << ": " << run.out.toStdString();
        const bool fits = QByteArray(c.line).endsWith("\t");
        EXPECT_EQ(run.status, fits ? 0 : 1) << c.what;
        if (!fits) {
            EXPECT_TRUE(run.err.contains(QStringLiteral("does not fit at entry 3"))) << c.what;
        }
    }
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("MOLVANE_STATION");
}

// Processes appending at once take turns: one chain, every number once.
TEST(MvlogAuditTrail, ProcessesWritingAtOnceKeepTheChainWhole) {
    QTemporaryDir home;
    auto r = NewRecording();
    FillKind1(*r);
    const QString file = SaveRecording(*r, home, QStringLiteral("trip.mvrd"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("MOLVANE_STATION"), QStringLiteral("desk-1"));
    constexpr int kProcesses = 8;
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < kProcesses; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(MVLOG_PROGRAM),
                 {QStringLiteral("export"), file, home.filePath(QStringLiteral("%1.csv").arg(i))});
        runs.push_back(std::move(p));
    }
    for (auto& p : runs) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    const MvlogRun run =
        Mvlog({QStringLiteral("audit"), QStringLiteral("--verify"), QStringLiteral("--db"),
               home.filePath(QStringLiteral("data/molvane-velquist/archive.sqlite"))});
    EXPECT_EQ(run.out,
              QStringLiteral("desk-1\t%1\tok, no key known: signatures not checked\t0\t-\n")
                  .arg(kProcesses));
}

// Runs SQL on a PostgreSQL database as the URL's role: the SQLSTATE of a refusal, "" when done.
std::string PgState(const QString& url, const QString& sql) {
    PGconn* conn = PQconnectdb(url.toUtf8().constData());
    PGresult* r = PQexec(conn, sql.toUtf8().constData());
    const ExecStatusType status = PQresultStatus(r);
    std::string state = "connection";
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        state.clear();
    } else if (const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE)) {
        state = s;
    }
    PQclear(r);
    PQfinish(conn);
    return state;
}

// README's SQL for the stations' role, as an owner sets a new archive up: after init, and again
// after a later init; and an owner's later GRANT on every table, which lasts until the next
// init. A station may read and add, and never write the schema's version (which would lock every
// station and init out) nor register a key.
TEST(MvlogArchiveRights, READMEsGrantsLetAStationReadAndAddOnly) {
    QString sql = ReadmeBlock(QStringLiteral("psql molvane <<'SQL'\n"), QStringLiteral("\nSQL\n"));
    ASSERT_FALSE(sql.isEmpty());

    QTemporaryDir dir;
    const QString owner = FreshPostgresDatabase();
    ASSERT_FALSE(owner.isEmpty()) << "no PostgreSQL server for the tests (MOLVANE_TEST_PG)";
    const QString database = QUrl(owner).path().mid(1);
    // Roles belong to the whole server: this one is the test's own.
    const QString role = QStringLiteral("st_") + database.right(12);
    sql.replace(QRegularExpression(QStringLiteral("\\bstation\\b")), role)
        .replace(QRegularExpression(QStringLiteral("\\bmolvane\\b")), database);
    QString createRole, grants;
    for (const QString& line : sql.split(QLatin1Char('\n')))
        (line.startsWith(QStringLiteral("CREATE ROLE")) ? createRole : grants) += line + '\n';
    ASSERT_FALSE(createRole.isEmpty()) << sql.toStdString();
    QString admin = owner, station = owner;
    admin.replace(QStringLiteral("user=molvane_owner"), QStringLiteral("user=postgres"));
    station.replace(QStringLiteral("user=molvane_owner"), QStringLiteral("user=") + role);
    const auto init = [&owner] {
        return Mvlog(
            {QStringLiteral("archive"), QStringLiteral("init"), QStringLiteral("--db"), owner});
    };
    const auto refused = [&station] {
        for (const char* write : {"INSERT INTO schema_version VALUES (99)",
                                  "INSERT INTO station_keys (station, key_id, public_key) "
                                  "VALUES ('desk-2', 'k', 'p')",
                                  "UPDATE loggers SET identity = 'x'", "DELETE FROM readings"})
            EXPECT_EQ(PgState(station, QString::fromLatin1(write)), "42501") << write;
    };

    MvlogRun run = init();
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QString());
    ASSERT_EQ(PgState(admin, createRole), "");
    ASSERT_EQ(PgState(owner, grants), "");
    refused();
    auto r = NewRecording();
    FillKind1(*r);
    const QString file = SaveRecording(*r, dir, QStringLiteral("trip.mvrd"));
    run = Mvlog({QStringLiteral("archive"), QStringLiteral("import"), file, QStringLiteral("--db"),
                 station});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, file + "\tU2500012345\t3\t3\n");
    // Set up as README says, init finds nothing to take, and README's SQL run again gives none.
    run = init();
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QString());
    ASSERT_EQ(PgState(owner, grants), "");
    refused();

    // An owner's GRANT on every table lasts until the next init, which says what it took.
    ASSERT_EQ(PgState(owner, QStringLiteral("GRANT INSERT, UPDATE, DELETE ON ALL TABLES IN "
                                            "SCHEMA public TO ") +
                                 role),
              "");
    EXPECT_EQ(PgState(owner, QStringLiteral("DO $$ BEGIN IF NOT has_table_privilege('%1', "
                                            "'schema_version', 'INSERT') THEN RAISE 'no'; "
                                            "END IF; END $$")
                                 .arg(role)),
              "");
    run = init();
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    for (const char* line : {"revoked\tINSERT\tschema_version\t", "revoked\tINSERT\tstation_keys\t",
                             "revoked\tUPDATE\tloggers\t", "revoked\tDELETE\treadings\t",
                             "revoked\tUPDATE\taudit_entries\t"})
        EXPECT_TRUE(run.out.contains(QLatin1String(line) + role + '\n')) << line << "\n"
                                                                         << run.out.toStdString();
    for (const QString& line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_FALSE(line.startsWith(QStringLiteral("revoked\tINSERT\tloggers")) ||
                     line.startsWith(QStringLiteral("revoked\tINSERT\treadings\t")))
            << line.toStdString();
    refused();
    EXPECT_EQ(init().out, QString());
}

TEST(MvlogArchiveCommandLine, PasswordInTheUrlIsRefusedWithoutBeingShown) {
    for (const char* url : {"postgresql://station:s3cret@db.example/molvane",
                            "postgresql:///molvane?host=/tmp&password=s3cret"}) {
        const MvlogRun run = Mvlog({QStringLiteral("archive"), QStringLiteral("loggers"),
                                    QStringLiteral("--db"), QString::fromUtf8(url)});
        EXPECT_EQ(run.status, 1) << url;
        EXPECT_TRUE(run.err.contains(QStringLiteral(".pgpass"))) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QStringLiteral("s3cret"))) << run.err.toStdString();
    }
}

TEST(MvlogArchiveCommandLine, WrongFormsExitTwo) {
    const char* const cases[][4] = {
        {"archive", "", "", ""},
        {"archive", "fetch", "", ""},
        {"archive", "import", "", ""},
        {"archive", "readings", "", ""},
        {"archive", "stats", "U2500012345", ""},
        {"archive", "loggers", "--since", "2024-03-05 08:00"},
        {"archive", "excursions", "--from", "2024-03-05 08:00"},
        {"archive", "loggers", "--usb", ""},
        {"info", "x.mvrd", "--db", "x.sqlite"},
        {"audit", "--verify", "--since", "2024-03-05 08:00"},
        {"audit", "--verify", "--logger", "U2500012345"},
        {"audit", "x", "", ""},
        {"audit", "--station", "desk-2", ""},
        {"key", "register", "", ""},
        {"key", "register", "a.pub", "--verify"},
        {"export", "x.mvrd", "x.csv", "--verify"},
    };
    for (const auto& c : cases) {
        QStringList args;
        for (const char* a : c)
            if (*a) args << QString::fromUtf8(a);
        EXPECT_EQ(Mvlog(args).status, 2) << args.join(' ').toStdString();
    }
}

}  // namespace
