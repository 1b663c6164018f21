// A QtTest program whose checks pass, skip or fail as its environment says, for the
// test of how a run of the test kit reports them (HALVORA_PROBE_MODE).
#include <QTest>

class skip_probe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (mode() == QLatin1String("skip-init"))
            QSKIP("skipped before any check");
    }

    void firstCheck()
    {
        if (mode() == QLatin1String("skip-all") || mode() == QLatin1String("skip-one")
            || mode() == QLatin1String("skip-and-fail"))
            QSKIP("the first check skipped");
    }

    void rows_data()
    {
        QTest::addColumn<int>("row");
        const int rows = mode() == QLatin1String("fail-77") ? 77 : 2;
        for (int row = 0; row < rows; ++row)
            QTest::addRow("row %d", row) << row;
    }
    void rows()
    {
        if (mode() == QLatin1String("skip-all"))
            QSKIP("every row skipped");
        QVERIFY(mode() != QLatin1String("skip-and-fail") && mode() != QLatin1String("fail-77"));
    }

private:
    static QString mode() { return qEnvironmentVariable("HALVORA_PROBE_MODE"); }
};

QTEST_GUILESS_MAIN(skip_probe)

#include "skip_probe.moc"
