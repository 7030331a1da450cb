/*
 * Writes tables with saveToFile and appendToFile into a new temporary directory for each test,
 * then compares the exact bytes on disk. The checks cover cell formats, the delimiter chosen by
 * suffix, and refused or failed writes, which must report a reason and keep the earlier content.
 * Permission refusals run in a forked child that gives up root. The file-size test restores its
 * limit and signal handler before it asserts anything.
 */
#include "util/SaveLoadData.h"

#include <QtTest>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using util::Absent;
using util::Row;
using util::Table;

Q_DECLARE_METATYPE(util::Table)

namespace
{

QByteArray contents(const QString& path)
{
    QFile f(path);
    // A marker instead of empty bytes, so a missing file never matches an expected empty one.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Root may write any file, so permission refusals are checked in a child that has dropped to
// an unprivileged user. Returns the child's verdict: true when the write was refused.
bool refusedForUnprivileged(const std::function<util::SaveResult()>& attempt)
{
    auto verdict = [&] {
        const util::SaveResult r = attempt();
        return !r.ok && r.permissionDenied;
    };
    // Without root the attempt runs in this process, because file permissions already bind it.
    if (::geteuid() != 0)
        return verdict();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group is changed before the user, since after setuid the process may no longer
        // change its group. If either change fails the child exits with 2, which counts as not
        // refused. _exit ends the child without running the parent's exit handlers.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(verdict() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Only a normal exit with status 0 counts as a refusal; a crash or an exit of 1 or 2 does not.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A header row and one data row holding a text cell and a double cell.
const Table kTwoRows{{QStringLiteral("Time"), QStringLiteral("SMU 1 V (V)")},
                     {QStringLiteral("12:00:01"), 0.5}};

} // namespace

class TestSaveLoadData : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void writesTheTable_data();
    void writesTheTable();
    void saveReplacesWhatTheFileHeld();
    void appendCreatesAMissingFileAndKeepsEarlierLines();
    void appendOfAnEmptyTableAddsNothing();
    void readOnlyTargetIsRefusedAndUnchanged_data();
    void readOnlyTargetIsRefusedAndUnchanged();
    void newFileInAReadOnlyDirectoryIsRefused();
    void fullDiskIsReportedWithItsReason();
    void missingDirectoryIsReportedWithItsReason();
    void failedSaveKeepsTheOldContent();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString& name) const { return m_dir->filePath(name); }
};

void TestSaveLoadData::init()
{
    // Each test gets a new, empty directory; the previous one is removed when it is replaced.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSaveLoadData::writesTheTable_data()
{
    QTest::addColumn<Table>("rows");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("csv") << kTwoRows << "a.csv" << QByteArray("Time,SMU 1 V (V)\n12:00:01,0.5\n");
    // The suffix chooses the delimiter, case-insensitively. .txt gives tabs, any other suffix or
    // none gives commas, and a name that is only ".txt" has no suffix.
    QTest::newRow("txt") << kTwoRows << "a.txt" << QByteArray("Time\tSMU 1 V (V)\n12:00:01\t0.5\n");
    QTest::newRow("upper-case CSV")
        << kTwoRows << "a.CSV" << QByteArray("Time,SMU 1 V (V)\n12:00:01,0.5\n");
    QTest::newRow("upper-case TXT")
        << kTwoRows << "a.TXT" << QByteArray("Time\tSMU 1 V (V)\n12:00:01\t0.5\n");
    QTest::newRow("other suffix: comma")
        << kTwoRows << "a.dat" << QByteArray("Time,SMU 1 V (V)\n12:00:01,0.5\n");
    QTest::newRow("no suffix: comma")
        << kTwoRows << "data" << QByteArray("Time,SMU 1 V (V)\n12:00:01,0.5\n");
    QTest::newRow("leading dot is no suffix")
        << kTwoRows << ".txt" << QByteArray("Time,SMU 1 V (V)\n12:00:01,0.5\n");
    // Integers print bare, while doubles show a fraction or an exponent, so qint64 0 gives "0" but
    // 0.0 gives "0.0".
    QTest::newRow("numbers") << Table{{qint64(0), 0.0, 1e-05, 100.0}} << "n.csv"
                             << QByteArray("0,0.0,1e-05,100.0\n");
    QTest::newRow("negative and exponent")
        << Table{{-2.5e-07, 1e16, qint64(-3)}} << "n.csv" << QByteArray("-2.5e-07,1e+16,-3\n");
    QTest::newRow("absent cell") << Table{{1.0, Absent{}, 2.0}} << "g.csv"
                                 << QByteArray("1.0,,2.0\n");
    QTest::newRow("truth values as on the wire")
        << Table{{true, false, qint64(1)}} << "b.csv" << QByteArray("True,False,1\n");
    // An absent cell is an empty field, even at the end of a row, so the row keeps its number of
    // columns.
    QTest::newRow("trailing absent cells")
        << Table{{1.0, Absent{}, Absent{}}} << "g.txt" << QByteArray("1.0\t\t\n");
    QTest::newRow("delimiter inside a text is not escaped")
        << Table{{QStringLiteral("a,b"), QStringLiteral("c")}} << "e.csv" << QByteArray("a,b,c\n");
    // An empty table must still create the file, with no bytes in it; a missing file would read as
    // "<missing>".
    QTest::newRow("empty table") << Table{} << "empty.csv" << QByteArray();
}

void TestSaveLoadData::writesTheTable()
{
    QFETCH(Table, rows);
    QFETCH(QString, name);
    QFETCH(QByteArray, expected);
    const util::SaveResult r = util::saveToFile(rows, path(name));
    QVERIFY2(r.ok, qPrintable(r.reason));
    QCOMPARE(contents(path(name)), expected);
}

void TestSaveLoadData::saveReplacesWhatTheFileHeld()
{
    put(path("a.csv"), "old,line\nanother,old,line\n");
    QVERIFY(util::saveToFile({{QStringLiteral("new")}}, path("a.csv")));
    QCOMPARE(contents(path("a.csv")), QByteArray("new\n"));
}

void TestSaveLoadData::appendCreatesAMissingFileAndKeepsEarlierLines()
{
    const QString file = path("live.txt");
    QVERIFY(util::appendToFile(kTwoRows, file));
    QVERIFY(util::appendToFile({{QStringLiteral("12:00:02"), qint64(0)}}, file));
    QCOMPARE(contents(file), QByteArray("Time\tSMU 1 V (V)\n12:00:01\t0.5\n12:00:02\t0\n"));
}

void TestSaveLoadData::appendOfAnEmptyTableAddsNothing()
{
    put(path("a.csv"), "kept\n");
    QVERIFY(util::appendToFile({}, path("a.csv")));
    QCOMPARE(contents(path("a.csv")), QByteArray("kept\n"));
}

void TestSaveLoadData::readOnlyTargetIsRefusedAndUnchanged_data()
{
    QTest::addColumn<bool>("append");
    QTest::newRow("save") << false;
    QTest::newRow("append") << true;
}

void TestSaveLoadData::readOnlyTargetIsRefusedAndUnchanged()
{
    QFETCH(bool, append);
    const QString file = path("ro.csv");
    put(file, "precious\n");
    // The temporary directory is opened to everyone so the unprivileged child can reach the file.
    // Because the directory is writable too, the refusal has to come from the file's own read-only
    // bits.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777)));
    QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ReadOther));
    QVERIFY(refusedForUnprivileged([&] {
        return append ? util::appendToFile(kTwoRows, file) : util::saveToFile(kTwoRows, file);
    }));
    QCOMPARE(contents(file), QByteArray("precious\n"));
}

void TestSaveLoadData::newFileInAReadOnlyDirectoryIsRefused()
{
    const QString dir = path("locked");
    QVERIFY(QDir().mkdir(dir));
    QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777)));
    // Read and execute for everyone but no write, so no new file can be created inside.
    QVERIFY(QFile::setPermissions(dir, QFileDevice::Permissions(0x5555)));
    QVERIFY(refusedForUnprivileged([&] { return util::saveToFile(kTwoRows, dir + "/new.csv"); }));
    QVERIFY(!QFile::exists(dir + "/new.csv"));
}

void TestSaveLoadData::fullDiskIsReportedWithItsReason()
{
    if (!QFile::exists("/dev/full"))
        QSKIP("no /dev/full here");
    for (bool append : {false, true}) {
        // /dev/full can be opened, but every write to it fails for lack of space, so the error
        // must not be classed as a permission refusal.
        const util::SaveResult r = append ? util::appendToFile(kTwoRows, "/dev/full")
                                          : util::saveToFile(kTwoRows, "/dev/full");
        QVERIFY(!r.ok);
        QVERIFY(!r.permissionDenied);
        QVERIFY2(!r.reason.isEmpty(), "the reason is reported");
    }
    // The device was written, never replaced.
    struct stat st {
    };
    // A save that put a regular file in the device's place would fail the character-device check
    // below.
    QCOMPARE(::stat("/dev/full", &st), 0);
    QVERIFY(S_ISCHR(st.st_mode));
}

void TestSaveLoadData::missingDirectoryIsReportedWithItsReason()
{
    const QString file = path("no/such/dir/a.csv");
    // Neither save nor append succeeds under missing parent directories, and the failure is not
    // classed as a permission refusal.
    for (bool append : {false, true}) {
        const util::SaveResult r =
            append ? util::appendToFile(kTwoRows, file) : util::saveToFile(kTwoRows, file);
        QVERIFY(!r.ok);
        QVERIFY(!r.permissionDenied);
        QVERIFY(!r.reason.isEmpty());
    }
}

void TestSaveLoadData::failedSaveKeepsTheOldContent()
{
    // A file-size limit makes the write run out of room half-way, like a full disk.
    const QString file = path("keep.csv");
    put(file, "old content\n");
    Table big;
    // Each row is 12 to 14 bytes, so 200 rows run well past the 64-byte limit set below.
    for (int i = 0; i < 200; ++i)
        big << Row{QStringLiteral("row"), qint64(i), 0.125};
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 64;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const util::SaveResult r = util::saveToFile(big, file);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // The checks come only after the limit and the handler are restored, because a failing check
    // returns at once and would leave them set for later tests.
    QVERIFY(!r.ok);
    QVERIFY(!r.reason.isEmpty());
    QCOMPARE(contents(file), QByteArray("old content\n"));
    // Hidden entries are listed too, so a dot-named temporary file would also show up.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"keep.csv"}); // no temporary file left behind
}

QTEST_GUILESS_MAIN(TestSaveLoadData)
#include "tst_saveloaddata.moc"
