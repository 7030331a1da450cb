// Data files under storage faults, read back by a standard CSV reader (Python's csv module, the
// kind of program our users open these files with). The refusals, missing directories and
// /dev/full of a single save are the util suite's; here: a disk that fills up part-way through
// the live stream and through a save, and the written files parsed by a reader we did not write.
//
// A full disk is a file-size limit (RLIMIT_FSIZE, with SIGXFSZ ignored): writes past it fail with
// EFBIG after writing what fits, exactly like ENOSPC on a disk that fills during a write.
#include "util/SaveLoadData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// The rows as Python's csv.reader (strict) sees them; a list of lists of texts.
QList<QStringList> readWithPython(const QString& path, QChar delimiter)
{
    QProcess p;
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import csv, json, sys\n"
                            "with open(sys.argv[1], newline='') as f:\n"
                            "    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2], "
                            "strict=True))))"),
             path, QString(delimiter)});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning("python3 could not read %s: %s", qPrintable(path),
                 p.readAllStandardError().data());
        return {};
    }
    QList<QStringList> rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells << cell.toString();
        rows << cells;
    }
    return rows;
}

// What a row must read back as.
QStringList expectedCells(const util::Row& row)
{
    QStringList cells;
    for (const util::Cell& c : row) {
        if (const auto* s = std::get_if<QString>(&c))
            cells << *s;
        else if (const auto* i = std::get_if<qint64>(&c))
            cells << QString::number(*i);
        else if (const auto* d = std::get_if<double>(&c))
            cells << QString::number(*d, 'g', 17); // compared as numbers below
        else
            cells << QString();
    }
    return cells;
}

// Cell texts equal, numbers compared by value (the file holds the shortest round-trip form).
bool sameRows(const QList<QStringList>& read, const QList<util::Row>& written)
{
    if (read.size() != written.size())
        return false;
    for (int r = 0; r < read.size(); ++r) {
        const QStringList want = expectedCells(written[r]);
        if (read[r].size() != want.size())
            return false;
        for (int c = 0; c < want.size(); ++c) {
            if (const auto* d = std::get_if<double>(&written[r][c])) {
                bool ok = false;
                if (read[r][c].toDouble(&ok) != *d || !ok)
                    return false;
            } else if (read[r][c] != want[c]) {
                return false;
            }
        }
    }
    return true;
}

// A live data row as the loop emits it: time, then six values, 0 for a channel that is off.
util::Row liveRow(int n)
{
    const double v = 1.0 + n * 1e-3;
    return {QStringLiteral("12:%1:%2")
                .arg(n / 60 % 60, 2, 10, QChar('0'))
                .arg(n % 60, 2, 10, QChar('0')),
            v,
            -v * 1.234567e-7,
            qint64(0),
            qint64(0),
            0.1 + 0.2,
            6.175615574477433e-16};
}

// Limits the size of every file this process writes, for one scope.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit l = m_saved;
        l.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &l) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    bool m_ok = false;
};

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs `attempt` as an unprivileged user (root may write anything, so a child drops to "nobody";
// any other user runs it here). The child's verdict, or nothing when it could not drop.
std::optional<bool> asUnprivileged(const std::function<bool()>& attempt)
{
    if (::geteuid() != 0)
        return attempt();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(attempt() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 2)
        return std::nullopt;
    return WEXITSTATUS(status) == 0;
}

} // namespace

class TestFileFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
    }

    void writtenFilesReadBackWithAStandardReader_data();
    void writtenFilesReadBackWithAStandardReader();
    void streamKeepsEveryWholeRowWhenTheDiskFills_data();
    void streamKeepsEveryWholeRowWhenTheDiskFills();
    void saveOnAFillingDiskKeepsThePreviousContent();
    void saveInAFolderThatMayNotBeWritten_data();
    void saveInAFolderThatMayNotBeWritten();

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
};

void TestFileFaults::writtenFilesReadBackWithAStandardReader_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QChar>("delimiter");
    QTest::newRow("csv") << "table.csv" << QChar(',');
    QTest::newRow("txt") << "table.txt" << QChar('\t');
}

void TestFileFaults::writtenFilesReadBackWithAStandardReader()
{
    // A saved table with a header, absent cells (the IV export pads its shorter columns) and
    // numbers at the edges of the number text; then live rows appended to it.
    QFETCH(QString, name);
    QFETCH(QChar, delimiter);
    const QString path = m_tmp->filePath(name);
    QList<util::Row> rows = {
        {QStringLiteral("Time"), QStringLiteral("SMU 1 V (V)"), QStringLiteral("SMU 1 I (A)")},
        {QStringLiteral("Plot 1 V (V)"), util::Absent{}, 1e16},
        {0.0, -0.0, 1e-05},
        {100.0, 9.999999999999999e-06, qint64(-3)},
        {util::Absent{}, util::Absent{}, util::Absent{}},
    };
    QVERIFY(util::saveToFile(util::Table(rows.begin(), rows.end()), path));
    for (int n = 0; n < 3; ++n) {
        const util::Row row = liveRow(n);
        QVERIFY(util::appendToFile({row}, path));
        rows << row;
    }
    const QList<QStringList> read = readWithPython(path, delimiter);
    QVERIFY2(sameRows(read, rows), contentOf(path).constData());
}

void TestFileFaults::streamKeepsEveryWholeRowWhenTheDiskFills_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QChar>("delimiter");
    QTest::newRow("csv") << "live.csv" << QChar(',');
    QTest::newRow("txt") << "live.txt" << QChar('\t');
}

void TestFileFaults::streamKeepsEveryWholeRowWhenTheDiskFills()
{
    // Rows are streamed one by one while the disk fills. Every row reported as written is in
    // the file, whole; the failing row is reported with its reason and leaves no partial line
    // behind, so the rows streamed once space is back start on a line of their own.
    QFETCH(QString, name);
    QFETCH(QChar, delimiter);
    const QString path = m_tmp->filePath(name);
    // The limit falls in the middle of the sixth row, so the failing write is a short one.
    const QString scratch = m_tmp->filePath(QStringLiteral("scratch") + name);
    for (int n = 0; n < 5; ++n)
        QVERIFY(util::appendToFile({liveRow(n)}, scratch));
    const qint64 limitBytes = QFileInfo(scratch).size() + 10;

    QList<util::Row> written;
    int failures = 0;
    {
        FileSizeLimit limit{rlim_t(limitBytes)};
        QVERIFY(limit.ok());
        for (int n = 0; n < 8; ++n) {
            const util::Row row = liveRow(n);
            const util::SaveResult r = util::appendToFile({row}, path);
            if (r.ok) {
                written << row;
            } else {
                ++failures;
                QVERIFY(!r.permissionDenied);
                QVERIFY(!r.reason.isEmpty());
            }
        }
    }
    QVERIFY(failures > 0);
    QVERIFY(!written.isEmpty());
    QVERIFY2(contentOf(path).endsWith('\n'), "the file ends in a partial line");
    QVERIFY2(sameRows(readWithPython(path, delimiter), written), contentOf(path).right(200));

    // Space is back: streaming goes on, and the file still reads as whole rows.
    const util::Row more = liveRow(99);
    QVERIFY(util::appendToFile({more}, path));
    written << more;
    QVERIFY2(sameRows(readWithPython(path, delimiter), written), contentOf(path).right(200));
}

void TestFileFaults::saveOnAFillingDiskKeepsThePreviousContent()
{
    // A save that runs out of space half-way reports it and leaves the file as it was.
    const QString path = m_tmp->filePath(QStringLiteral("saved.csv"));
    QVERIFY(util::saveToFile({{QStringLiteral("Time")}, liveRow(0)}, path));
    const QByteArray before = contentOf(path);
    util::Table big;
    for (int n = 0; n < 200; ++n)
        big << liveRow(n);
    util::SaveResult r;
    {
        FileSizeLimit limit(4000);
        QVERIFY(limit.ok());
        r = util::saveToFile(big, path);
    }
    QVERIFY(!r.ok);
    QVERIFY(!r.permissionDenied);
    QVERIFY(!r.reason.isEmpty());
    QCOMPARE(contentOf(path), before);
    QCOMPARE(QDir(m_tmp->path()).entryList(QDir::Files), QStringList{"saved.csv"});
}

void TestFileFaults::saveInAFolderThatMayNotBeWritten_data()
{
    QTest::addColumn<bool>("fileWritable");
    QTest::newRow("writable file: written in place") << true;
    QTest::newRow("read-only file: permission denied, unchanged") << false;
}

void TestFileFaults::saveInAFolderThatMayNotBeWritten()
{
    // Nothing can be created beside the file to rename in: a file the user may write is written
    // in place, one they may not is a refused permission.
    QFETCH(bool, fileWritable);
    const QString dir = m_tmp->filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(dir));
    const QString path = dir + QStringLiteral("/saved.csv");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier,content,that,is,longer,than,the,new\n");
    }
    const auto r = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const auto w = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    const auto x = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(m_tmp->path(), r | w | x));
    QVERIFY(QFile::setPermissions(path, fileWritable ? r | w : r));
    QVERIFY(QFile::setPermissions(dir, r | x));
    const QByteArray before = contentOf(path);

    const util::Table rows{{QStringLiteral("Time"), QStringLiteral("SMU 1 V (V)")}, liveRow(1)};
    const std::optional<bool> asExpected = asUnprivileged([&] {
        const util::SaveResult result = util::saveToFile(rows, path);
        return fileWritable ? result.ok
                            : !result.ok && result.permissionDenied &&
                                  result.reason == QStringLiteral("permission was denied");
    });
    QFile::setPermissions(dir, r | w | x); // so the temporary directory can be removed
    if (!asExpected)
        QSKIP("cannot drop to an unprivileged user here");
    QVERIFY(*asExpected);
    if (fileWritable)
        QVERIFY2(sameRows(readWithPython(path, QLatin1Char(',')), rows.toList()),
                 contentOf(path).constData());
    else
        QCOMPARE(contentOf(path), before);
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{"saved.csv"});
}

QTEST_GUILESS_MAIN(TestFileFaults)
#include "tst_filefaults.moc"
