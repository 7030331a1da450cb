// The crash hook: its log entry, the safe opening of the log, and a failure in a slot that
// ends only that slot.
#include "gui/VelmorWidgets.h"
#include "main/CrashHook.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

// Thrower is a slot that counts its calls and then throws. The count shows whether the event loop
// went on delivering after a failure.
class Thrower : public QObject
{
    Q_OBJECT
public:
    int calls = 0;
    void fail()
    {
        ++calls;
        throw std::runtime_error("disk on fire");
    }
};

class TestCrashHook : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    // Shown holds the presenter's four arguments: the software name, the entry's lines, the log
    // path, and why logging failed (empty when it succeeded).
    struct Shown {
        QString software;
        QStringList record;
        QString path;
        QString logFailure;
    };
    QList<Shown> m_shown;

    // The whole log is read; a missing log reads as empty.
    QByteArray logText() const
    {
        QFile f(crash::logPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // The log goes to the temporary directory; point it at one of our own.
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        // The presenter is replaced, so each crash is recorded for inspection instead of being
        // displayed.
        crash::setPresenter(
            [this](const QString& s, const QStringList& r, const QString& p, const QString& f) {
                m_shown.append({s, r, p, f});
            });
    }
    void init()
    {
        m_shown.clear();
        // The hook appends, so each test starts with no log and nothing shown.
        QFile::remove(crash::logPath());
    }

    void logPathIsInTheTemporaryDirectory()
    {
        QCOMPARE(crash::logPath(), m_tmp.path() + QStringLiteral("/Velmor Front Panel.log"));
    }

    void headerLineHasTwoDigitFieldsAndTheVersion()
    {
        const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
        // Every date and time field has two digits: 2024-03-05 14:07:09 becomes "[24-03-05
        // 14:07:09]".
        QCOMPARE(crash::headerLine(when), QStringLiteral("[24-03-05 14:07:09] - v1.2.2.1\n"));
    }

    void failureInASlotIsLoggedShownAndTheLoopGoesOn()
    {
        Thrower thrower;
        // Two zero-delay calls are queued. Both must run, which proves the first throw ended only
        // its own slot.
        QTimer::singleShot(0, &thrower, &Thrower::fail);
        QTimer::singleShot(0, &thrower, &Thrower::fail);
        QTRY_COMPARE_WITH_TIMEOUT(thrower.calls, 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_shown.size(), 2, 10000);

        const Shown& shown = m_shown.first();
        QCOMPARE(shown.software, QStringLiteral("Velmor Front Panel"));
        QCOMPARE(shown.path, crash::logPath());
        QCOMPARE(shown.logFailure, QString());
        QVERIFY(shown.record.first().endsWith(QStringLiteral("] - v1.2.2.1\n")));
        for (const QString& line : shown.record)
            QVERIFY(line.endsWith(QLatin1Char('\n')));
        QVERIFY(shown.record.join(QString()).contains(QStringLiteral("disk on fire")));

        // Both entries accumulate, each exactly the block the dialog shows.
        const QString log = QString::fromUtf8(logText());
        QCOMPARE(log, m_shown[0].record.join(QString()) + m_shown[1].record.join(QString()));
        QCOMPARE(log.count(QStringLiteral("] - v1.2.2.1\n")), 2);
    }

    void appendsToAnEarlierLogWithoutTruncating()
    {
        {
            QFile f(crash::logPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier entry\n");
        }
        // except_hook takes the error's type name, its message and a third string. The entry ends
        // with "type: message".
        crash::except_hook(QStringLiteral("ValueError"), QStringLiteral("bad"),
                           QStringLiteral("a test"));
        const QByteArray log = logText();
        // The earlier content stays intact, and the new entry's header starts right after it.
        QVERIFY(log.startsWith("earlier entry\n["));
        QVERIFY(log.endsWith("ValueError: bad\n"));
    }

    void plantedSymlinkIsNotFollowedAndTheDialogStillShows()
    {
        const QString target = m_tmp.filePath(QStringLiteral("victim"));
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("precious");
        }
        // The log path is made a symbolic link to another file. The hook must not write through
        // the link.
        QVERIFY(QFile::link(target, crash::logPath()));
        crash::except_hook(QStringLiteral("RuntimeError"), QStringLiteral("boom"),
                           QStringLiteral("a test"));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("precious"));
        QCOMPARE(m_shown.size(), 1);
        QCOMPARE(m_shown[0].logFailure,
                 QStringLiteral("it is a symbolic link, which is not followed"));
        // The link is left in place rather than replaced.
        QVERIFY(QFileInfo(crash::logPath()).isSymLink());
    }

    void aLogThatCannotBeWrittenIsNotClaimed()
    {
        // Something else stands at the log's path (root is refused too: a folder cannot be
        // opened for writing).
        QVERIFY(QDir().mkdir(crash::logPath()));
        crash::except_hook(QStringLiteral("RuntimeError"), QStringLiteral("boom"),
                           QStringLiteral("a test"));
        QVERIFY(QDir().rmdir(crash::logPath()));
        QCOMPARE(m_shown.size(), 1);
        // logFailure carries the system's text for the failed open, here EISDIR.
        QCOMPARE(m_shown[0].logFailure, QString::fromLocal8Bit(std::strerror(EISDIR)));
        ErrorDialog dialog(m_shown[0].software, m_shown[0].record, m_shown[0].path,
                           m_shown[0].logFailure);
        QCOMPARE(dialog.text(), QStringLiteral("Velmor Front Panel has encountered an unexpected "
                                               "error.\nIt could not be logged in ") +
                                    crash::logPath() + QStringLiteral(": ") +
                                    QString::fromLocal8Bit(std::strerror(EISDIR)) +
                                    QLatin1Char('.'));
        // When nothing was logged, the dialog must not claim the entry was logged, though its
        // details still carry the error.
        QVERIFY(!dialog.text().contains(QStringLiteral("has been logged")));
        QVERIFY(dialog.detailedText().contains(QStringLiteral("RuntimeError: boom")));
    }

    void newLogIsPrivateToTheUser()
    {
        crash::except_hook(QStringLiteral("E"), QStringLiteral("m"), QStringLiteral("t"));
        // A newly created log must be readable by its owner, with no read or write access for the
        // group or others.
        const QFile::Permissions p = QFileInfo(crash::logPath()).permissions();
        QVERIFY(p & QFile::ReadOwner);
        QVERIFY(
            !(p & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)));
    }
};

int main(int argc, char* argv[])
{
    // The test runs inside a VelmorApplication, whose event loop delivers the timers of the
    // slot-failure test.
    VelmorApplication app(argc, argv);
    TestCrashHook t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_crashhook.moc"
