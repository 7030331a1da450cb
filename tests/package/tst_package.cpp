// The Debian package as dpkg sees it: its control fields and dependencies, the files it puts
// under /usr, and its programs run from an extracted copy, away from the build tree.
#include "RunProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

using packagetest::Result;
using packagetest::run;

// "a (>= 1), b | c (<< 2)" -> [[a (>= 1)], [b, c (<< 2)]].
QVector<QStringList> clauses(const QString& depends)
{
    // Commas separate clauses, all of which must hold; "|" separates alternatives, any one of
    // which meets its clause. SkipEmptyParts drops the empty pieces a trailing comma would leave,
    // and trimming removes the spaces around each alternative.
    QVector<QStringList> all;
    for (const QString& clause : depends.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QStringList alternatives;
        for (const QString& a : clause.split(QLatin1Char('|'), Qt::SkipEmptyParts))
            alternatives.append(a.trimmed());
        all.append(alternatives);
    }
    return all;
}

QString packageName(const QString& alternative)
{
    // The first word, then whatever comes before an architecture qualifier: "libc6 (>= 2.34)"
    // gives "libc6" and "python3:any" gives "python3". Versions are ignored.
    return alternative.section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0);
}

bool isElf(const QString& path)
{
    // An unreadable file, or one shorter than four bytes, reads as not ELF.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("\x7f"
                                                                        "ELF");
}

} // namespace

// initTestCase finds the one package, extracts it once into m_root and lists its paths into
// m_files; every later case reads these and so relies on initTestCase having run first.
class TestPackage : public QObject
{
    Q_OBJECT

    QString m_deb;
    QTemporaryDir m_root; // the package extracted
    QStringList m_files;  // its paths as dpkg-deb -c lists them, "usr/bin/velmor-cli"

    QString field(const QString& name) const
    {
        // One process per call; the field's value is trimmed and comes out empty when the field is
        // absent or dpkg-deb fails.
        return run(QStringLiteral("dpkg-deb"), {"-f", m_deb, name}).out.trimmed();
    }

    // Every ELF file of the package, extracted.
    QStringList elfFiles() const
    {
        QStringList found;
        for (const QString& f : m_files) {
            const QString path = m_root.filePath(f);
            // isFile follows symbolic links, so a link to an ELF file is listed as well as the
            // file it points at.
            if (QFileInfo(path).isFile() && isElf(path))
                found.append(path);
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        // Exactly one package must match, so a stale package of another version left in the folder
        // fails the run instead of being picked at random.
        const QStringList debs = QDir(QStringLiteral(VELMOR_DEB_DIR))
                                     .entryList({"velmor-front-panel_*.deb"}, QDir::Files);
        QVERIFY2(debs.size() == 1, qPrintable("expected one package in " VELMOR_DEB_DIR ", found " +
                                              debs.join(QLatin1Char(' '))));
        m_deb = QDir(QStringLiteral(VELMOR_DEB_DIR)).filePath(debs.first());
        QVERIFY(m_root.isValid());
        // dpkg-deb -x unpacks only the data files, not the control files.
        const Result extracted = run(QStringLiteral("dpkg-deb"), {"-x", m_deb, m_root.path()});
        QVERIFY2(extracted.exitCode == 0, qPrintable(extracted.err));
        const Result listed = run(QStringLiteral("dpkg-deb"), {"-c", m_deb});
        QVERIFY2(listed.exitCode == 0, qPrintable(listed.err));
        // "-rwxr-xr-x root/root 451840 2026-12-16 18:36 ./usr/bin/velmor-cli"
        for (const QString& line : listed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // Field five, counting from zero and skipping the runs of spaces, is the path after
            // the date and time in the example line above.
            QString path = line.section(QLatin1Char(' '), 5, 5, QString::SectionSkipEmpty);
            // "./usr/bin/velmor-cli" becomes "usr/bin/velmor-cli", the form every case compares
            // with.
            if (path.startsWith(QLatin1String("./")))
                path.remove(0, 2);
            // Directory entries end in "/" and are dropped, so m_files holds only files and links.
            if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
                m_files.append(path);
        }
        QVERIFY(!m_files.isEmpty());
    }

    void controlFieldsNameThePackage()
    {
        QCOMPARE(field("Package"), QString("velmor-front-panel"));
        QCOMPARE(field("Version"), QString(VELMOR_VERSION));
        // The package is built for the machine the tests run on, so its Architecture is the one
        // dpkg reports here.
        QCOMPARE(field("Architecture"),
                 run(QStringLiteral("dpkg"), {"--print-architecture"}).out.trimmed());
        QVERIFY(!field("Maintainer").isEmpty());
        QVERIFY(!field("Description").isEmpty());
        // The file name must follow the name_version_architecture.deb form built from the fields
        // themselves.
        QCOMPARE(QFileInfo(m_deb).fileName(), QStringLiteral("velmor-front-panel_%1_%2.deb")
                                                  .arg(VELMOR_VERSION, field("Architecture")));
    }

    // Whatever the binaries link must be declared, or apt leaves it out on a fresh system.
    void dependenciesCoverEveryLinkedLibrary()
    {
        const QStringList binaries = elfFiles();
        // At least the three programs are ELF files.
        QVERIFY(binaries.size() >= 3);
        // dpkg-shlibdeps reads the package's name from a debian/control in its folder.
        QTemporaryDir scratch;
        QVERIFY(QDir(scratch.path()).mkpath("debian"));
        QFile control(scratch.filePath("debian/control"));
        QVERIFY(control.open(QIODevice::WriteOnly));
        // Only the fields dpkg-shlibdeps needs to name the package.
        control.write("Source: velmor-front-panel\n\nPackage: velmor-front-panel\n"
                      "Architecture: any\n");
        control.close();
        // -O prints the substitution variables to standard output instead of writing a substvars
        // file; each binary is passed with its own -e.
        QStringList args{"-O"};
        for (const QString& b : binaries)
            args << "-e" << b;
        const Result shlibs = run(QStringLiteral("dpkg-shlibdeps"), args,
                                  QProcessEnvironment::systemEnvironment(), scratch.path());
        // run gives -1 when the program could not start, taken here as the tool not being
        // installed.
        if (shlibs.exitCode == -1)
            QSKIP("dpkg-shlibdeps (dpkg-dev) is not installed");
        QVERIFY2(shlibs.exitCode == 0, qPrintable(shlibs.err));
        // The output reads "shlibs:Depends=libc6 (>= 2.34), ..."; everything after the first "="
        // is the list the binaries need.
        const QString needed = shlibs.out.trimmed().section(QLatin1Char('='), 1);
        QVERIFY2(!needed.isEmpty(), qPrintable(shlibs.out));

        // Only package names are compared, not versions; versions are checked by the next case.
        QStringList declared;
        for (const QStringList& clause : clauses(field("Depends")))
            for (const QString& a : clause)
                declared.append(packageName(a));
        // A needed clause is covered when any of its alternatives is named anywhere in Depends.
        for (const QStringList& clause : clauses(needed)) {
            const bool covered = std::any_of(clause.begin(), clause.end(), [&](const QString& a) {
                return declared.contains(packageName(a));
            });
            QVERIFY2(covered,
                     qPrintable(clause.join(" | ") + " is not in Depends: " + field("Depends")));
        }
    }

    // Every name exists and every version can be met: this machine has what the binaries were
    // built against, so a dependency it cannot satisfy is a typo or an impossible version.
    void dependenciesAreSatisfiedWhereTheyWereBuilt()
    {
        const QString depends = field("Depends");
        QVERIFY(!depends.isEmpty());
        // Group 1 is the name, 2 the relation and 3 the version: "libc6 (>= 2.34)" gives "libc6",
        // ">=" and "2.34"; an unversioned name leaves groups 2 and 3 empty.
        static const QRegularExpression kAlternative(
            QStringLiteral("^([^\\s(]+)(?:\\s*\\(\\s*([<>=]+)\\s*([^)\\s]+)\\s*\\))?$"));
        for (const QStringList& clause : clauses(depends)) {
            bool met = false;
            for (const QString& a : clause) {
                const QRegularExpressionMatch m = kAlternative.match(a);
                QVERIFY2(m.hasMatch(), qPrintable("not a dependency: " + a));
                // With this format a fully installed package prints "install ok installed" then
                // its version; an unknown package makes dpkg-query exit non-zero.
                const Result installed = run(QStringLiteral("dpkg-query"),
                                             {"-W", "-f", "${Status} ${Version}", m.captured(1)});
                // A package in any other state, such as removed with its configuration kept, does
                // not meet the alternative.
                if (installed.exitCode != 0 ||
                    !installed.out.startsWith(QLatin1String("install ok installed ")))
                    continue;
                // An unversioned alternative is met by being installed at all.
                if (m.captured(2).isEmpty()) {
                    met = true;
                    break;
                }
                // The fourth word onward is the installed version.
                const QString version = installed.out.section(QLatin1Char(' '), 3);
                // Maps Depends relations to the names dpkg --compare-versions takes; it exits 0
                // when the relation holds.
                const QMap<QString, QString> relation{
                    {">=", "ge"}, {"<<", "lt"}, {"<=", "le"}, {">>", "gt"}, {"=", "eq"}};
                QVERIFY2(relation.contains(m.captured(2)), qPrintable(a));
                if (run(QStringLiteral("dpkg"), {"--compare-versions", version,
                                                 relation.value(m.captured(2)), m.captured(3)})
                        .exitCode == 0) {
                    met = true;
                    break;
                }
            }
            // Each clause needs at least one alternative met on this machine.
            QVERIFY2(met, qPrintable("not installed here: " + clause.join(" | ")));
        }
#ifdef VELMOR_PYTHON_MODULE
        // python3 must appear as a whole name, at the start or after ", " and before a space,
        // comma or the end, so "python3-numpy" alone does not count.
        QVERIFY2(depends.contains(QRegularExpression("(^|, )python3( |,|$)")), qPrintable(depends));
#endif
    }

    void packageHoldsTheProgramsAndTheirFiles_data()
    {
        QTest::addColumn<QString>("pattern");
        for (const char* program : {"velmor-front-panel", "velmor-cli", "velmor-sim"})
            QTest::newRow(program) << QStringLiteral("^usr/bin/%1$").arg(program);
        QTest::newRow("desktop entry") << "^usr/share/applications/velmor-front-panel\\.desktop$";
        QTest::newRow("icon 48x48")
            << "^usr/share/icons/hicolor/48x48/apps/velmor-front-panel\\.png$";
        QTest::newRow("icon 256x256")
            << "^usr/share/icons/hicolor/256x256/apps/velmor-front-panel\\.png$";
        QTest::newRow("README") << "^usr/share/doc/velmor-front-panel/README\\.md$";
        QTest::newRow("velmor-cli README") << "^usr/share/doc/velmor-front-panel/velmor-cli\\.md$";
        QTest::newRow("licence") << "^usr/share/doc/velmor-front-panel/copyright$";
        QTest::newRow("changelog") << "^usr/share/doc/velmor-front-panel/changelog\\.gz$";
        QTest::newRow("velmor-sim README") << "^usr/share/doc/velmor-front-panel/velmor-sim\\.md$";
#ifdef VELMOR_MAN_PAGES
        for (const char* program : {"velmor-front-panel", "velmor-cli", "velmor-sim"})
            QTest::newRow(qPrintable(QStringLiteral("manual page %1").arg(program)))
                << QStringLiteral("^usr/share/man/man1/%1\\.1\\.gz$").arg(program);
#endif
#ifdef VELMOR_PYTHON_MODULE
        // Where Debian's python3 looks.
        QTest::newRow("python module") << "^usr/lib/python3/dist-packages/velmor[.][^/]*so$";
        QTest::newRow("python README") << "^usr/share/doc/velmor-front-panel/python/README\\.md$";
        QTest::newRow("python examples")
            << "^usr/share/doc/velmor-front-panel/python/examples/diode_iv\\.py$";
#endif
    }
    void packageHoldsTheProgramsAndTheirFiles()
    {
        QFETCH(QString, pattern);
        // A failure prints every path the package holds.
        QVERIFY2(!m_files.filter(QRegularExpression(pattern)).isEmpty(),
                 qPrintable(m_files.join(QLatin1Char('\n'))));
    }

    // The benchmark build connects and switches outputs on from the environment: never shipped,
    // and the shipped program carries none of its hooks.
    void packageLeavesOutTheBenchmarkHooks()
    {
        // A plain string filter matches anywhere in a path, so the bench program in any folder
        // fails the case.
        QVERIFY2(m_files.filter(QStringLiteral("velmor-front-panel-bench")).isEmpty(),
                 qPrintable(m_files.join(QLatin1Char('\n'))));
        QFile program(m_root.filePath("usr/bin/velmor-front-panel"));
        QVERIFY(program.open(QIODevice::ReadOnly));
        const QByteArray bytes = program.readAll();
        // A lookup of either variable by name would leave that name among the program's bytes.
        for (const char* variable : {"VELMOR_AUTOCONNECT", "VELMOR_AUTOON"})
            QVERIFY2(!bytes.contains(variable), variable);
    }

    // Debian's machine-readable form, pointing at the system's copy of the licence rather than
    // carrying the whole text.
    void copyrightIsMachineReadable()
    {
        QFile file(m_root.filePath("usr/share/doc/velmor-front-panel/copyright"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.startsWith(QLatin1String(
                     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")),
                 qPrintable(text.left(200)));
        // MultilineOption lets ^ and $ match at each line, so this finds a "Files: *" stanza
        // anywhere in the file.
        QVERIFY(
            text.contains(QRegularExpression("^Files: \\*$", QRegularExpression::MultilineOption)));
        QVERIFY(text.contains(QLatin1String("/usr/share/common-licenses/GPL-3")));
        // The phrase only appears when the licence's full text has been copied in.
        QVERIFY2(!text.contains(QLatin1String("TERMS AND CONDITIONS")), "the full licence text");
    }

    // The changelog names this version and is readable once unzipped.
    void changelogNamesThisVersion()
    {
        // gzip -dc writes the unzipped text to standard output and leaves the file as it is.
        const Result unzipped =
            run(QStringLiteral("gzip"),
                {"-dc", m_root.filePath("usr/share/doc/velmor-front-panel/changelog.gz")});
        QCOMPARE(unzipped.exitCode, 0);
        // The first entry must be this version's.
        QVERIFY2(
            unzipped.out.startsWith(QStringLiteral("velmor-front-panel (%1) ").arg(VELMOR_VERSION)),
            qPrintable(unzipped.out));
        // The trailer line reads " -- " then the maintainer, two spaces and the date; the text
        // between must equal the Maintainer field exactly.
        QCOMPARE(
            unzipped.out.section(QLatin1String("\n -- "), 1).section(QLatin1String("  "), 0, 0),
            field("Maintainer"));
    }

    // Built as Debian builds its own: position-independent, the GOT read-only and bound at start,
    // and stripped of the toolchain's .comment.
    void binariesAreHardenedAndStripped()
    {
        const QStringList binaries = elfFiles();
        QVERIFY(binaries.size() >= 3);
        for (const QString& b : binaries) {
            // -h, -l, -d and -S print the file header, program headers, dynamic section and
            // section headers; -W keeps each entry on one line so the patterns below can match.
            const Result header = run(QStringLiteral("readelf"), {"-h", "-l", "-d", "-S", "-W", b});
            // The check on the first binary stands for all of them.
            if (header.exitCode == -1)
                QSKIP("readelf (binutils) is not installed");
            QCOMPARE(header.exitCode, 0);
            const QString name = QFileInfo(b).fileName();
            // Type DYN marks a position-independent executable or a shared library.
            QVERIFY2(header.out.contains(QRegularExpression("Type:\\s+DYN")), qPrintable(name));
            // The GNU_RELRO segment is made read-only after relocation.
            QVERIFY2(header.out.contains(QLatin1String("GNU_RELRO")), qPrintable(name));
            // Immediate binding shows as NOW in either the FLAGS or the FLAGS_1 entry.
            QVERIFY2(header.out.contains(QRegularExpression("\\((FLAGS|FLAGS_1)\\).*\\bNOW\\b")),
                     qPrintable(name));
            // A section header line reads "] .comment " when the section is still present.
            QVERIFY2(!header.out.contains(QRegularExpression("\\]\\s+\\.comment\\s")),
                     qPrintable(name));
        }
    }

    // What a packager runs first. Errors and warnings fail; infos and pedantic notes are shown.
    void lintianReportsNoErrorsOrWarnings()
    {
        // --pedantic, -I and -E show pedantic, informational and experimental tags; a display
        // limit of 0 shows every repeat, and --fail-on sets the exit code for errors and warnings.
        const Result lintian =
            run(QStringLiteral("lintian"), {"--pedantic", "-I", "-E", "--tag-display-limit", "0",
                                            "--fail-on", "error,warning", m_deb});
        if (lintian.exitCode == -1)
            QSKIP("lintian is not installed");
        for (const QString& tag : lintian.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            qInfo("%s", qPrintable(tag));
        // 1: lintian itself failed; 2: an error or a warning.
        QVERIFY2(lintian.exitCode != 1, qPrintable(lintian.err));
        // Checked apart from the exit code, so the failure shows the offending tags.
        QVERIFY2(!lintian.out.contains(
                     QRegularExpression("^[EW]: ", QRegularExpression::MultilineOption)),
                 qPrintable(lintian.out));
        QCOMPARE(lintian.exitCode, 0);
    }

    void everythingIsUnderUsr()
    {
        // filter keeps the order, so equality holds only when every path begins with "usr/".
        QCOMPARE(m_files.filter(QRegularExpression("^usr/")), m_files);
    }

    // The launcher must find the program and the icon the package installs.
    void desktopEntryNamesPackagedFiles()
    {
        // The desktop entry's key=value lines are read as INI; the first word of Exec,
        // "velmor-front-panel %F" giving "velmor-front-panel", is the program looked up in
        // usr/bin.
        QSettings entry(m_root.filePath("usr/share/applications/velmor-front-panel.desktop"),
                        QSettings::IniFormat);
        entry.beginGroup("Desktop Entry");
        const QString exec = entry.value("Exec").toString().section(QLatin1Char(' '), 0, 0);
        const QString icon = entry.value("Icon").toString();
        QVERIFY(!exec.isEmpty() && !icon.isEmpty());
        QVERIFY2(m_files.contains("usr/bin/" + exec), qPrintable(exec));
        // Icon is a bare name; it is escaped so its dots match literally, and any WxH size folder
        // under hicolor counts.
        QVERIFY2(!m_files
                      .filter(QRegularExpression(
                          QStringLiteral("^usr/share/icons/hicolor/[0-9]+x[0-9]+/apps/%1\\.png$")
                              .arg(QRegularExpression::escape(icon))))
                      .isEmpty(),
                 qPrintable(icon));
    }

    // Run from the extracted copy with nothing pointing back at the build tree: no library
    // path, no run path in the binaries.
    void extractedProgramsRunOnTheirOwn_data()
    {
        QTest::addColumn<QString>("program");
        for (const char* program : {"velmor-cli", "velmor-sim", "velmor-front-panel"})
            QTest::newRow(program) << program;
    }
    void extractedProgramsRunOnTheirOwn()
    {
        QFETCH(QString, program);
        const QString path = m_root.filePath("usr/bin/" + program);
        // readelf -d prints the dynamic section, where a run path would appear.
        const Result dynamic = run(QStringLiteral("readelf"), {"-d", path});
        if (dynamic.exitCode == -1)
            QSKIP("readelf (binutils) is not installed");
        QVERIFY2(!dynamic.out.contains(QRegularExpression("\\((RPATH|RUNPATH)\\)")),
                 qPrintable(dynamic.out));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without LD_LIBRARY_PATH, libraries come only from the system's default search.
        env.remove("LD_LIBRARY_PATH");
        // The offscreen platform lets the GUI program start with no display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Run inside the extracted copy, away from the build tree.
        const Result version = run(path, {"--version"}, env, m_root.path());
        QCOMPARE(version.exitCode, 0);
        // The output is the program's name, a space and the package's version.
        QCOMPARE(version.out.trimmed(), program + ' ' + QStringLiteral(VELMOR_VERSION));
    }

#ifdef VELMOR_PYTHON_MODULE
    void pythonModuleImportsFromThePackage()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("LD_LIBRARY_PATH");
        // Points the interpreter at the extracted dist-packages folder only.
        env.insert("PYTHONPATH", m_root.filePath("usr/lib/python3/dist-packages"));
        env.insert("PYTHONDONTWRITEBYTECODE", "1");
        // Debian's interpreter, the one the dependency names.
        const QString python = QFileInfo::exists("/usr/bin/python3")
                                   ? QStringLiteral("/usr/bin/python3")
                                   : QStringLiteral("python3");
        const Result imported =
            run(python, {"-c", "import velmor; print(velmor.__file__)"}, env, m_root.path());
        QVERIFY2(imported.exitCode == 0, qPrintable(imported.err));
        // __file__ starting with m_root shows the module came from the extracted package.
        QVERIFY2(imported.out.startsWith(m_root.path()), qPrintable(imported.out));
    }
#endif
};

// A QCoreApplication runs the suite; the programs under test start as separate processes.
QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
