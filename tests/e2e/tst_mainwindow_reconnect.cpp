// The window with "Reconnect after a lost link" on, against an instrument that drops off the
// link for a while, comes back power-cycled, or stays away while the user disconnects; over TCP
// and over a pseudo-terminal. The option itself in the Options dialog.
#include "E2E.h"
#include "FileLines.h"
#include "gui/OptionsDialog.h"
#include "quorvian/Connection.h"
#include "util/LinkOptions.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>

namespace
{

QJsonObject sidecar(const QString& dataPath)
{
    QFile f(dataPath + QStringLiteral(".json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

} // namespace

class TestMainWindowReconnect : public E2ESuite
{
    Q_OBJECT

    QStringList m_seen; // every text the message line showed while watched

    // Watches the message line until it shows `part`; false when it never did.
    bool shows(const QString& part)
    {
        return QTest::qWaitFor(
            [&] {
                const QString text = e().ui()->errorlog->text();
                if (m_seen.isEmpty() || m_seen.constLast() != text)
                    m_seen << text;
                return text.contains(part);
            },
            kHang);
    }

private slots:
    void initTestCase()
    {
        E2ESuite::initTestCase();
        // A serial reply that never comes fails after this, not after ten seconds.
        quorvian::setFirstByteTimeout(std::chrono::milliseconds(400));
    }

    void theOptionIsOffByDefaultAndKept()
    {
        e().makeWindow();
        e().ui()->connbar->optionsbtn->click();
        auto* d = e().w()->findChild<OptionsDialog*>();
        QVERIFY(d && d->isVisible());
        QVERIFY(!d->reconnect->isChecked());
        QCOMPARE(d->reconnect->text(), QStringLiteral("Reconnect after a lost link, for up to"));
        QCOMPARE(d->reconnectminutes->suffix(), QStringLiteral(" minutes"));
        QVERIFY(!d->reconnectminutes->isEnabled());
        d->reconnect->setChecked(true);
        QVERIFY(d->reconnectminutes->isEnabled());
        d->reconnectminutes->setValue(45);
        d->buttons->button(QDialogButtonBox::Ok)->click();
        QVERIFY(util::reconnectOption());
        QCOMPARE(util::reconnectMinutesOption(), 45);
        QCOMPARE(util::reconnectBound(), std::chrono::milliseconds(45 * 60 * 1000));
    }

    void aLostLinkWhileStreaming_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("fault");   // once the stream has rows
        QTest::addColumn<bool>("disconnect"); // pressed while it waits to try again
        QTest::addColumn<QString>("outcome"); // "resumes" or "stops"
        for (const char* t : {"tcp", "pty"}) {
            QTest::addRow("%s, away for a while", t)
                << t << "smu1 measure=1*away:1200" << false << "resumes";
            QTest::addRow("%s, power-cycled", t)
                << t << "smu1 measure=1*powercycle:700" << false << "stops";
            QTest::addRow("%s, Disconnect while waiting", t)
                << t << "smu1 measure=1*away:60000" << true << "stops";
        }
    }
    void aLostLinkWhileStreaming()
    {
        QFETCH(QString, transport);
        QFETCH(QString, fault);
        QFETCH(bool, disconnect);
        QFETCH(QString, outcome);
        m_seen.clear();
        util::setReconnectOption(true);
        util::setReconnectMinutesOption(5);
        QCOMPARE(e().startAndConnect(transport), QString("Connected"));
        SMUDisplay* smu1 = e().ui()->frontpanel->smu1;
        smu1->voltspin->setValue(0.5);
        smu1->togglebtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(smu1->outcurrent->reading().has_value(), kHang);
        const QString path = m_dir.filePath(QStringLiteral("%1.csv").arg(QTest::currentDataTag()));
        e().ui()->system->saveline->setText(path);
        e().ui()->system->savecheck->click();
        QTRY_VERIFY_WITH_TIMEOUT(fileLines(path).size() >= 4, kHang);

        const int logged = e().log().size();
        QString prefix;
        velmorsim::Fault f;
        QVERIFY(velmorsim::parseFaultRule(fault, &prefix, &f));
        e().sim->setFault(prefix, f);
        QVERIFY2(shows(QStringLiteral("reconnecting (attempt 1)...")),
                 qPrintable(m_seen.join('|')));
        QVERIFY(
            QRegularExpression("^Link lost at \\d\\d:\\d\\d:\\d\\d; reconnecting \\(attempt 1\\)")
                .match(e().ui()->errorlog->text())
                .hasMatch());
        const int seenBeforeDisconnect = m_seen.size();
        if (disconnect)
            e().ui()->connbar->disbtn->click();

        if (outcome == "resumes") {
            QVERIFY2(shows(QStringLiteral("Reconnected at")), qPrintable(m_seen.join('|')));
            const int rows = fileLines(path).size();
            QTRY_VERIFY_WITH_TIMEOUT(fileLines(path).size() > rows + 2, kHang);
            QVERIFY(e().w()->q410conn);
            QCOMPARE(fileLines(path).count(fileLines(path).first()), 1); // one header, one file
            QTRY_COMPARE_WITH_TIMEOUT(sidecar(path).value("gaps").toArray().size(), 1, kHang);
            QVERIFY(e().sim->settings().smu[0].enabled);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!e().w()->q410conn, kHang);
        const QString after = e().log().mid(logged).join('|');
        // Nothing was switched on; the close made its one switch-off attempt.
        QVERIFY2(!after.contains("set enabled True") && !after.contains("set voltage"),
                 qPrintable(after));
        QVERIFY2(after.contains("set shutter False"), qPrintable(after));
        QVERIFY(!e().sim->settings().smu[0].enabled || disconnect);
        if (disconnect) {
            // Ended at once: no further attempt after the click.
            QVERIFY2(shows(QStringLiteral("Disconnected")), qPrintable(m_seen.join('|')));
            QVERIFY2(!m_seen.mid(seenBeforeDisconnect).join('|').contains("reconnecting"),
                     qPrintable(m_seen.join('|')));
        } else {
            QVERIFY2(m_seen.join('|').contains("came back changed") ||
                         e().ui()->errorlog->text().contains("came back changed"),
                     qPrintable(m_seen.join('|') + '|' + e().ui()->errorlog->text()));
        }
        QVERIFY(sidecar(path).value("gaps").toArray().isEmpty());
    }
};

QTEST_MAIN(TestMainWindowReconnect)
#include "tst_mainwindow_reconnect.moc"
