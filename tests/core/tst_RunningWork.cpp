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
        using runningwork::Work;
        const auto lines = [] {
            QStringList listed;
            for (const Work &work : runningwork::all())
                listed << work.line;
            return listed;
        };
        auto first = std::make_unique<QObject>();
        auto second = std::make_unique<QObject>();
        QList<Work> firstWork{{QStringLiteral("a"), QString()}, {QStringLiteral("b"), QStringLiteral("SN-1")}};
        runningwork::add(first.get(), [&firstWork] { return firstWork; });
        runningwork::add(second.get(), [] { return QList<Work>{{QStringLiteral("c"), QString()}}; });
        QCOMPARE(lines(), (QStringList{"a", "b", "c"}));
        QCOMPARE(runningwork::all().at(1).board, QStringLiteral("SN-1"));

        firstWork.clear(); // its work ended
        QCOMPARE(lines(), QStringList{"c"});
        // Added again, an owner keeps one description.
        runningwork::add(second.get(), [] { return QList<Work>{{QStringLiteral("d"), QString()}}; });
        QCOMPARE(lines(), QStringList{"d"});

        second.reset(); // gone without removing itself
        firstWork = {{QStringLiteral("e"), QString()}};
        QCOMPARE(lines(), QStringList{"e"});
        runningwork::remove(first.get());
        QCOMPARE(runningwork::all(), QList<Work>());
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_RunningWork)
#include "tst_RunningWork.moc"
