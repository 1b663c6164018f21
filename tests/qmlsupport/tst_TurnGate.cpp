#include "PropertyCheck.h"
#include "RegisteredTest.h"
#include "TurnGate.h"

#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// What a gate does, as the test made it.
struct Plan
{
    // Taken apart after this many turns; never when negative.
    int takenApartAfter = -1;
    // The gates its opening makes (as a row's contents make their own parts).
    int makesWhenOpen = 0;
};

// The gates, in the order they were made, and what the test saw of each.
struct Run
{
    struct Seen
    {
        std::unique_ptr<TurnGate> gate;
        Plan plan;
        int openedInTurn = -1;
    };
    std::vector<Seen> gates;
    int turn = 0;

    void make(const Plan &plan)
    {
        const std::size_t index = gates.size();
        gates.push_back({std::make_unique<TurnGate>(), plan, -1});
        QObject::connect(gates[index].gate.get(), &TurnGate::openChanged, [this, index] {
            gates[index].openedInTurn = turn;
            for (int i = 0; i < gates[index].plan.makesWhenOpen; ++i)
                make({});
        });
    }
    // The gates alive and waiting.
    std::vector<std::size_t> waiting() const
    {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < gates.size(); ++i)
            if (gates[i].gate && !gates[i].gate->isOpen())
                found.push_back(i);
        return found;
    }
};

} // namespace

class tst_TurnGate : public QObject
{
    Q_OBJECT

private slots:
    // Every gate that is still there opens, in the order the gates were made, a few in
    // each turn of the event loop: a turn opens the first gates that wait, as many as it
    // may, whatever gates were taken apart before their turn or were made by a gate
    // that opened.
    void everyGateOpensInItsOrderAFewPerTurn()
    {
        HALVORA_CHECK_RULE("every gate left opens, in order, a few per turn", [] {
            const auto plans = *rc::gen::container<std::vector<Plan>>(rc::gen::build<Plan>(
                rc::gen::set(&Plan::takenApartAfter,
                             rc::gen::weightedOneOf<int>({{3, rc::gen::just(-1)}, {1, rc::gen::inRange(0, 12)}})),
                rc::gen::set(&Plan::makesWhenOpen,
                             rc::gen::weightedOneOf<int>({{4, rc::gen::just(0)}, {1, rc::gen::inRange(1, 4)}}))));
            RC_TAG(plans.size() > std::size_t(TurnGate::GatesPerTurn) ? "more gates than one turn opens"
                                                                      : "one turn's gates or fewer");
            RC_TAG(std::any_of(plans.begin(), plans.end(), [](const Plan &p) { return p.takenApartAfter >= 0; })
                       ? "gates taken apart"
                       : "no gate taken apart");
            RC_TAG(std::any_of(plans.begin(), plans.end(), [](const Plan &p) { return p.makesWhenOpen > 0; })
                       ? "gates made by a gate that opened"
                       : "no gate made by another");
            Run run;
            for (const Plan &plan : plans)
                run.make(plan);
            RC_ASSERT(run.waiting().size() == plans.size());

            // Generous: each turn opens at least one gate while any waits.
            const int turnsAtMost = int(plans.size()) * 5 + 10;
            for (run.turn = 0; run.turn < turnsAtMost && !run.waiting().empty(); ++run.turn) {
                for (auto &seen : run.gates)
                    if (seen.gate && seen.plan.takenApartAfter == run.turn)
                        seen.gate.reset();
                const std::vector<std::size_t> before = run.waiting();
                QCoreApplication::processEvents();
                std::vector<std::size_t> opened;
                for (std::size_t i : before)
                    if (run.gates[i].openedInTurn == run.turn)
                        opened.push_back(i);
                // Never more than a few in one turn; a turn that opens any opens as many as
                // it may, the first that waited.
                RC_ASSERT(opened.size() <= std::size_t(TurnGate::GatesPerTurn));
                if (!opened.empty()) {
                    const std::size_t expected = std::min(before.size(), std::size_t(TurnGate::GatesPerTurn));
                    RC_ASSERT(opened == std::vector<std::size_t>(before.begin(), before.begin() + long(expected)));
                }
            }
            RC_ASSERT(run.waiting().empty());
            for (const auto &seen : run.gates)
                if (seen.gate) {
                    RC_ASSERT(seen.gate->isOpen());
                    RC_ASSERT(seen.openedInTurn >= 0);
                }
        });
    }

    // A gate that opened stays open, also when the gates behind it open.
    void anOpenGateStaysOpen()
    {
        TurnGate first;
        std::vector<std::unique_ptr<TurnGate>> behind;
        for (int i = 0; i < 3 * TurnGate::GatesPerTurn; ++i)
            behind.push_back(std::make_unique<TurnGate>());
        QTRY_VERIFY(first.isOpen());
        int changes = 0;
        connect(&first, &TurnGate::openChanged, this, [&changes] { ++changes; });
        QTRY_VERIFY(std::all_of(behind.begin(), behind.end(), [](const auto &gate) { return gate->isOpen(); }));
        QVERIFY(first.isOpen());
        QCOMPARE(changes, 0);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_TurnGate)
#include "tst_TurnGate.moc"
