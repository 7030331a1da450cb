// The window's language: the German translation loads for a German locale and the window's texts
// show in German, Qt's own dialogs with them; English locales, a missing translation and the
// Options' "Always use English" keep the English texts exactly; each German text keeps the
// placeholders of its English one.
#include "TestSettings.h"
#include "gui/MainUI.h"
#include "gui/OptionsDialog.h"
#include "main/Translations.h"
#include "util/LanguageOption.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

namespace
{

const QString kQmDir = QStringLiteral(VELMOR_QM_DIR);
const QString kTsFile = QStringLiteral(VELMOR_DE_TS);

// A few texts of the window, as they show: the Options dialog's, the tabs', the connection bar's.
struct Shown {
    QString options, english, tab, connect;
};

Shown shownTexts()
{
    OptionsDialog options;
    MainUI ui;
    return {options.windowTitle(), options.english->text(), ui.windowTabs->tabText(0),
            ui.connbar->connbtn->text()};
}

// What the standard dialogs' buttons say: Qt's own translation.
QString cancelText()
{
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
}

bool hasQtGerman()
{
    return QFile::exists(QDir(QLibraryInfo::location(QLibraryInfo::TranslationsPath))
                             .filePath(QStringLiteral("qtbase_de.qm")));
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT

    // Every translator this suite installed goes, so each case starts in English.
    static void removeTranslators()
    {
        for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }

private slots:
    void initTestCase()
    {
        useTestSettings();
        QSettings().clear();
        QVERIFY2(QFile::exists(kTsFile), qPrintable(kTsFile));
    }
    void cleanup()
    {
        removeTranslators();
        QSettings().clear();
    }

    void englishWithoutTranslation()
    {
        const Shown s = shownTexts();
        QCOMPARE(s.options, QStringLiteral("Options"));
        QCOMPARE(s.english, QStringLiteral("Always use English (from the next start)"));
        QCOMPARE(s.tab, QStringLiteral("Front Panel"));
        QCOMPARE(s.connect, QStringLiteral("Connect"));
    }

    void germanLocaleLoads_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("Germany") << QStringLiteral("de_DE");
        QTest::newRow("Austria") << QStringLiteral("de_AT");
        QTest::newRow("Switzerland") << QStringLiteral("de_CH");
    }
    void germanLocaleLoads()
    {
        if (kQmDir.isEmpty())
            QSKIP("built without Qt's linguist tools: no translation");
        QFETCH(QString, locale);
        QVERIFY(translations::install(*qApp, QLocale(locale), {kQmDir}));
        const Shown s = shownTexts();
        QCOMPARE(s.options, QStringLiteral("Optionen"));
        QCOMPARE(s.english, QStringLiteral("Immer Englisch verwenden (ab dem nächsten Start)"));
        QCOMPARE(s.tab, QStringLiteral("Frontplatte"));
        QCOMPARE(s.connect, QStringLiteral("Verbinden"));
        if (hasQtGerman())
            QCOMPARE(cancelText(), QStringLiteral("Abbrechen"));
    }

    // The first folder with the file wins; folders without one are passed over.
    void searchesTheFolders()
    {
        if (kQmDir.isEmpty())
            QSKIP("built without Qt's linguist tools: no translation");
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        QVERIFY(translations::install(*qApp, QLocale(QStringLiteral("de_DE")),
                                      {empty.path(), QStringLiteral("/nonexistent"), kQmDir}));
        QCOMPARE(shownTexts().tab, QStringLiteral("Frontplatte"));
    }

    // English locales need no file; a language without one stays English, Qt's dialogs too (a
    // German "Abbrechen" beside English texts would be a mixed window).
    void staysEnglish_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("withFiles");
        QTest::newRow("en_US") << QStringLiteral("en_US") << true;
        QTest::newRow("en_GB") << QStringLiteral("en_GB") << true;
        QTest::newRow("C") << QStringLiteral("C") << true;
        QTest::newRow("French, no file") << QStringLiteral("fr_FR") << true;
        QTest::newRow("German, no folder") << QStringLiteral("de_DE") << false;
    }
    void staysEnglish()
    {
        QFETCH(QString, locale);
        QFETCH(bool, withFiles);
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        const QStringList dirs = withFiles ? QStringList{kQmDir} : QStringList{empty.path()};
        QVERIFY(!translations::install(*qApp, QLocale(locale), dirs));
        QVERIFY(qApp->findChildren<QTranslator*>().isEmpty());
        const Shown s = shownTexts();
        QCOMPARE(s.options, QStringLiteral("Options"));
        QCOMPARE(s.tab, QStringLiteral("Front Panel"));
        QCOMPARE(s.connect, QStringLiteral("Connect"));
        QCOMPARE(cancelText(), QStringLiteral("Cancel"));
    }

    // The system's language (German, from main() below) unless the Options say English; the
    // dialog's check box stores the choice on OK only.
    void alwaysEnglishOption()
    {
        if (kQmDir.isEmpty())
            QSKIP("built without Qt's linguist tools: no translation");
        QCOMPARE(QLocale::system().language(), QLocale::German);
        {
            OptionsDialog d;
            QVERIFY(!d.english->isChecked());
            d.english->setChecked(true);
            d.reject();
        }
        QVERIFY(!util::alwaysEnglishOption());
        {
            OptionsDialog d;
            d.english->setChecked(true);
            d.accept();
        }
        QVERIFY(util::alwaysEnglishOption());
        QVERIFY(OptionsDialog().english->isChecked());
        QVERIFY(!translations::installForSystem(*qApp, {kQmDir}));
        QCOMPARE(shownTexts().tab, QStringLiteral("Front Panel"));

        util::setAlwaysEnglishOption(false);
        QVERIFY(translations::installForSystem(*qApp, {kQmDir}));
        QCOMPARE(shownTexts().tab, QStringLiteral("Frontplatte"));
    }

    // A German text that lost or changed a %1 shows the wrong value or a bare "%2"; a finished
    // translation must keep the markers of its English text.
    void germanKeepsPlaceholders()
    {
        QFile file(kTsFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        static const QRegularExpression marker(QStringLiteral("%\\d+"));
        const auto markers = [](const QString& text) {
            QStringList found;
            for (auto it = marker.globalMatch(text); it.hasNext();)
                found << it.next().captured();
            found.sort();
            return found;
        };
        QString source;
        int checked = 0;
        QStringList wrong;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (xml.name() == QLatin1String("translation")) {
                const bool unfinished =
                    xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
                const QString text = xml.readElementText();
                if (unfinished || text.isEmpty())
                    continue;
                ++checked;
                if (markers(source) != markers(text))
                    wrong << source + QStringLiteral(" -> ") + text;
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(checked > 0);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }
};

int main(int argc, char* argv[])
{
    // The system's language for installForSystem: read by QLocale from the environment.
    qputenv("LC_ALL", "de_DE.UTF-8");
    qputenv("LANG", "de_DE.UTF-8");
    QApplication app(argc, argv);
    TestTranslations suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "tst_translations.moc"
