// "Readings per second" through the whole program: the Options list keeps it, the loop of a new
// connection takes it, a change while connected holds from the next pass on, and a slow pace
// never makes the window slower to answer: a switch clicked and Disconnect pressed during a
// wait between passes reach the instrument before the next pass does.
#include "E2E.h"

#include "gui/OptionsDialog.h"
#include "submodules/Q410Thread.h"
#include "util/PaceOption.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>

class TestMainWindowPace : public E2ESuite
{
    Q_OBJECT

    OptionsDialog* openOptions()
    {
        e().ui()->connbar->optionsbtn->click();
        auto* d = e().w()->findChild<OptionsDialog*>();
        return d && d->isVisible() ? d : nullptr;
    }

    // Chooses `hz` in the Options list and presses OK (or Cancel).
    bool choosePace(double hz, QDialogButtonBox::StandardButton button = QDialogButtonBox::Ok)
    {
        OptionsDialog* d = openOptions();
        if (!d)
            return false;
        const int index = d->pace->findData(hz);
        if (index < 0)
            return false;
        d->pace->setCurrentIndex(index);
        d->buttons->button(button)->click();
        return true;
    }

    int measures(const QString& channel) const
    {
        return m_e->log().count(channel + QStringLiteral(" measure"));
    }

private slots:
    void optionsListTheReadingsPerSecond()
    {
        e().makeWindow();
        OptionsDialog* d = openOptions();
        QVERIFY(d);
        QStringList items;
        for (int k = 0; k < d->pace->count(); ++k)
            items << d->pace->itemText(k);
        QCOMPARE(items, (QStringList{"As fast as the instrument answers", "100", "50", "20", "10",
                                     "5", "2", "1", "0.5", "0.2", "0.1"}));
        QCOMPARE(d->pace->currentIndex(), 0); // the default
        d->buttons->button(QDialogButtonBox::Cancel)->click();
        QTRY_VERIFY(!e().w()->findChild<OptionsDialog*>());

        QVERIFY(choosePace(0.5));
        QCOMPARE(util::paceOption(), 0.5);
        QTRY_VERIFY(!e().w()->findChild<OptionsDialog*>());
        d = openOptions();
        QVERIFY(d);
        QCOMPARE(d->pace->currentText(), QStringLiteral("0.5")); // shows what is stored
        d->buttons->button(QDialogButtonBox::Cancel)->click();
        QTRY_VERIFY(!e().w()->findChild<OptionsDialog*>());
        QVERIFY(choosePace(20.0, QDialogButtonBox::Cancel));
        QCOMPARE(util::paceOption(), 0.5);
    }

    void aNewConnectionTakesTheStoredPace()
    {
        util::setPaceOption(2.0);
        QCOMPARE(e().startAndConnect(), QStringLiteral("Connected"));
        QCOMPARE(e().w()->measure->rate(), 2.0);
    }

    void aSlowPaceNeverDelaysTheWindow()
    {
        QCOMPARE(e().startAndConnect(), QStringLiteral("Connected"));
        QCOMPARE(e().w()->measure->rate(), 0.0);
        auto* fp = e().ui()->frontpanel;
        fp->vsense1->togglebtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(measures(QStringLiteral("vsense1")) >= 3, kHang);

        // Changed while the passes run: from the next pass on, one every ten seconds.
        QVERIFY(choosePace(0.1));
        QCOMPARE(e().w()->measure->rate(), 0.1);
        const int atChange = measures(QStringLiteral("vsense1"));
        // Time for a hundred passes at full rate; at most the one under way comes.
        QTest::qWait(500);
        const int paced = measures(QStringLiteral("vsense1"));
        QVERIFY2(paced <= atChange + 1, qPrintable(QString::number(paced - atChange)));

        // Inside the wait: the switch runs now, not at the next pass.
        fp->vsense2->togglebtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(e().logged(QStringLiteral("vsense2 set enabled True")), kHang);
        QCOMPARE(measures(QStringLiteral("vsense1")), paced);
        QCOMPARE(measures(QStringLiteral("vsense2")), 0);

        // And so does Disconnect: the channels go off before another pass.
        e().ui()->connbar->disbtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!e().w()->q410conn, kHang);
        QCOMPARE(e().ui()->errorlog->text(), QStringLiteral("Disconnected"));
        QVERIFY(e().logged(QStringLiteral("vsense2 set enabled False")));
        QCOMPARE(measures(QStringLiteral("vsense1")), paced);
        QCOMPARE(measures(QStringLiteral("vsense2")), 0);
    }
};

QTEST_MAIN(TestMainWindowPace)
#include "tst_mainwindow_pace.moc"
