/*
 * Checks, through data-driven rows and a property rule, how ServiceInstanceAssembler turns
 * multicast DNS PTR, SRV and TXT records into found and lost robots. Each case builds records with
 * the ptr/srv/txt helpers, and feed() wraps them in one datagram and passes it through
 * walkDatagram into onRecord. A SteppedClock lets the test move time before it calls expire(),
 * refreshesDue() or nextDeadline(). A RecordingListener turns every callback into a "step:
 * found|lost description" line, so each case is judged by its whole event list. Further cases
 * check the bounds on pending and complete instances, and the log line and leavingOut calls made
 * when the table is full.
 */
#include "DnsDatagramBuilder.h"
#include "LogCapture.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"
#include "ServiceInstanceAssembler.h"

#include <QTest>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>

using namespace ostrel::infra;

namespace {

// Written without a trailing dot: instance names and PTR owners are built from it, and most
// assemblers below are made with the same text.
const QByteArray service = "_ssh._tcp.local";

QByteArray instanceName(const QByteArray &instance)
{
    // For "robot-a" this gives "robot-a._ssh._tcp.local", which is the owner of the SRV and TXT
    // records and the data of the PTR.
    return instance + "." + service;
}

// Records as a robot sends them; a datagram is a list of records.
QByteArray ptr(const QByteArray &instance, std::uint32_t ttl = 4500, const QByteArray &owner = service)
{
    // Type 12 is the DNS PTR type, and its data is the encoded instance name; passing another
    // owner makes a PTR of another service, and a ttl of 0 makes a goodbye.
    return DnsDatagramBuilder().record(owner, 12, ttl, DnsDatagramBuilder::nameBytes(instanceName(instance))).data();
}
// Type 33 is SRV, and its target is the instance plus ".local", so robot-a is reported with
// hostname robot-a.local and, by default, port 22, as in robotA.
QByteArray srv(const QByteArray &instance, std::uint32_t ttl = 120, std::uint16_t port = 22,
               const QByteArray &owner = {})
{
    return DnsDatagramBuilder()
        .record(owner.isEmpty() ? instanceName(instance) : owner, 33, ttl,
                DnsDatagramBuilder::srvData(0, 0, port, instance + ".local"))
        .data();
}
// Type 16 is TXT, with one entry per string; an empty list with ttl 0 serves as a TXT goodbye.
QByteArray txt(const QByteArray &instance, std::initializer_list<QByteArray> strings, std::uint32_t ttl = 4500,
               const QByteArray &owner = {})
{
    return DnsDatagramBuilder()
        .record(owner.isEmpty() ? instanceName(instance) : owner, 16, ttl, DnsDatagramBuilder::txtData(strings))
        .data();
}
QByteArray fullTxt(const QByteArray &instance, const QByteArray &serial = "42")
{
    // Carries both keys that the rows require before a robot is reported; with only the type key
    // the instance stays pending, or a found robot is lost.
    return txt(instance, {"ostrel_device_type=zx", "ostrel_device_serial=" + serial});
}

// One scripted step of a foundAndLost row. It is a datagram of records unless forgetSocket or
// waitSeconds is 0 or more, and foundAndLost checks forgetSocket first.
struct Step
{
    QByteArrayList records; // one datagram
    // The documentation address and socket 3 are the defaults that robotA expects.
    QByteArray sender = "192.0.2.2";
    int socket = 3;
    int forgetSocket = -1; // instead of a datagram: the socket's address went away
    int waitSeconds = -1;  // instead of a datagram: this much time goes by
};

Step datagram(QByteArrayList records, const QByteArray &sender = "192.0.2.2", int socket = 3)
{
    // The aggregate order leaves forgetSocket and waitSeconds at -1, so the step counts as a
    // datagram.
    return Step{std::move(records), sender, socket};
}
Step forget(int socket)
{
    Step step;
    step.forgetSocket = socket;
    return step;
}
Step wait(int seconds)
{
    Step step;
    step.waitSeconds = seconds;
    return step;
}

// The monotonic clock of an assembler, stepped by the test.
struct SteppedClock
{
    // Starts at the clock's epoch; tests read it as start and add offsets to it.
    ServiceInstanceAssembler::Clock::time_point now{};
    ServiceInstanceAssembler::Now function()
    {
        // The lambda captures this, so the clock must outlive the assembler; each test declares
        // the clock before the assembler, so the clock is destroyed after it.
        return [this] { return now; };
    }
};

QString describe(const NetworkDeviceInfo &info)
{
    // A key with no value prints bare, as "ostrel_device_type" does in one row; the expected
    // strings list serial before type, in the order info.txt yields them.
    QStringList txtEntries;
    for (const auto &[key, value] : info.txt)
        txtEntries << QString::fromStdString(key) + (value ? "=" + QString::fromStdString(*value) : QString());
    return QStringLiteral("%1 %2 %3 %4 port=%5 txt={%6} socket=%7")
        .arg(QString::fromStdString(info.servicename), QString::fromStdString(info.hostname),
             QString::fromStdString(info.address), info.family == AddressFamily::IPv4 ? "v4" : "v6")
        .arg(info.port)
        .arg(txtEntries.join(','))
        .arg(info.socket);
}

class RecordingListener final : public DeviceDiscoveryListener
{
public:
    void deviceFound(NetworkDeviceInfo info) override
    {
        // step is the 1-based index of the foundAndLost step being run; tests that never raise it
        // tag every event 0.
        events << QStringLiteral("%1: found %2").arg(step).arg(describe(info));
    }
    void deviceLost(NetworkDeviceInfo info) override
    {
        events << QStringLiteral("%1: lost %2").arg(step).arg(describe(info));
    }
    // Every call is kept, so tests can check that the flag turns on or off once per change and not
    // once per robot left out.
    void leavingOut(bool leaving) override { leavingOutCalls << leaving; }

    int step = 0;
    QStringList events;
    QList<bool> leavingOutCalls;
};

const char *const assemblerCategory = "RobotCommunication.ServiceInstanceAssembler";
// Start of the warning logged when a robot is turned away; the tests count the log lines that
// begin with it.
const QString listFull = QStringLiteral("The robot list is full (1,000 robots): ");

// Feeds one datagram from a sender through the walk into the assembler.
void feed(ServiceInstanceAssembler &assembler, const Step &step)
{
    DnsDatagramBuilder builder;
    // A DNS header carrying the number of records, followed by the prebuilt records back to back.
    builder.header(0, 0x8400, 0, std::uint16_t(step.records.size()));
    for (const QByteArray &record : step.records)
        builder.bytes(record);
    const QByteArray bytes = builder.data();

    sockaddr_storage sender{};
    socklen_t length = 0;
    // A colon marks an IPv6 text address such as fe80::2. The length passed on matches the family,
    // so only the filled part of the storage is described.
    if (step.sender.contains(':')) {
        auto &v6 = reinterpret_cast<sockaddr_in6 &>(sender);
        v6.sin6_family = AF_INET6;
        inet_pton(AF_INET6, step.sender.constData(), &v6.sin6_addr);
        length = sizeof v6;
    } else {
        auto &v4 = reinterpret_cast<sockaddr_in &>(sender);
        v4.sin_family = AF_INET;
        inet_pton(AF_INET, step.sender.constData(), &v4.sin_addr);
        length = sizeof v4;
    }
    // The walk gets the socket and the sender along with the bytes; the rows on IPv6 and on two
    // senders show that these keep instances apart.
    walkDatagram(
        Datagram(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())), step.socket,
        reinterpret_cast<const sockaddr *>(&sender), length,
        [&](const DnsRecord &record) { return assembler.onRecord(record); }, 0);
}

const QString robotA = QStringLiteral("robot-a robot-a.local 192.0.2.2 v4 port=22 "
                                      "txt={ostrel_device_serial=42,ostrel_device_type=zx} socket=3");

} // namespace

// Lets addColumn and QFETCH carry a list of Steps.
Q_DECLARE_METATYPE(QList<Step>)

class tst_ServiceInstanceAssembler : public QObject
{
    Q_OBJECT

private slots:
    void foundAndLost_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        // Events carry their step number, so a row also fixes the step in which a robot is found
        // or lost.
        QTest::addColumn<QStringList>("events"); // "<step>: found|lost <instance>"

        QTest::newRow("PTR, SRV and TXT in one datagram")
            << QList<Step>{datagram({ptr("robot-a"), srv("robot-a"), fullTxt("robot-a")})}
            << QStringList{"1: found " + robotA};
        QTest::newRow("separate datagrams, TXT first")
            << QList<Step>{datagram({fullTxt("robot-a")}), datagram({ptr("robot-a")}), datagram({srv("robot-a")})}
            << QStringList{"3: found " + robotA};
        QTest::newRow("separate datagrams, SRV first")
            << QList<Step>{datagram({srv("robot-a")}), datagram({fullTxt("robot-a")}), datagram({ptr("robot-a")})}
            << QStringList{"3: found " + robotA};
        QTest::newRow("TXT without the serial stays pending until a TXT has both keys")
            << QList<Step>{datagram({ptr("robot-a"), srv("robot-a"), txt("robot-a", {"ostrel_device_type=zx"})}),
                           datagram({fullTxt("robot-a")})}
            << QStringList{"2: found " + robotA};
        QTest::newRow("a key with '=' and no value counts, a key without '=' does not")
            << QList<Step>{datagram({ptr("robot-a"), srv("robot-a"),
                                     txt("robot-a", {"ostrel_device_type=", "ostrel_device_serial"})}),
                           datagram({txt("robot-a", {"ostrel_device_type=", "ostrel_device_serial=7"})})}
            << QStringList{"2: found robot-a robot-a.local 192.0.2.2 v4 port=22 "
                           "txt={ostrel_device_serial=7,ostrel_device_type} socket=3"};
        QTest::newRow("a later TXT replaces the earlier entries")
            << QList<Step>{datagram({txt("robot-a", {"ostrel_device_type=zx", "old=1"})}),
                           datagram({ptr("robot-a"), srv("robot-a"), fullTxt("robot-a")})}
            << QStringList{"2: found " + robotA};
        QTest::newRow("goodbye loses, a new announcement finds again")
            << QList<Step>{datagram({ptr("robot-a"), srv("robot-a"), fullTxt("robot-a")}),
                           datagram({ptr("robot-a", 0), srv("robot-a", 0), txt("robot-a", {}, 0)}),
                           datagram({ptr("robot-a"), srv("robot-a"), fullTxt("robot-a")})}
            << QStringList{"1: found " + robotA, "2: lost " + robotA, "3: found " + robotA};
        QTest::newRow("goodbye of an unknown instance changes nothing")
            << QList<Step>{datagram({ptr("robot-b", 0)})} << QStringList{};
        QTest::newRow("a known instance is reported again only when it changes")
            << QList<Step>{datagram({ptr("robot-a"), srv("robot-a"), fullTxt("robot-a")}),
                           datagram({ptr("robot-a"), srv("robot-a"), fullTxt("robot-a")}),
                           datagram({srv("robot-a", 120, 2222)}), datagram({fullTxt("robot-a", "43")})}
            << QStringList{"1: found " + robotA,
                           "3: found robot-a robot-a.local 192.0.2.2 v4 port=2222 "
                           "txt={ostrel_device_serial=42,ostrel_device_type=zx} socket=3",
                           "4: found robot-a robot-a.local 192.0.2.2 v4 port=2222 "
                           "txt={ostrel_device_serial=43,ostrel_device_type=zx} socket=3"};
        QTest::newRow("a TXT without the serial loses the robot until one has it again")
            << QList<Step>{datagram({ptr("robot-a"), srv("robot-a"), fullTxt("robot-a")}),
                           datagram({txt("robot-a", {"ostrel_device_type=zx"})}), datagram({fullTxt("robot-a")})}
            << QStringList{"1: found " + robotA,
                           "2: lost robot-a robot-a.local 192.0.2.2 v4 port=22 txt={ostrel_device_type=zx} socket=3",
                           "3: found " + robotA};
        // The SRV lives 120 s and PTR and TXT live 4500 s. At 119 s nothing ends; at 120 s the SRV
        // ends, and robot-a is lost in step 3.
        QTest::newRow("silent: lost when the first of its records ends its lifetime")
            << QList<Step>{datagram({ptr("robot-a"), srv("robot-a", 120), fullTxt("robot-a")}), wait(119), wait(1)}
            << QStringList{"1: found " + robotA, "3: lost " + robotA};
        // Trace: heard at 0 s, the PTR would end at 60 s. Heard again at 50 s, it ends at 110 s.
        // At 105 s PTR and SRV are heard, ending at 165 s and 225 s. At 164 s nothing has ended;
        // at 165 s the PTR ends, and the robot is lost in step 7.
        QTest::newRow("each record heard again lives its lifetime again")
            << QList<Step>{datagram({ptr("robot-a", 60), srv("robot-a", 120), fullTxt("robot-a")}),
                           wait(50),
                           datagram({ptr("robot-a", 60)}),
                           wait(55),
                           datagram({ptr("robot-a", 60), srv("robot-a", 120)}),
                           wait(59),
                           wait(1)}
            << QStringList{"1: found " + robotA, "7: lost " + robotA};
        // The SRV ends at 120 s while the instance is still pending. Found comes only in step 5,
        // after the PTR is heard again, so the PTR of step 1 is expected to be gone as well.
        QTest::newRow("records of an instance being put together end too")
            << QList<Step>{datagram({ptr("robot-a"), srv("robot-a", 120)}), wait(120), datagram({fullTxt("robot-a")}),
                           datagram({srv("robot-a", 120)}), datagram({ptr("robot-a")})}
            << QStringList{"5: found " + robotA};
        QTest::newRow("SRV and TXT goodbyes change nothing")
            << QList<Step>{datagram({ptr("robot-a"), srv("robot-a"), fullTxt("robot-a")}),
                           datagram({srv("robot-a", 0), txt("robot-a", {}, 0)})}
            << QStringList{"1: found " + robotA};
        // A goodbye SRV leaves the instance without an SRV, so nothing is found although all three
        // types arrive together.
        QTest::newRow("an SRV goodbye does not count as the SRV record")
            << QList<Step>{datagram({ptr("robot-a"), srv("robot-a", 0), fullTxt("robot-a")})} << QStringList{};
        QTest::newRow("PTR of another service is ignored")
            << QList<Step>{datagram({ptr("robot-a", 4500, "_http._tcp.local"), srv("robot-a"), fullTxt("robot-a")})}
            << QStringList{};
        QTest::newRow("PTR name compared case-sensitively")
            << QList<Step>{datagram({ptr("robot-a", 4500, "_SSH._tcp.local"), srv("robot-a"), fullTxt("robot-a")})}
            << QStringList{};
        QTest::newRow("the same robot over IPv4 and IPv6 is two instances")
            << QList<Step>{datagram({ptr("robot-a"), srv("robot-a"), fullTxt("robot-a")}),
                           datagram({ptr("robot-a"), srv("robot-a"), fullTxt("robot-a")}, "fe80::2", 4)}
            << QStringList{"1: found " + robotA, "2: found robot-a robot-a.local fe80::2 v6 port=22 "
                                                 "txt={ostrel_device_serial=42,ostrel_device_type=zx} socket=4"};
        QTest::newRow("records of one instance from two senders do not mix")
            << QList<Step>{datagram({ptr("robot-a"), srv("robot-a")}), datagram({fullTxt("robot-a")}, "192.0.2.9")}
            << QStringList{};
        // The second forget(3) has nothing left to lose, and robot-b on socket 4 stays.
        QTest::newRow("a vanished local address loses what was heard on it")
            << QList<Step>{datagram({ptr("robot-a"), srv("robot-a"), fullTxt("robot-a")}),
                           datagram({ptr("robot-b"), srv("robot-b"), fullTxt("robot-b")}, "192.0.2.3", 4), forget(3),
                           forget(3)}
            << QStringList{"1: found " + robotA,
                           "2: found robot-b robot-b.local 192.0.2.3 v4 port=22 "
                           "txt={ostrel_device_serial=42,ostrel_device_type=zx} socket=4",
                           "3: lost " + robotA};
    }
    // Each row runs against a fresh assembler and listener. The step counter is raised before the
    // step, so events carry its 1-based number.
    void foundAndLost()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QStringList, events);

        RecordingListener listener;
        SteppedClock clock;
        ServiceInstanceAssembler assembler(&listener, "_ssh._tcp.local", clock.function());
        for (const Step &step : steps) {
            ++listener.step;
            if (step.forgetSocket >= 0) {
                assembler.forgetSocket(step.forgetSocket);
            } else if (step.waitSeconds >= 0) {
                // The clock moves first and expire() runs after it, so any record whose end the
                // new time has reached is dropped within this step.
                clock.now += std::chrono::seconds(step.waitSeconds);
                assembler.expire();
            } else {
                feed(assembler, step);
            }
        }
        QCOMPARE(listener.events, events);
    }

    // Before a complete instance's record ends its lifetime the browse question is due
    // again on the socket it was heard on, at 80, 85, 90 and 95 % of the lifetime, each
    // once; the engine waits no longer than the next of these points.
    void refreshesAreDueBeforeRecordsEnd()
    {
        RecordingListener listener;
        SteppedClock clock;
        const auto start = clock.now;
        // Each point at the start of its spread.
        ServiceInstanceAssembler assembler(&listener, "_ssh._tcp.local", clock.function(), [] { return 0.0; });
        // Nothing has been heard yet, so there is no deadline.
        QVERIFY(!assembler.nextDeadline());
        feed(assembler, datagram({ptr("robot-a", 4500), srv("robot-a", 100), fullTxt("robot-a")}));
        feed(assembler, datagram({ptr("robot-b", 4500), srv("robot-b", 100), fullTxt("robot-b")}, "192.0.2.3", 4));
        // Sets the clock to start plus the given seconds and returns the sockets due then, in the
        // ascending order of std::set.
        const auto due = [&](int seconds) {
            clock.now = start + std::chrono::seconds(seconds);
            const std::set<int> sockets = assembler.refreshesDue();
            return QList<int>(sockets.begin(), sockets.end());
        };
        // Both robots' 100-s SRV put the first point at 80 s; points of the 4500-s PTR and TXT lie
        // far later.
        QCOMPARE(assembler.nextDeadline(), start + std::chrono::seconds(80));
        QCOMPARE(due(79), QList<int>{});
        QCOMPARE(due(80), (QList<int>{3, 4}));
        // The 80-s point was handed out at 80 s, and the next one, at 85 s, has not come yet.
        QCOMPARE(due(84), QList<int>{});
        QCOMPARE(assembler.nextDeadline(), start + std::chrono::seconds(85));
        // Robot B answered: its records live on, robot A's refresh points go on.
        feed(assembler, datagram({ptr("robot-b", 4500), srv("robot-b", 100), fullTxt("robot-b")}, "192.0.2.3", 4));
        // Robot B was fed while the clock read 84 s, so its new points start from 84 s (164 s and
        // later), and only socket 3 is due.
        QCOMPARE(due(85), QList<int>{3});
        // Points that passed together are asked for once.
        QCOMPARE(due(96), QList<int>{3});
        // The 90-s and 95-s points passed together by 96 s and gave socket 3 once; by 99 s no
        // point is left.
        QCOMPARE(due(99), QList<int>{});
        // With no refresh point left, the next deadline is the end of robot A's SRV at 100 s.
        QCOMPARE(assembler.nextDeadline(), start + std::chrono::seconds(100));
        QCOMPARE(due(100), QList<int>{});
        assembler.expire();
        // The listener's step is never raised here, so every event is tagged 0.
        QCOMPARE(listener.events, (QStringList{"0: found " + robotA,
                                               "0: found robot-b robot-b.local 192.0.2.3 v4 port=22 "
                                               "txt={ostrel_device_serial=42,ostrel_device_type=zx} socket=4",
                                               "0: lost " + robotA}));
    }

    // Each record's refresh points fall up to 2 % of its lifetime later, by a part drawn
    // when it is heard: robots heard together do not ask together.
    void refreshPointsAreSpread_data()
    {
        QTest::addColumn<double>("spread");
        QTest::addColumn<int>("firstPointMs"); // of a 100-s record
        // A point is moved later by part × 2 % of the lifetime; for 100 s that is part × 2000 ms,
        // so part 0.5 gives 80000 + 1000 = 81000 and part 0.999 gives 81998.
        QTest::newRow("at the start of the spread") << 0.0 << 80000;
        QTest::newRow("in the middle") << 0.5 << 81000;
        QTest::newRow("at its end") << 0.999 << 81998;
        // A part of 7.0 is held at the top of the range: 80000 + 2000 = 82000.
        QTest::newRow("a part out of range is kept within") << 7.0 << 82000;
    }
    void refreshPointsAreSpread()
    {
        QFETCH(double, spread);
        QFETCH(int, firstPointMs);
        RecordingListener listener;
        SteppedClock clock;
        const auto start = clock.now;
        ServiceInstanceAssembler assembler(&listener, "_ssh._tcp.local", clock.function(), [spread] { return spread; });
        feed(assembler, datagram({ptr("robot-a", 100), srv("robot-a", 100),
                                  txt("robot-a", {"ostrel_device_type=zx", "ostrel_device_serial=42"}, 100)}));
        QCOMPARE(assembler.nextDeadline(), start + std::chrono::milliseconds(firstPointMs));
        // At one millisecond before the point nothing is due, and at the point itself socket 3 is,
        // so a point counts as reached when the clock equals it.
        clock.now = start + std::chrono::milliseconds(firstPointMs - 1);
        QVERIFY(assembler.refreshesDue().empty());
        clock.now = start + std::chrono::milliseconds(firstPointMs);
        QCOMPARE(assembler.refreshesDue(), std::set<int>{3});
    }

    // The random part is drawn anew for each record heard, within its range.
    void randomSpreadIsAPartOfOne()
    {
        std::set<double> drawn;
        for (int i = 0; i < 1000; ++i) {
            // Each draw must lie in [0, 1); more than 900 distinct values out of 1000 show that
            // the draw changes from call to call.
            const double part = ServiceInstanceAssembler::randomSpread();
            QVERIFY(part >= 0 && part < 1);
            drawn.insert(part);
        }
        QVERIFY(drawn.size() > 900);
    }

    // Only instances of the browsed service are put together, and only so many at once:
    // whatever else the network carries cannot grow the table.
    void pendingInstancesAreBounded()
    {
        RecordingListener listener;
        // Made with a trailing dot, yet robot-a, whose names carry none, is still expected to be
        // found below.
        ServiceInstanceAssembler assembler(&listener, "_ssh._tcp.local.");

        // SRV and TXT of an instance of another service, and a PTR owned by _ipp._tcp.local: none
        // of them may start a pending entry.
        feed(assembler, datagram({srv("printer", 120, 631, "printer._ipp._tcp.local"),
                                  txt("printer", {"rp=ipp"}, 4500, "printer._ipp._tcp.local"),
                                  ptr("x", 4500, "_ipp._tcp.local")}));
        QCOMPARE(assembler.pendingKeys().size(), 0u);

        // Each SRV alone starts a pending instance that never completes without its PTR and TXT.
        for (int i = 0; i < 1000; ++i)
            feed(assembler, datagram({srv("flood-" + QByteArray::number(i))}));
        // The front is expected to be flood-744, so the table kept the last 1000 - 744 = 256
        // floods; that prefix has to change along with maxPendingDevices.
        QCOMPARE(assembler.pendingKeys().size(), ServiceInstanceAssembler::maxPendingDevices);
        // The oldest went first.
        QCOMPARE(assembler.pendingKeys().front().substr(0, 10), std::string("flood-744."));

        // A robot still gets through.
        feed(assembler, datagram({ptr("robot-a"), srv("robot-a"), fullTxt("robot-a")}));
        QCOMPARE(listener.events, QStringList{"0: found " + robotA});

        // A goodbye drops what was still being put together, so that a late TXT
        // cannot bring back a robot that has left.
        feed(assembler, datagram({ptr("robot-b"), srv("robot-b")}));
        // Robot-b has PTR and SRV pending; the PTR goodbye drops the pending entry.
        feed(assembler, datagram({ptr("robot-b", 0)}));
        feed(assembler, datagram({fullTxt("robot-b")}));
        // Only robot-a's found event exists: the late full TXT started robot-b over and did not
        // complete it.
        QCOMPARE(listener.events.size(), 1);
    }

    // Complete instances are bounded too. A full table keeps the robots it lists: more
    // robots answering than it holds, in turn as they answer each question, leave the
    // list as it is instead of each new one pushing out the next to answer; a robot
    // that leaves makes room for one that waits.
    void fullTableKeepsItsRobots()
    {
        // Captures the assembler category's log lines while this test runs.
        const LogCapture log(assemblerCategory);
        RecordingListener listener;
        ServiceInstanceAssembler assembler(&listener, "_ssh._tcp.local");
        const auto announce = [&](int robot) {
            const QByteArray name = "robot-" + QByteArray::number(robot);
            feed(assembler, datagram({ptr(name), srv(name), fullTxt(name)}));
        };
        // section(' ', 1, 2) keeps "found robot-N" or "lost robot-N" out of "0: found robot-N
        // ...".
        const auto lastEvent = [&] { return listener.events.last().section(' ', 1, 2); };
        const int capacity = int(ServiceInstanceAssembler::maxKnownDevices);
        // Robots 0 to 999 fill the table, and robots 1000 to 1004 are turned away.
        for (int robot = 0; robot < capacity + 5; ++robot)
            announce(robot);
        QCOMPARE(assembler.knownKeys().size(), ServiceInstanceAssembler::maxKnownDevices);
        QCOMPARE(listener.events.size(), capacity);
        QVERIFY(!listener.events.join('\n').contains("lost"));
        // The first robot left out is named once, for every one after it.
        const QString firstLeftOut = listFull
                                     + QStringLiteral("robot-1000._ssh._tcp.local. at 192.0.2.2 is left out, "
                                                      "and so is every robot heard after it until a listed "
                                                      "robot leaves");
        // Only robot-1000, the first one turned away, is named; robots 1001 to 1004 add no line.
        QCOMPARE(log.lines(), QStringList{firstLeftOut});
        QCOMPARE(listener.leavingOutCalls, QList<bool>{true});

        // Three more questions, each answered by every robot in the same order.
        listener.events.clear();
        for (int round = 0; round < 3; ++round) {
            for (int robot = 0; robot < capacity + 5; ++robot)
                announce(robot);
        }
        // Every listed robot answering again is not new, and every robot left out stays out, so
        // nothing is reported.
        QCOMPARE(listener.events, QStringList());
        QCOMPARE(log.lines(), QStringList{firstLeftOut});

        // A goodbye loses at once, and makes room for the next that answers.
        feed(assembler, datagram({ptr("robot-1", 0)}));
        // The goodbye frees one place and turns leaving out off, as the false in the next check
        // shows.
        QCOMPARE(lastEvent(), QStringLiteral("lost robot-1"));
        QCOMPARE(listener.leavingOutCalls, (QList<bool>{true, false}));
        // Robot-1002 answers first and takes the freed place, which fills the table again.
        announce(capacity + 2);
        QCOMPARE(lastEvent(), QStringLiteral("found robot-1002"));
        // Robot-1 is no longer listed and finds the table full: no event, leaving out turns on
        // again, and one new log line names robot-1.
        announce(1);
        // The two events are lost robot-1 and found robot-1002.
        QCOMPARE(listener.events.size(), 2);
        QCOMPARE(assembler.knownKeys().size(), ServiceInstanceAssembler::maxKnownDevices);
        // Full again, and again someone is left out: said again, once.
        QCOMPARE(listener.leavingOutCalls, (QList<bool>{true, false, true}));
        QCOMPARE(log.countStartingWith(listFull + QStringLiteral("robot-1._ssh._tcp.local. at ")), 1);
        QCOMPARE(log.countStartingWith(listFull), 2);
    }

    // The same over generated crowds around the table's capacity, answering in any
    // order over several questions, some leaving: the list changes only by a goodbye
    // or by one that waits taking a freed place.
    void fullTableKeepsItsRobotsInAnyOrder()
    {
        const int capacity = int(ServiceInstanceAssembler::maxKnownDevices);
        // The rule keeps a model alongside the assembler: listed mirrors the table, expected holds
        // the found and lost lines, and leavingOut mirrors the listener's flag. After each
        // generated run the assembler must agree with the model.
        HALVORA_CHECK_RULE("a robot listed is lost only by its goodbye", [capacity] {
            // inRange leaves out its upper bound, so this gives from 5 below the capacity to 29
            // above it, over 1 to 3 rounds.
            const int robots = *rc::gen::inRange(capacity - 5, capacity + 30);
            const int rounds = *rc::gen::inRange(1, 4);
            const unsigned seed = *rc::gen::arbitrary<unsigned>();
            RC_CLASSIFY(robots > capacity, "more robots than the table holds");
            RC_CLASSIFY(robots == capacity, "as many robots as the table holds");

            const LogCapture log(assemblerCategory);
            RecordingListener listener;
            ServiceInstanceAssembler assembler(&listener, "_ssh._tcp.local");
            std::set<int> listed;
            QStringList expected;
            // Whether a robot was turned away since the list last had room: told when it
            // turns, and said in the log each time it turns on.
            bool leavingOut = false;
            // One entry each time the model's flag turns, which the listener's calls must match.
            QList<bool> expectedLeavingOut;
            std::mt19937 order(seed);
            std::vector<int> all(static_cast<std::size_t>(robots));
            std::iota(all.begin(), all.end(), 0);
            int goodbyesWhileFull = 0;
            for (int round = 0; round < rounds; ++round) {
                std::shuffle(all.begin(), all.end(), order);
                for (const int robot : all) {
                    const QByteArray name = "robot-" + QByteArray::number(robot);
                    // About one announcement in 200 becomes a goodbye, drawn from the same seeded
                    // generator as the order, so the whole run follows from seed.
                    if (order() % 200 == 0) {
                        // Counts goodbyes that free a place in a full table, for the
                        // classification only.
                        goodbyesWhileFull += int(listed.size()) == capacity;
                        feed(assembler, datagram({ptr(name, 0)}));
                        // A goodbye of a robot that is not listed is expected to produce no lost
                        // event.
                        if (listed.erase(robot) != 0)
                            expected << QStringLiteral("lost ") + QString::fromLatin1(name);
                        // After a goodbye the table has room, so the flag turns off.
                        if (leavingOut && int(listed.size()) < capacity) {
                            leavingOut = false;
                            expectedLeavingOut << false;
                        }
                        continue;
                    }
                    feed(assembler, datagram({ptr(name), srv(name), fullTxt(name)}));
                    // A robot already listed, or one turned away while leaving out is already on,
                    // expects no event and no call.
                    if (!listed.contains(robot) && int(listed.size()) < capacity) {
                        listed.insert(robot);
                        expected << QStringLiteral("found ") + QString::fromLatin1(name);
                    } else if (!listed.contains(robot) && !leavingOut) {
                        leavingOut = true;
                        expectedLeavingOut << true;
                    }
                }
            }
            RC_CLASSIFY(goodbyesWhileFull > 0, "a goodbye while the table is full");
            QStringList events;
            for (const QString &event : listener.events)
                events << event.section(' ', 1, 2);
            RC_ASSERT(events == expected);
            RC_ASSERT(assembler.knownKeys().size() == listed.size());
            RC_ASSERT(listener.leavingOutCalls == expectedLeavingOut);
            // One log line is expected each time leaving out turns on.
            RC_ASSERT(log.countStartingWith(listFull) == expectedLeavingOut.count(true));
        });
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_ServiceInstanceAssembler)
#include "tst_ServiceInstanceAssembler.moc"
