// mvlog archive against both engines: an SQLite file, and the test run's PostgreSQL server
// (MOLVANE_TEST_PG; a fresh database for each test, owned by the archive's owner role).
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <QUrl>
#include <QUuid>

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

INSTANTIATE_TEST_SUITE_P(Engines, MvlogArchiveTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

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
    };
    for (const auto& c : cases) {
        QStringList args;
        for (const char* a : c)
            if (*a) args << QString::fromUtf8(a);
        EXPECT_EQ(Mvlog(args).status, 2) << args.join(' ').toStdString();
    }
}

}  // namespace
