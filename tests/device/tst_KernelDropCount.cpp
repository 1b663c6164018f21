#include "KernelDropCount.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"

#include <QTest>

#include <cstdint>
#include <limits>
#include <vector>

// The kernel's 32-bit count of dropped datagrams, read with each batch received, over
// a run long enough to pass its top: the count the receiver gives is every drop since
// the socket opened, however often the kernel's count started again.
class tst_KernelDropCount : public QObject
{
    Q_OBJECT

private slots:
    void theCountGoesOnPastTheKernelsTop()
    {
        HALVORA_CHECK_RULE("the count is every drop so far, and never goes back", [] {
            // What the kernel dropped between two readings: none, a few, or bursts of
            // up to 2^32 - 1 (far more than between two batches, to reach its top soon).
            const auto drops = *rc::gen::container<std::vector<uint32_t>>(
                rc::gen::oneOf(rc::gen::just(uint32_t(0)), rc::gen::inRange<uint32_t>(1, 1000),
                               rc::gen::inRange<uint32_t>(1u << 30, std::numeric_limits<uint32_t>::max())));
            KernelDropCount count;
            quint64 dropped = 0; // the generator's own record
            uint32_t kernel = 0;
            quint64 before = 0;
            for (const uint32_t more : drops) {
                dropped += more;
                kernel += more; // the kernel's count, 32 bits wide
                const quint64 now = count.take(kernel);
                RC_ASSERT(now == dropped);
                RC_ASSERT(now >= before);
                before = now;
            }
            RC_CLASSIFY(dropped > std::numeric_limits<uint32_t>::max(), "past the kernel's top");
            RC_CLASSIFY(dropped > 2 * quint64(std::numeric_limits<uint32_t>::max()), "past it twice");
        });
    }

    // The kernel's count near its top and past it, as a long run at a board's rate meets it.
    void aFixedRunPastTheTop()
    {
        KernelDropCount count;
        constexpr uint32_t top = std::numeric_limits<uint32_t>::max();
        QCOMPARE(count.take(top - 1), quint64(top - 1));
        QCOMPARE(count.take(top), quint64(top));
        QCOMPARE(count.take(0), quint64(top) + 1);
        QCOMPARE(count.take(5), quint64(top) + 6);
        QCOMPARE(count.take(5), quint64(top) + 6);
    }
};

HALVORA_TEST_APPLESS_MAIN(tst_KernelDropCount)

#include "tst_KernelDropCount.moc"
