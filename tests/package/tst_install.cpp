// `cmake --install` of this build tree into a scratch DESTDIR, for the prefixes people use: the
// programs' manual pages and the documentation land under the prefix, and the Python module in
// the folder the interpreter itself searches for that prefix.
#include "RunProgram.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

using packagetest::Result;
using packagetest::run;

// Paths under root, relative to it, "usr/local/bin/velmor-cli".
QStringList filesUnder(const QString& root)
{
    QStringList found;
    // Only files are listed, not directories; QDir::Hidden keeps dot-files in the list, so a
    // hidden file installed outside the prefix still fails the check.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(root).relativeFilePath(it.next()));
    // Sorted so that a failure message prints the installed tree in order.
    found.sort();
    return found;
}

} // namespace

// Each case runs a real install into its own fresh temporary DESTDIR, so the cases share no state
// and can run in any order.
class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void installPutsEverythingUnderThePrefix_data()
    {
        QTest::addColumn<QString>("prefix");
        // Whether the interpreter searches the module's folder with no PYTHONPATH.
        QTest::addColumn<bool>("onPythonPath");
        // The interpreter's search list holds folders under /usr/local and /usr, but not under an
        // unrelated prefix such as /opt/velmor.
        QTest::newRow("/usr/local") << "/usr/local" << true;
        QTest::newRow("/usr") << "/usr" << true;
        QTest::newRow("/opt/velmor") << "/opt/velmor" << false;
    }
    void installPutsEverythingUnderThePrefix()
    {
        QFETCH(QString, prefix);
        QFETCH(bool, onPythonPath);
        QTemporaryDir destdir;
        QVERIFY(destdir.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With DESTDIR set, cmake writes each file to DESTDIR plus its prefixed path, so even the
        // /usr prefix installs into the scratch folder.
        env.insert("DESTDIR", destdir.path());
        const Result installed = run(QStringLiteral(VELMOR_CMAKE),
                                     {"--install", VELMOR_BUILD_DIR, "--prefix", prefix}, env);
        QVERIFY2(installed.exitCode == 0, qPrintable(installed.out + installed.err));

        const QStringList files = filesUnder(destdir.path());
        // prefix.mid(1) drops the leading slash: "/opt/velmor" gives "opt/velmor/". The trailing
        // slash keeps a sibling such as "opt/velmorx/" from passing.
        const QString under = prefix.mid(1) + '/'; // "usr/local/"
        for (const QString& f : files)
            QVERIFY2(f.startsWith(under), qPrintable(f));

        QStringList expected;
        // Each program's binary, plus its gzipped manual page when the build makes them.
        for (const char* program : {"velmor-front-panel", "velmor-cli", "velmor-sim"}) {
            expected << QStringLiteral("bin/%1").arg(program);
#ifdef VELMOR_MAN_PAGES
            expected << QStringLiteral("share/man/man1/%1.1.gz").arg(program);
#endif
        }
        const QString doc = QStringLiteral("share/doc/velmor-front-panel/");
        expected << doc + "README.md" << doc + "velmor-cli.md" << doc + "velmor-sim.md"
                 << doc + "copyright";
#ifdef VELMOR_PYTHON_MODULE
        expected << doc + "python/README.md" << doc + "python/examples/diode_iv.py";
#endif
        // A missing file fails with the whole installed list, so a file put in the wrong folder is
        // easy to spot.
        for (const QString& e : expected)
            QVERIFY2(files.contains(under + e), qPrintable(e + " missing:\n" + files.join('\n')));

#ifdef VELMOR_PYTHON_MODULE
        // Matches the extension module's file name, "velmor." followed by any tag and ".so", in
        // whatever folder it was installed.
        const QStringList modules =
            files.filter(QRegularExpression(QStringLiteral("/velmor\\.[^/]*\\.so$")));
        // Exactly one copy of the module may be installed.
        QCOMPARE(modules.size(), 1);
        // The module's folder as the installed system sees it: the DESTDIR-relative folder with
        // its leading "/" put back.
        const QString moduleDir = '/' + QFileInfo(modules.first()).path();
        QVERIFY2(QFileInfo::exists(destdir.filePath(moduleDir.mid(1) + "/velmor.pyi")),
                 "the stubs belong beside the module");
        // The interpreter's own list, not a copy of the rule that chose the folder.
        const Result path =
            run(QStringLiteral(VELMOR_PYTHON), {"-c", "import sys; print('\\n'.join(sys.path))"});
        QCOMPARE(path.exitCode, 0);
        const QStringList searched = path.out.split('\n', Qt::SkipEmptyParts);
        // The comparison with onPythonPath also checks the other case: for a prefix outside the
        // search list the folder must be absent.
        QVERIFY2(searched.contains(moduleDir) == onPythonPath,
                 qPrintable(moduleDir + (onPythonPath ? " not in " : " in ") + searched.join(' ')));
        // Wherever the folder is, it stays inside the prefix.
        QVERIFY2(moduleDir.startsWith(prefix + '/'), qPrintable(moduleDir));

        // And it imports from there.
        QProcessEnvironment pyEnv = QProcessEnvironment::systemEnvironment();
        // PYTHONPATH points at the copy inside DESTDIR, since the folder on the real system does
        // not hold this install.
        pyEnv.insert("PYTHONPATH", destdir.filePath(moduleDir.mid(1)));
        pyEnv.insert("PYTHONDONTWRITEBYTECODE", "1");
        const Result imported = run(QStringLiteral(VELMOR_PYTHON),
                                    {"-c", "import velmor; print(velmor.__file__)"}, pyEnv);
        QVERIFY2(imported.exitCode == 0, qPrintable(imported.err));
        // The printed __file__ starting with the DESTDIR path proves this copy was imported, not
        // another one found elsewhere on the path.
        QVERIFY2(imported.out.startsWith(destdir.path()), qPrintable(imported.out));
#else
        // Without the module, the column is fetched but has nothing to check.
        Q_UNUSED(onPythonPath)
#endif
    }

    // The installed README names the tools' READMEs by their installed names; the repository's
    // README keeps its own links.
    void installedReadmeLinksResolve()
    {
        QTemporaryDir destdir;
        QVERIFY(destdir.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DESTDIR", destdir.path());
        // Installed at /usr only; the links depend on the documentation's layout, not on the
        // prefix.
        const Result installed = run(QStringLiteral(VELMOR_CMAKE),
                                     {"--install", VELMOR_BUILD_DIR, "--prefix", "/usr"}, env);
        QVERIFY2(installed.exitCode == 0, qPrintable(installed.out + installed.err));
        const QString doc = destdir.filePath("usr/share/doc/velmor-front-panel");
        int links = 0;
        // Every Markdown file under the documentation folder, the python subfolder's README
        // included.
        QDirIterator it(doc, {"*.md"}, QDir::Files, QDirIterator::Subdirectories);
        // Captures a Markdown link's target, text up to ")" with no whitespace:
        // "[CLI](velmor-cli.md)" captures "velmor-cli.md".
        static const QRegularExpression kLink(QStringLiteral("\\]\\(([^)\\s]+)\\)"));
        while (it.hasNext()) {
            const QString md = it.next();
            QFile file(md);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            auto matches = kLink.globalMatch(text);
            while (matches.hasNext()) {
                QString target = matches.next().captured(1);
                // Web addresses, anchors within the same page and mail links point at nothing
                // installed, so they are not checked.
                if (target.contains(QLatin1String("://")) || target.startsWith('#') ||
                    target.startsWith(QLatin1String("mailto:")))
                    continue;
                // Drops an anchor: "velmor-sim.md#usage" becomes "velmor-sim.md".
                target = target.section('#', 0, 0);
                ++links;
                // Resolved against the linking file's own folder, as a Markdown viewer does.
                QVERIFY2(QFileInfo::exists(QFileInfo(md).dir().filePath(target)),
                         qPrintable(QDir(doc).relativeFilePath(md) + " links to " + target +
                                    ", which is not installed"));
            }
        }
        // A zero count means the pattern found no links at all, so the loop above proved nothing.
        QVERIFY2(links > 0, "the installed READMEs link to nothing installed: read wrongly?");
    }
};

// Runs the suite under a QCoreApplication; no display is needed.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
