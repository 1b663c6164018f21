// A QtTest class of the programs that show how the test programs' main picks the class
// it runs and hands it its arguments (tst_TestProgramMain).
#include <QObject>
#include "RegisteredTest.h"

class main_probe_First : public QObject
{
    Q_OBJECT

private slots:
    void ran() {}
};

HALVORA_TEST_APPLESS_MAIN(main_probe_First)

#include "main_probe_first.moc"
