// A long batch in one process: the many-titles disc's titles converted by one command line, the
// last of them a title read to its end before its start jump. Under LeakSanitizer (the sanitized build) a
// leak ends the program with a report and a failing status; in every build its resident memory must stay flat
// once the batch is under way.
#include "TestDiscs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace kvc::testdiscs;

constexpr int kTitles = kManyTitles;
// Titles before kSteadyFromTitle may still grow the memory (the engine's queues and each
// thread's first blocks); from there on a title may end with at most kAllowedGrowthKb more than
// the first steady one: allocator noise, not a leak, which keeps growing to the last title.
// Measured over titles 5 to 20: 2.9 MB under the sanitizer's allocator, 5 MB under the C
// library's once picture-sized blocks are mapped on their own.
constexpr int kSteadyFromTitle = 5;
constexpr long kAllowedGrowthKb = 8 * 1024;

long ResidentKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression rss("^VmRSS:\\s+(\\d+) kB", QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = rss.match(QString::fromUtf8(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLong() : -1;
}

TEST(CliSoak, EveryTitleInOneProcessLeaksNothingAndStaysFlat) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Freed memory is handed back at once rather than held in quarantine, so a sanitized
    // program's resident memory says what it really keeps.
    environment.insert("ASAN_OPTIONS", "quarantine_size_mb=0:detect_leaks=1");
    p.setProcessEnvironment(environment);
    p.start(QStringLiteral(KVC_RUNTIME_DIR "/kvcindermark-cli"),
            {"convert", QString::fromStdString(DiscPath(kManyDisc)), "--all", "--end", "3", "--profile", "1",
             "--output-folder", folder.path(), "--encoder-preset", "ultrafast"});
    ASSERT_TRUE(p.waitForStarted());

    // The resident memory as each title ends, read while the program runs.
    std::vector<long> residentAtEnd;
    QByteArray out, err;
    QElapsedTimer timer;
    timer.start();
    static const QRegularExpression ended("^Title (\\d+): (Completed|Failed)",
                                          QRegularExpression::MultilineOption);
    while (p.state() == QProcess::Running && timer.elapsed() < 1200000) {
        p.waitForReadyRead(200);
        err += p.readAllStandardError();
        const QByteArray more = p.readAllStandardOutput();
        if (more.isEmpty())
            continue;
        out += more;
        const qsizetype ends = QString::fromUtf8(more).count(ended);
        const long kb = ResidentKb(p.processId());
        for (qsizetype i = 0; i < ends; ++i)
            residentAtEnd.push_back(kb);
    }
    if (p.state() == QProcess::Running) {
        p.kill();
        p.waitForFinished();
        FAIL() << "the batch did not end\n" << out.toStdString();
    }
    p.waitForFinished();
    out += p.readAllStandardOutput();
    err += p.readAllStandardError();

    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    // LeakSanitizer reports at exit and makes the status non-zero.
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString() << err.right(6000).toStdString();
    EXPECT_FALSE(err.contains("LeakSanitizer")) << err.right(6000).toStdString();
    EXPECT_EQ(QString::fromUtf8(out).count(
                  QRegularExpression("^Title \\d+: Completed", QRegularExpression::MultilineOption)),
              kTitles)
        << out.toStdString();

    ASSERT_EQ(residentAtEnd.size(), size_t(kTitles)) << out.toStdString();
    std::string figures;
    for (size_t i = 0; i < residentAtEnd.size(); ++i)
        figures += "title " + std::to_string(i + 1) + ": " + std::to_string(residentAtEnd[i]) + " kB\n";
    const auto steady = residentAtEnd.begin() + (kSteadyFromTitle - 1);
    ASSERT_GT(*std::min_element(steady, residentAtEnd.end()), 0) << figures;
    // Growth past the first steady title; the last figure may be read while the program already
    // frees its memory, so a fall is no fault.
    const long growth = *std::max_element(steady, residentAtEnd.end()) - *steady;
    EXPECT_LE(growth, kAllowedGrowthKb) << figures;
    RecordProperty("resident_growth_kb", std::to_string(growth));
    std::printf("%s", figures.c_str());
}

} // namespace
