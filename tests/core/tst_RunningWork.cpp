#include "RegisteredTest.h"
#include "RunningWork.h"

#include <QObject>
#include <QTest>

#include <memory>

// The work other parts tell the close question: listed while its owner lives, in the
// order the owners came, and gone with its owner even when nobody removes it.
class tst_RunningWork : public QObject
{
    Q_OBJECT

private slots:
    void listedWhileTheOwnerLives()
    {
        auto first = std::make_unique<QObject>();
        auto second = std::make_unique<QObject>();
        QStringList firstWork{QStringLiteral("a"), QStringLiteral("b")};
        runningwork::add(first.get(), [&firstWork] { return firstWork; });
        runningwork::add(second.get(), [] { return QStringList{QStringLiteral("c")}; });
        QCOMPARE(runningwork::all(), (QStringList{"a", "b", "c"}));

        firstWork.clear(); // its work ended
        QCOMPARE(runningwork::all(), QStringList{"c"});
        // Added again, an owner keeps one description.
        runningwork::add(second.get(), [] { return QStringList{QStringLiteral("d")}; });
        QCOMPARE(runningwork::all(), QStringList{"d"});

        second.reset(); // gone without removing itself
        firstWork = {QStringLiteral("e")};
        QCOMPARE(runningwork::all(), QStringList{"e"});
        runningwork::remove(first.get());
        QCOMPARE(runningwork::all(), QStringList());
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_RunningWork)
#include "tst_RunningWork.moc"
