// "Readings per second" in the settings store: only the choices the Options list offers are
// read back; anything else stored means as fast as the instrument answers.
#include "TestSettings.h"
#include "util/PaceOption.h"

#include <QSettings>
#include <QtTest>

class TestPaceOption : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useTestSettings(); }
    void init() { QSettings().clear(); }

    void everyChoiceIsKept();
    void storedValuesLoad_data();
    void storedValuesLoad();
};

void TestPaceOption::everyChoiceIsKept()
{
    QCOMPARE(util::paceChoices(), (QVector<double>{0, 100, 50, 20, 10, 5, 2, 1, 0.5, 0.2, 0.1}));
    for (double hz : util::paceChoices()) {
        util::setPaceOption(hz);
        QCOMPARE(util::paceOption(), hz);
    }
    util::setPaceOption(7.0); // not offered
    QCOMPARE(util::paceOption(), 0.0);
}

void TestPaceOption::storedValuesLoad_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
    QTest::addColumn<double>("hz");
    QTest::newRow("nothing stored") << QVariant() << 0.0;
    QTest::newRow("0.5") << QVariant(0.5) << 0.5;
    QTest::newRow("as text") << QVariant(QStringLiteral("20")) << 20.0;
    QTest::newRow("not offered") << QVariant(3.0) << 0.0;
    QTest::newRow("negative") << QVariant(-1.0) << 0.0;
    QTest::newRow("not a number") << QVariant(QStringLiteral("fast")) << 0.0;
    QTest::newRow("a list") << QVariant(QStringList{"1", "2"}) << 0.0;
}

void TestPaceOption::storedValuesLoad()
{
    QFETCH(QVariant, stored);
    QFETCH(double, hz);
    if (stored.isValid())
        QSettings().setValue(QStringLiteral("loop/readingsPerSecond"), stored);
    QCOMPARE(util::paceOption(), hz);
}

QTEST_GUILESS_MAIN(TestPaceOption)
#include "tst_paceoption.moc"
