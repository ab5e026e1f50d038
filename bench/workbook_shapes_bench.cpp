// Not a Google benchmark: the time and peak memory of reading each crafted workbook shape
// (tests/fakes/workbook_shapes.h), and of opening it to add a sheet as mvlog export does. Each
// measurement runs in a process of its own, forked from this one, whose peak resident size is
// reset before it starts (/proc/self/clear_refs), so that one shape's heap does not hide the
// next one's. The peak is the first run's; the time the least of five (the first pays for the
// pages it shares with this process).
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

#include "export/workbook/compound_file.h"
#include "export/workbook/workbook_connection.h"
#include "export/workbook/workbook_reader.h"
#include "workbook_shapes.h"

namespace {

// A field of /proc/self/status, in kB.
long StatusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ')[0].toLong();
    return -1;
}

struct Measure {
    bool ok = false;
    double milliseconds = 0;
    double peakMb = 0;
};

// Runs work in a child process: its time, and how far its peak resident size rose.
Measure InChild(const std::function<bool()>& work) {
    const auto timed = [&](Measure* m) {
        const auto start = std::chrono::steady_clock::now();
        m->ok = work();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly)) clear.write("5");
        clear.close();
        const long before = StatusKb("VmHWM");
        Measure m;
        m.milliseconds = timed(&m);
        m.peakMb = double(StatusKb("VmHWM") - before) / 1024;
        for (int i = 0; i < 4; ++i) m.milliseconds = std::min(m.milliseconds, timed(&m));
        (void)!write(pipeFds[1], &m, sizeof m);
        _exit(0);
    }
    close(pipeFds[1]);
    Measure m;
    if (read(pipeFds[0], &m, sizeof m) != sizeof m) m = {};
    close(pipeFds[0]);
    waitpid(child, nullptr, 0);
    return m;
}

}  // namespace

int main() {
    QTemporaryDir dir;
    const QString driver = InstalledWorkbookDrivers().value(0);
    std::printf("%-22s %9s %-8s %9s %9s %11s %11s\n", "shape", "file KB", "read", "read ms",
                "read MB", "add ms", "add MB");
    for (const auto& shape : workbook::shapes::Catalogue(workbook::shapes::ShapeSize::kBenchmark)) {
        const QByteArray file = workbook::WriteCompoundFile(shape.stream);
        const QString path = dir.filePath(QLatin1String(shape.name) + QStringLiteral(".xls"));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size()) return 1;
        out.close();
        const Measure read = InChild([&] {
            workbook::Workbook book;
            QString error;
            return workbook::ReadWorkbookBytes(file, path, &book, &error);
        });
        // As mvlog export adds its sheet to a workbook there is: open, create, insert, write.
        // Each time on a fresh copy of the shape's file.
        const QString copy = path + QStringLiteral(".out.xls");
        const Measure exported = InChild([&] {
            QFile::remove(copy);
            QFile::copy(path, copy);
            WorkbookConnection connection;
            QString error;
            return connection.Open(
                       QStringLiteral("DRIVER={%1};READONLY=FALSE;DBQ=%2").arg(driver, copy),
                       &error) &&
                   connection.Execute(QStringLiteral("CREATE TABLE Added (Num TEXT)"), &error) &&
                   connection.Execute(QStringLiteral("INSERT INTO Added VALUES ('1')"), &error) &&
                   connection.Close(&error);
        });
        std::printf("%-22s %9.1f %-8s %9.1f %9.1f %11.1f %11.1f\n", shape.name,
                    double(file.size()) / 1024, read.ok ? "read" : "refused", read.milliseconds,
                    read.peakMb, exported.milliseconds, exported.peakMb);
    }
    return 0;
}
