/*
 * Checks the util stream-file helpers: how a rotated file is named, when a StreamRotation moves a
 * stream to a new file, how many seconds of disk a rate leaves and the warning that follows, how
 * StreamRate switches from its estimate to a measured rate, and how often FreeSpaceWatch looks at
 * the disk. A rotation is driven in a fixed order: start once, then for each row beginsNewFile
 * before writing and rowWritten after it, with path() naming the file to write. Every time is
 * passed in explicitly, as kStart plus offsets or as steady_clock points, so no result depends on
 * the real clock.
 */
#include "util/SaveLoadData.h"
#include "util/StreamFiles.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace
{

// The stream's start; every rotated name expected below carries its stamp as yyyyMMdd-HHmmss, so a
// later start shows up only in the time part of the name.
const QDateTime kStart(QDate(2026, 12, 16), QTime(18, 40, 2));

// Lines of a UTF-8 file with empty ones dropped, so the final newline adds no blank entry; a file
// that cannot be opened yields the single line "<missing>", which fails the header comparison with
// a readable value.
QStringList linesOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing>")};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class StreamFilesTest : public QObject
{
    Q_OBJECT
private slots:
    void rotatedNamesCarryTheStartBeforeTheSuffix_data();
    void rotatedNamesCarryTheStartBeforeTheSuffix();
    void rowsAcrossFilesAreTheRowsWrittenEachFileWithItsHeader_data();
    void rowsAcrossFilesAreTheRowsWrittenEachFileWithItsHeader();
    void aFileIsLeftOnlyOnceItHasTakenARow();
    void anAgeBoundBeginsAFileNamedWithItsOwnStart();
    void withoutBoundsTheStreamStaysInOneFile();
    void timeLeftAndTheWarning_data();
    void timeLeftAndTheWarning();
    void theRateIsTheEstimateUntilTheStreamHasRun();
    void freeSpaceOfAFolderNotMadeYetIsItsParents();
    void bytesWrittenCountOnlyThisStreamsRows();
    void theFreeSpaceIsLookedAtEveryFewMinutes();
};

// The stamp goes before the last dot of the file name only: a dot in a folder name, or a name that
// starts with its only dot, counts as no suffix, and the stamp is then appended at the end.
void StreamFilesTest::rotatedNamesCarryTheStartBeforeTheSuffix_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("rotated");
    QTest::newRow("csv") << "data.csv"
                         << "data-20261216-184002.csv";
    QTest::newRow("folder") << "/tmp/run/data.txt"
                            << "/tmp/run/data-20261216-184002.txt";
    QTest::newRow("last dot only") << "a.b.csv"
                                   << "a.b-20261216-184002.csv";
    QTest::newRow("no suffix") << "/tmp/log"
                               << "/tmp/log-20261216-184002";
    QTest::newRow("dot in the folder only") << "/tmp/v1.2/log"
                                            << "/tmp/v1.2/log-20261216-184002";
    QTest::newRow("hidden name") << "/tmp/.csv"
                                 << "/tmp/.csv-20261216-184002";
}

void StreamFilesTest::rotatedNamesCarryTheStartBeforeTheSuffix()
{
    QFETCH(QString, base);
    QFETCH(QString, rotated);
    QCOMPARE(util::rotatedFileName(base, kStart), rotated);
}

void StreamFilesTest::rowsAcrossFilesAreTheRowsWrittenEachFileWithItsHeader_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("files");
    // Rows of "HH:mm:ss,n\n": 11 bytes (12 from row 100); the header "Time,N\n" 7.
    QTest::newRow("a row a file") << qint64(1) << 5 << 5;
    // 40 bytes is reached exactly by the 7-byte header plus three 11-byte rows, so each file takes
    // 3 rows and 12 rows need 4 files; with a 1-byte bound every row gets a file of its own.
    QTest::newRow("bound between rows") << qint64(40) << 12 << 4; // 7 + 3 rows = 40
    QTest::newRow("never reached") << qint64(1 << 20) << 50 << 1;
    // Many files begun within one second: numbered, none overwritten.
    QTest::newRow("many in one second") << qint64(20) << 30 << 15;
}

// Plays the writer's part: before each row it asks whether a new file begins, writes the header
// only into a file that does not exist yet, appends the row, and only then reports it, so the
// rotation counts bytes that are already on disk.
void StreamFilesTest::rowsAcrossFilesAreTheRowsWrittenEachFileWithItsHeader()
{
    QFETCH(qint64, bytes);
    QFETCH(int, rows);
    QFETCH(int, files);
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("stream.csv"));
    util::StreamRotation rotation;
    util::RotationBounds bounds;
    bounds.bytes = bytes;
    rotation.start(base, bounds, kStart);
    QStringList written{base};
    const util::Row header{QStringLiteral("Time"), QStringLiteral("N")};
    for (int n = 0; n < rows; ++n) {
        // The clock stands still: every new file is begun within the same second.
        if (rotation.beginsNewFile(kStart)) {
            // With the clock frozen, two rotations would get the same stamp; a path seen before
            // would mean a file reused or overwritten, so distinct names here can only come from
            // numbering.
            QVERIFY2(!written.contains(rotation.path()), qPrintable(rotation.path()));
            written << rotation.path();
        }
        util::Table t;
        if (!QFileInfo::exists(rotation.path()))
            t << header;
        t << util::Row{QStringLiteral("18:40:02"), qint64(n)};
        QVERIFY(util::appendToFile(t, rotation.path()));
        rotation.rowWritten();
    }
    QCOMPARE(written.size(), files);
    QCOMPARE(rotation.files(), files);
    QStringList all;
    // Each file must open with the header and hold at least one row; the rows with headers
    // stripped, joined in file order, must equal the rows written, so none is lost, repeated or
    // reordered.
    for (int k = 0; k < written.size(); ++k) {
        const QStringList lines = linesOf(written.at(k));
        QCOMPARE(lines.value(0), QStringLiteral("Time,N"));
        QVERIFY(lines.size() > 1);
        all << lines.mid(1);
        // Files after the first start with the stem and stamp; whatever numbering keeps
        // same-second files apart is allowed after that.
        if (k > 0)
            QVERIFY2(QFileInfo(written.at(k))
                         .fileName()
                         .startsWith(QStringLiteral("stream-20261216-184002")),
                     qPrintable(written.at(k)));
        // A file takes no row once it holds the bound; the row that reaches it is its last.
        if (k + 1 < written.size())
            QVERIFY(QFileInfo(written.at(k)).size() >= bytes);
    }
    QStringList expected;
    for (int n = 0; n < rows; ++n)
        expected << QStringLiteral("18:40:02,%1").arg(n);
    QCOMPARE(all, expected);
}

// The existing file holds "Time\nx\n", 7 bytes, already past the 1-byte bound.
void StreamFilesTest::aFileIsLeftOnlyOnceItHasTakenARow()
{
    // A stream that continues a file already past the bound still writes its first row there,
    // so starting it never makes an empty file of its own.
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("big.csv"));
    QVERIFY(util::appendToFile({{QStringLiteral("Time")}, {QStringLiteral("x")}}, base));
    util::StreamRotation rotation;
    util::RotationBounds bounds;
    bounds.bytes = 1;
    rotation.start(base, bounds, kStart);
    // No row has gone into the file yet, so the stream stays in it even though it is over the
    // bound.
    QVERIFY(!rotation.beginsNewFile(kStart.addSecs(1)));
    QCOMPARE(rotation.path(), base);
    rotation.rowWritten();
    QVERIFY(rotation.beginsNewFile(kStart.addSecs(1)));
    // The new name is stamped with the time handed to beginsNewFile, one second after the start,
    // not with the stream's start; basePath keeps the name the stream began with.
    QCOMPARE(rotation.path(), dir.filePath(QStringLiteral("big-20261216-184003.csv")));
    QCOMPARE(rotation.basePath(), base);
}

void StreamFilesTest::anAgeBoundBeginsAFileNamedWithItsOwnStart()
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("run.txt"));
    util::StreamRotation rotation;
    util::RotationBounds bounds;
    bounds.age = 2h;
    rotation.start(base, bounds, kStart);
    rotation.rowWritten();
    // One second short of two hours keeps the file; exactly two hours begins a new one, so the age
    // bound is inclusive.
    QVERIFY(!rotation.beginsNewFile(kStart.addSecs(2 * 3600 - 1)));
    QVERIFY(rotation.beginsNewFile(kStart.addSecs(2 * 3600)));
    QCOMPARE(rotation.path(), dir.filePath(QStringLiteral("run-20261216-204002.txt")));
    QCOMPARE(rotation.fileStarted(), kStart.addSecs(2 * 3600));
    rotation.rowWritten();
    // Counted from the new file's start, not the stream's.
    QVERIFY(!rotation.beginsNewFile(kStart.addSecs(4 * 3600 - 1)));
    // 4 h 5 s after the stream's start is 2 h 5 s after this file's start, past the bound; the
    // name takes that moment, 224007 in the time part.
    QVERIFY(rotation.beginsNewFile(kStart.addSecs(4 * 3600 + 5)));
    QCOMPARE(rotation.path(), dir.filePath(QStringLiteral("run-20261216-224007.txt")));
}

void StreamFilesTest::withoutBoundsTheStreamStaysInOneFile()
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("one.csv"));
    QVERIFY(util::appendToFile({{QStringLiteral("Time")}, {QStringLiteral("x")}}, base));
    util::StreamRotation rotation;
    // Empty bounds: neither size nor age ends a file, so even 400 days later and with a file
    // already holding data, the stream stays in one file.
    rotation.start(base, {}, kStart);
    for (int n = 0; n < 3; ++n) {
        rotation.rowWritten();
        QVERIFY(!rotation.beginsNewFile(kStart.addDays(400)));
    }
    QCOMPARE(rotation.path(), base);
    QCOMPARE(rotation.files(), 1);
}

void StreamFilesTest::timeLeftAndTheWarning_data()
{
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("seconds"); // -1: unknown
    QTest::addColumn<QString>("warning");
    QTest::newRow("days left") << qint64(10'000'000'000) << 20'000.0 << 500'000.0 << QString();
    // Seconds left are free bytes over the rate: 3,600,000 / 1000 = 3600 s, exactly an hour, which
    // gives no warning; 3,599,000 / 1000 = 3599 s does.
    QTest::newRow("exactly an hour") << qint64(3'600'000) << 1000.0 << 3600.0 << QString();
    QTest::newRow("just under an hour")
        << qint64(3'599'000) << 1000.0 << 3599.0
        << "Less than an hour of disk space left for the stream: 3.6 MB free, about 59 minutes "
           "at 1.0 kB/s";
    // 1,230,000 / 20,500 = 60 s, shown as "about 1 minute", with the free space rounded to 1.2 MB
    // and the rate to 20.5 kB/s.
    QTest::newRow("one minute") << qint64(1'230'000) << 20'500.0 << 60.0
                                << "Less than an hour of disk space left for the stream: "
                                   "1.2 MB free, about 1 minute at 20.5 kB/s";
    // 900 / 100 = 9 s: under a minute it says "less than a minute", and under a kilobyte sizes are
    // given in bytes.
    QTest::newRow("seconds") << qint64(900) << 100.0 << 9.0
                             << "Less than an hour of disk space left for the stream: 900 bytes "
                                "free, less than a minute at 100 bytes/s";
    QTest::newRow("disk full") << qint64(0) << 100.0 << 0.0
                               << "Less than an hour of disk space left for the stream: 0 bytes "
                                  "free, less than a minute at 100 bytes/s";
    // Unknown free space, a zero rate, NaN or infinity give no estimate at all, and with no
    // estimate there is no warning.
    QTest::newRow("free space unknown") << qint64(-1) << 100.0 << -1.0 << QString();
    QTest::newRow("nothing written yet") << qint64(1000) << 0.0 << -1.0 << QString();
    QTest::newRow("rate not a number") << qint64(1000) << qQNaN() << -1.0 << QString();
    QTest::newRow("rate infinite") << qint64(1000) << qInf() << -1.0 << QString();
}

void StreamFilesTest::timeLeftAndTheWarning()
{
    QFETCH(qint64, freeBytes);
    QFETCH(double, rate);
    QFETCH(double, seconds);
    QFETCH(QString, warning);
    const std::optional<double> left = util::streamSecondsLeft(freeBytes, rate);
    // An estimate must exist exactly where the table gives a non-negative number of seconds.
    QCOMPARE(left.has_value(), seconds >= 0);
    if (left)
        QCOMPARE(*left, seconds);
    QCOMPARE(util::freeSpaceWarning(freeBytes, rate), warning);
}

void StreamFilesTest::theRateIsTheEstimateUntilTheStreamHasRun()
{
    using Clock = std::chrono::steady_clock;
    // 1234 bytes/s is the estimate used before the stream has a measured rate.
    util::StreamRate rate(1234.0);
    QCOMPARE(rate.bytesPerSecond(Clock::now()), 1234.0);
    const Clock::time_point t0 = Clock::now();
    rate.started(t0);
    rate.wrote(5000);
    // 5000 bytes in 5 s would be 1000 bytes/s, yet the estimate still stands; by 20 s the rate is
    // measured, 5000 / 20 = 250, and after another 15000 bytes it is 20000 / 40 = 500.
    QCOMPARE(rate.bytesPerSecond(t0 + 5s), 1234.0);
    QCOMPARE(rate.bytesPerSecond(t0 + 20s), 250.0);
    rate.wrote(15000);
    QCOMPARE(rate.bytesPerSecond(t0 + 40s), 500.0);
}

void StreamFilesTest::freeSpaceOfAFolderNotMadeYetIsItsParents()
{
    QTemporaryDir dir;
    const qint64 here = util::freeBytesFor(dir.filePath(QStringLiteral("x.csv")));
    QVERIFY(here > 0);
    // The folders in between do not exist; the free space is still reported, and it must lie
    // within 64 MiB of the existing folder's, since both are on the same file system.
    const qint64 deeper = util::freeBytesFor(dir.filePath(QStringLiteral("not/yet/x.csv")));
    // The same file system; a few blocks may come and go in between.
    QVERIFY(deeper > 0);
    QVERIFY(qAbs(deeper - here) < 64 * 1024 * 1024);
}

void StreamFilesTest::bytesWrittenCountOnlyThisStreamsRows()
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("b.csv"));
    // The file starts with "Time\nold row\n", 13 bytes, under the 15-byte bound.
    QVERIFY(util::appendToFile({{QStringLiteral("Time")}, {QStringLiteral("old row")}}, base));
    util::StreamRotation rotation;
    util::RotationBounds bounds;
    bounds.bytes = 15;
    rotation.start(base, bounds, kStart);
    QCOMPARE(rotation.bytesWritten(), qint64(0)); // what the file held before is not the stream's
    QVERIFY(util::appendToFile({{QStringLiteral("row 1")}}, base)); // 6 bytes
    rotation.rowWritten();
    // Only the 6 bytes of "row 1\n" count; the file now holds 19 bytes, past the bound, and it has
    // taken a row, so the next call begins a new file.
    QCOMPARE(rotation.bytesWritten(), qint64(6));
    QVERIFY(rotation.beginsNewFile(kStart));
    QVERIFY(util::appendToFile({{QStringLiteral("Time")}, {QStringLiteral("row 2")}},
                               rotation.path())); // 11 bytes
    rotation.rowWritten();
    // The new file adds "Time\nrow 2\n", 11 bytes, so the stream's total across both files is 6 +
    // 11 = 17.
    QCOMPARE(rotation.bytesWritten(), qint64(17));
}

void StreamFilesTest::theFreeSpaceIsLookedAtEveryFewMinutes()
{
    using Clock = std::chrono::steady_clock;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.csv"));
    // A rate no disk holds for an hour: every look warns.
    util::FreeSpaceWatch watch(1e18);
    const Clock::time_point t0 = Clock::now();
    // Starting the watch looks at the disk at once, and at 1e18 bytes/s the look warns.
    QVERIFY(watch.start(path, t0).startsWith(QStringLiteral("Less than an hour")));
    // Between looks, rows cost no look.
    const qint64 huge = qint64(1) << 60;
    // A row just before the interval costs no look and says nothing; one at the interval looks and
    // warns; one a second later waits for the next interval.
    QVERIFY(watch.rowWritten(path, huge, t0 + util::kFreeSpaceCheckEvery - 1s).isEmpty());
    QVERIFY(!watch.rowWritten(path, huge, t0 + util::kFreeSpaceCheckEvery).isEmpty());
    QVERIFY(watch.rowWritten(path, huge, t0 + util::kFreeSpaceCheckEvery + 1s).isEmpty());

    // Once the stream has run, its measured rate replaces the estimate: a few bytes a second
    // leave years.
    util::FreeSpaceWatch measured(1e18);
    QVERIFY(!measured.start(path, t0).isEmpty());
    // 1000 bytes over a whole check interval make the measured rate small enough that the look at
    // the interval stays silent, though the start still warned on the estimate.
    QVERIFY(measured.rowWritten(path, 1000, t0 + util::kFreeSpaceCheckEvery).isEmpty());
}

// Runs the tests under a core application, with no GUI.
QTEST_GUILESS_MAIN(StreamFilesTest)
#include "tst_streamfiles.moc"
