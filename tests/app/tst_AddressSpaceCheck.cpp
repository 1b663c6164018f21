/*
 * Tests addressSpaceProblem, which turns an optional address-space limit in bytes into a refusal
 * message, or an empty string when the limit is acceptable. A table checks exact messages at
 * chosen limits. A property check over random limits confirms that a message appears exactly when
 * the limit is below kNeededAddressSpace, and that it quotes the limit in KiB.
 */
#include "AddressSpaceCheck.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"

#include <QTest>

using halvora::startup::addressSpaceProblem;
using halvora::startup::kNeededAddressSpace;

namespace {

constexpr quint64 MiB = quint64(1) << 20;

} // namespace

// The start refuses an address space smaller than the program needs, and says both
// figures in the units the shell's limit takes.
class tst_AddressSpaceCheck : public QObject
{
    Q_OBJECT

private slots:
    void saysWhatItNeeds_data()
    {
        QTest::addColumn<std::optional<quint64>>("limit");
        QTest::addColumn<QString>("problem");
        // Without a limit there is nothing to report, so the expected problem is empty.
        QTest::newRow("no limit") << std::optional<quint64>() << QString();
        // 1024 MiB is 1048576 KiB, the unit ulimit -v takes; the need reads as 2,048 MiB and
        // 2097152 KiB.
        QTest::newRow("1 GiB, the charts refused")
            << std::optional<quint64>(1024 * MiB)
            << "its address space is limited to 1,024 MiB (ulimit -v 1048576), and it needs 2,048 MiB: raise the "
               "limit to 2097152 or more, or remove it (ulimit -v unlimited)";
        QTest::newRow("1.125 GiB, the crash without a word")
            << std::optional<quint64>(1152 * MiB)
            << "its address space is limited to 1,152 MiB (ulimit -v 1179648), and it needs 2,048 MiB: raise the "
               "limit to 2097152 or more, or remove it (ulimit -v unlimited)";
        // One byte under the need: both figures round down, so the message reads 2,047 MiB and
        // 2097151 even though only a byte is missing.
        QTest::newRow("a byte short")
            << std::optional<quint64>(kNeededAddressSpace - 1)
            << "its address space is limited to 2,047 MiB (ulimit -v 2097151), and it needs 2,048 MiB: raise the "
               "limit to 2097152 or more, or remove it (ulimit -v unlimited)";
        QTest::newRow("nothing") << std::optional<quint64>(0)
                                 << "its address space is limited to 0 MiB (ulimit -v 0), and it needs 2,048 MiB: "
                                    "raise the limit to 2097152 or more, or remove it (ulimit -v unlimited)";
        // A limit equal to the need passes, because refusal happens strictly below it.
        QTest::newRow("just enough") << std::optional<quint64>(kNeededAddressSpace) << QString();
        QTest::newRow("the largest limit") << std::optional<quint64>(~quint64(0) - 1) << QString();
    }
    void saysWhatItNeeds()
    {
        QFETCH(std::optional<quint64>, limit);
        QFETCH(QString, problem);
        QCOMPARE(addressSpaceProblem(limit), problem);
    }

    void refusesExactlyTheLimitsBelowItsNeed()
    {
        HALVORA_CHECK_RULE("a start is refused exactly below the need, naming the limit", [] {
            // Draws limits three ways: across four times the need, within a page on either side of
            // it, and any quint64, so the boundary is sampled often.
            const quint64 limit = *rc::gen::oneOf(rc::gen::inRange<quint64>(0, 4 * kNeededAddressSpace),
                                                  rc::gen::inRange<quint64>(kNeededAddressSpace - 4096,
                                                                            kNeededAddressSpace + 4096),
                                                  rc::gen::arbitrary<quint64>());
            const QString problem = addressSpaceProblem(limit);
            RC_TAG(limit < kNeededAddressSpace ? "below the need" : "within the need");
            // Tags limits within one 4096-byte page of the need; for example, the need minus 1
            // lands in the page just below, so the second test holds.
            if (limit / 4096 == kNeededAddressSpace / 4096 || limit / 4096 + 1 == kNeededAddressSpace / 4096)
                RC_TAG("at the need, to a page");
            RC_ASSERT(problem.isEmpty() == (limit >= kNeededAddressSpace));
            if (!problem.isEmpty())
                RC_ASSERT(problem.contains(QStringLiteral("(ulimit -v %1)").arg(limit >> 10)));
        });
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_AddressSpaceCheck)
#include "tst_AddressSpaceCheck.moc"
