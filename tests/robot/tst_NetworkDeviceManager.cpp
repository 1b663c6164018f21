#include "DnsDatagramBuilder.h"
#include "NetworkDeviceManager.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"
#include "ServiceInstanceAssembler.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>

using ostrel::infra::AddressFamily;
using ostrel::infra::NetworkDeviceInfo;

namespace {

// "found v4 alpha 42 22 10.0.0.5": a report of the discovery engine.
struct Report
{
    // false makes the report a loss of the device instead of a find.
    bool found = true;
    NetworkDeviceInfo info;
};

// Expects six space-separated words: found or lost, v4 or v6, name, serial, port and address. For
// example, "lost v6 alpha 42 22 fe80::5%eth0" gives a lost IPv6 report with instance
// "alpha._ssh._tcp.local.", hostname "alpha.local" and type "zx", because the type is fixed for
// every report.
Report parse(const QString &line)
{
    const QStringList words = line.split(' ');
    Report report;
    report.found = words.at(0) == "found";
    NetworkDeviceInfo &info = report.info;
    info.family = words.at(1) == "v4" ? AddressFamily::IPv4 : AddressFamily::IPv6;
    info.servicename = words.at(2).toStdString();
    info.instance = info.servicename + "._ssh._tcp.local.";
    info.hostname = info.servicename + ".local";
    info.txt["ostrel_device_type"] = "zx";
    info.txt["ostrel_device_serial"] = words.at(3).toStdString();
    // A port word that is not a number gives 0, and larger values are cut to 16 bits by the cast.
    info.port = std::uint16_t(words.at(4).toUInt());
    info.address = words.at(5).toStdString();
    return report;
}

QString describe(const NetworkDevice *device)
{
    return QStringLiteral("%1 %2 %3 v4=%4 v6=%5")
        .arg(device->servicename(), device->serial())
        .arg(device->port())
        .arg(device->addressv4(), device->addressv6());
}

// The factory creates no discovery engine, so the manager only ever sees what the tests feed it.
NetworkDeviceManager::DiscoveryFactory noDiscovery()
{
    return [](ostrel::infra::DeviceDiscoveryListener *) { return nullptr; };
}

// Reports come from the discovery thread; here from a thread of the test's own.
void reportFromAnotherThread(NetworkDeviceManager &manager, const QStringList &reports)
{
    // The lambda captures the manager and the list by reference. join waits until every report has
    // been handed over, so both stay valid for the whole time the thread runs.
    std::thread discovery([&] {
        for (const QString &line : reports) {
            Report report = parse(line);
            if (report.found)
                manager.deviceFound(std::move(report.info));
            else
                manager.deviceLost(std::move(report.info));
        }
    });
    discovery.join();
}

// What robots put on the network, one line a datagram, fed through the assembler that
// the discovery thread runs, with the lifetimes counted on a clock the test steps:
//   "announce alpha 10.0.0.5 serial=42 type=zx port=22"  PTR, SRV (120 s) and TXT
//   "goodbye alpha 10.0.0.5"                              the PTR with a TTL of 0
//   "wait 60"                                             60 s go by
class AnnouncedNetwork
{
public:
    // The assembler reports to the manager and reads the time through this lambda. m_now is
    // declared before m_assembler, so it is initialised before the assembler is constructed.
    explicit AnnouncedNetwork(NetworkDeviceManager &manager)
        : m_assembler(&manager, "_ssh._tcp.local", [this] { return m_now; })
    {
    }

    void play(const QString &line)
    {
        const QStringList words = line.split(' ');
        // The clock is moved forward and then the assembler is asked to expire records. For
        // example, after an announcement, "wait 119" keeps the robot (SRV TTL 120), and a further
        // "wait 1" reaches 120 s and removes it.
        if (words.at(0) == "wait") {
            m_now += std::chrono::seconds(words.at(1).toInt());
            m_assembler.expire();
            return;
        }
        const QByteArray name = words.at(1).toUtf8();
        const QByteArray instance = name + "._ssh._tcp.local";
        // Defaults are serial 42, type zx and port 22; key=value words after the address override
        // them. For example, "announce alpha fe80::5 port=2222" changes only the port.
        // section('=', 1) keeps any later '=' inside the value.
        QMap<QString, QByteArray> fields{{"serial", "42"}, {"type", "zx"}, {"port", "22"}};
        for (const QString &word : words.mid(3))
            fields[word.section('=', 0, 0)] = word.section('=', 1).toUtf8();
        DnsDatagramBuilder datagram;
        if (words.at(0) == "goodbye") {
            // The goodbye datagram has one answer: the PTR record with TTL 0 and no SRV or TXT.
            datagram.header(0, 0x8400, 0, 1).record("_ssh._tcp.local", 12, 0, DnsDatagramBuilder::nameBytes(instance));
        } else {
            // The announcement has three answers: the PTR and the TXT with TTL 4500, and the SRV
            // with TTL 120, which is the shortest and so sets when a silent robot leaves.
            datagram.header(0, 0x8400, 0, 3)
                .record("_ssh._tcp.local", 12, 4500, DnsDatagramBuilder::nameBytes(instance))
                .record(instance, 33, 120,
                        DnsDatagramBuilder::srvData(0, 0, std::uint16_t(fields["port"].toUInt()), name + ".local"))
                .record(instance, 16, 4500,
                        DnsDatagramBuilder::txtData({"ostrel_device_type=" + fields["type"],
                                                     "ostrel_device_serial=" + fields["serial"]}));
        }
        // The third word is the sender's address, which becomes the address the assembler reports
        // for the robot.
        feed(datagram.data(), words.at(2).toLatin1());
    }

private:
    // Turns the sender text into a socket address, IPv6 when it contains ':'. The datagram is then
    // walked record by record, and each record goes to the assembler as if the discovery thread
    // had received it.
    void feed(const QByteArray &bytes, const QByteArray &senderText)
    {
        using namespace ostrel::infra;
        sockaddr_storage sender{};
        socklen_t length = sizeof(sockaddr_in);
        if (senderText.contains(':')) {
            auto &v6 = reinterpret_cast<sockaddr_in6 &>(sender);
            v6.sin6_family = AF_INET6;
            inet_pton(AF_INET6, senderText.constData(), &v6.sin6_addr);
            length = sizeof v6;
        } else {
            auto &v4 = reinterpret_cast<sockaddr_in &>(sender);
            v4.sin_family = AF_INET;
            inet_pton(AF_INET, senderText.constData(), &v4.sin_addr);
        }
        walkDatagram(
            Datagram(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())),
            senderText.contains(':') ? 4 : 3, reinterpret_cast<const sockaddr *>(&sender), length,
            [this](const DnsRecord &record) { return m_assembler.onRecord(record); }, 0);
    }

    // Starts at the clock's epoch; only "wait" lines move it.
    ostrel::infra::ServiceInstanceAssembler::Clock::time_point m_now{};
    ostrel::infra::ServiceInstanceAssembler m_assembler;
};

} // namespace

// Hands the queued reports over and lets the manager work them off: it takes a burst
// in slices between the thread's timers, and on a busy machine one slice may not take
// even a short one whole.
void workOffReports()
{
    // sendPostedEvents first delivers every report already queued from the other thread; the 200
    // event-loop passes that follow give the manager's timer-driven slices room to finish applying
    // them.
    QCoreApplication::sendPostedEvents();
    for (int turn = 0; turn < 200; ++turn)
        QCoreApplication::processEvents();
}

class tst_NetworkDeviceManager : public QObject
{
    Q_OBJECT

private slots:
    // The list is what the network announces, after any order of moves, goodbyes and
    // changes: a robot is one row by its name and serial, listed while any of its
    // addresses still announces it, with what the address shown announces; a robot that stops announcing without
    // a goodbye leaves when its records' lifetime (the SRV record's 120 s) ends.
    void announcementsBecomeTheList_data()
    {
        QTest::addColumn<QStringList>("network");
        QTest::addColumn<QStringList>("devices");

        QTest::newRow("moved, said goodbye at the new address, back at the first")
            << QStringList{"announce alpha 10.0.0.5", "announce alpha 10.0.0.6", "goodbye alpha 10.0.0.6",
                           "announce alpha 10.0.0.5"}
            << QStringList{"alpha 42 22 v4=10.0.0.5 v6="};
        QTest::newRow("heard at two addresses, goodbye from the one shown")
            << QStringList{"announce alpha 10.0.0.5", "announce alpha 10.0.0.6", "goodbye alpha 10.0.0.6"}
            << QStringList{"alpha 42 22 v4=10.0.0.5 v6="};
        // When the shown address says goodbye, the row falls back to the robot's other IPv4
        // address.
        QTest::newRow("heard at two addresses, goodbye from the other one")
            << QStringList{"announce alpha 10.0.0.5", "announce alpha 10.0.0.6", "goodbye alpha 10.0.0.5"}
            << QStringList{"alpha 42 22 v4=10.0.0.6 v6="};
        QTest::newRow("goodbyes from every address")
            << QStringList{"announce alpha 10.0.0.5", "announce alpha fe80::5", "announce alpha 10.0.0.6",
                           "goodbye alpha 10.0.0.5",  "goodbye alpha fe80::5",  "goodbye alpha 10.0.0.6"}
            << QStringList{};
        QTest::newRow("IPv4 goodbye, still heard over IPv6")
            << QStringList{"announce alpha 10.0.0.5", "announce alpha fe80::5", "goodbye alpha 10.0.0.5"}
            << QStringList{"alpha 42 22 v4= v6=fe80::5"};
        // A goodbye for a robot never heard changes nothing, so the later announcement lists it
        // normally.
        QTest::newRow("a goodbye before it was heard, then announced")
            << QStringList{"goodbye alpha 10.0.0.5", "announce alpha 10.0.0.5"}
            << QStringList{"alpha 42 22 v4=10.0.0.5 v6="};
        QTest::newRow("a new serial, type and port replace the old ones")
            << QStringList{"announce alpha 10.0.0.5", "announce alpha 10.0.0.5 serial=43 type=zy port=2222"}
            << QStringList{"alpha 43 2222 v4=10.0.0.5 v6= zy"};
        // Two serials are two robots, also under one name: each row shows what its own
        // addresses announce.
        QTest::newRow("another serial at another address")
            << QStringList{"announce alpha 10.0.0.5", "announce alpha fe80::5 serial=43"}
            << QStringList{"alpha 42 22 v4=10.0.0.5 v6=", "alpha 43 22 v4= v6=fe80::5"};
        QTest::newRow("two robots of one name on two networks")
            << QStringList{"announce clone 10.77.0.3 serial=SN-A type=mower",
                           "announce clone 10.77.0.4 serial=SN-B type=mower"}
            << QStringList{"clone SN-A 22 v4=10.77.0.3 v6= mower", "clone SN-B 22 v4=10.77.0.4 v6= mower"};
        QTest::newRow("two robots of one name, one says goodbye")
            << QStringList{"announce clone 10.77.0.3 serial=SN-A type=mower",
                           "announce clone 10.77.0.4 serial=SN-B type=mower", "goodbye clone 10.77.0.4"}
            << QStringList{"clone SN-A 22 v4=10.77.0.3 v6= mower"};
        QTest::newRow("two robots of one name, the first says goodbye")
            << QStringList{"announce clone 10.77.0.3 serial=SN-A type=mower",
                           "announce clone 10.77.0.4 serial=SN-B type=rover", "goodbye clone 10.77.0.3"}
            << QStringList{"clone SN-B 22 v4=10.77.0.4 v6= rover"};
        QTest::newRow("an address that takes another serial joins that robot")
            << QStringList{"announce alpha 10.0.0.5", "announce alpha 10.0.0.6 serial=43",
                           "announce alpha 10.0.0.6 serial=42 port=2222"}
            << QStringList{"alpha 42 2222 v4=10.0.0.6 v6="};
        // One robot at two addresses that announce differently: the row shows what the
        // address it shows announces, before and after the other one leaves.
        QTest::newRow("the type of the address shown")
            << QStringList{"announce alpha 10.0.0.5 type=zy", "announce alpha 10.0.0.6", "goodbye alpha 10.0.0.6"}
            << QStringList{"alpha 42 22 v4=10.0.0.5 v6= zy"};
        // With an IPv6 address present, the row shows the port that the IPv6 address announces.
        QTest::newRow("the port of the address shown, IPv6 first")
            << QStringList{"announce alpha 10.0.0.5", "announce alpha fe80::5 port=2222"}
            << QStringList{"alpha 42 2222 v4=10.0.0.5 v6=fe80::5"};
        QTest::newRow("the port of the address shown, IPv6 gone")
            << QStringList{"announce alpha 10.0.0.5", "announce alpha fe80::5 port=2222", "goodbye alpha fe80::5"}
            << QStringList{"alpha 42 22 v4=10.0.0.5 v6="};
        QTest::newRow("two robots, one leaves")
            << QStringList{"announce alpha 10.0.0.5", "announce bravo 10.0.0.7", "goodbye alpha 10.0.0.5"}
            << QStringList{"bravo 42 22 v4=10.0.0.7 v6="};
        QTest::newRow("silent without a goodbye: listed within its lifetime")
            << QStringList{"announce alpha 10.0.0.5", "wait 119"} << QStringList{"alpha 42 22 v4=10.0.0.5 v6="};
        QTest::newRow("silent without a goodbye: gone when its lifetime ends")
            << QStringList{"announce alpha 10.0.0.5", "wait 119", "wait 1"} << QStringList{};
        QTest::newRow("announced again, lives on")
            << QStringList{"announce alpha 10.0.0.5", "wait 100", "announce alpha 10.0.0.5", "wait 100"}
            << QStringList{"alpha 42 22 v4=10.0.0.5 v6="};
        QTest::newRow("moved without a goodbye: the old address ends with its lifetime")
            << QStringList{"announce alpha 10.0.0.5", "wait 60", "announce alpha 10.0.0.6", "wait 60"}
            << QStringList{"alpha 42 22 v4=10.0.0.6 v6="};
        QTest::newRow("moved back after the old address ended") << QStringList{
            "announce alpha 10.0.0.6", "announce alpha 10.0.0.5", "wait 60", "announce alpha 10.0.0.6", "wait 60",
            "announce alpha 10.0.0.5"} << QStringList{"alpha 42 22 v4=10.0.0.5 v6="};
        // After 200 s, longer than the 120 s lifetime, the robot is removed, and the new
        // announcement lists it again as a new row.
        QTest::newRow("gone, then announced again")
            << QStringList{"announce alpha 10.0.0.5", "wait 200", "announce alpha 10.0.0.5"}
            << QStringList{"alpha 42 22 v4=10.0.0.5 v6="};
    }
    // Each datagram is worked off before the next is played, so the model tester checks the model
    // after every step and not just after a burst.
    void announcementsBecomeTheList()
    {
        QFETCH(QStringList, network);
        QFETCH(QStringList, devices);

        NetworkDeviceManager manager(noDiscovery());
        QAbstractItemModelTester tester(&manager, QAbstractItemModelTester::FailureReportingMode::QtTest);
        AnnouncedNetwork announced(manager);
        for (const QString &line : network) {
            announced.play(line);
            workOffReports();
        }
        QStringList listed;
        for (const NetworkDevice *device : manager.deviceList())
            listed << describe(device) + (device->devicetype() != "zx" ? " " + device->devicetype() : QString());
        QCOMPARE(listed, devices);
    }

    // After any announcements and goodbyes of robots that share names, serials and
    // addresses: one row per name and serial still announced, showing for each family
    // the address of it reported last, and the type and port that the address SSH goes
    // to (IPv6 where there is one) announces.
    void rowsShowWhatTheirAddressesAnnounce()
    {
        // The property check generates random step lists; each run builds a fresh manager and
        // plays the steps without any "wait", so record lifetimes never end during a run.
        HALVORA_CHECK_RULE("a row is a name and serial, and shows what its shown address announces", [] {
            struct Heard
            {
                QString serial, type, port;
                quint64 reported = 0;
            };
            // Each tuple is: goodbye flag, name index 0..1, address index 0..2, serial 40 or 41,
            // type zx or zy, port 22 or 2222. The upper bound given to inRange is excluded.
            const auto steps = *rc::gen::container<std::vector<std::tuple<bool, int, int, int, int, int>>>(
                rc::gen::tuple(rc::gen::arbitrary<bool>(), rc::gen::inRange(0, 2), rc::gen::inRange(0, 3),
                               rc::gen::inRange(0, 2), rc::gen::inRange(0, 2), rc::gen::inRange(0, 2)));
            const QStringList names{"alpha", "clone"};
            const QStringList addresses{"10.0.0.5", "10.0.0.6", "fe80::5"};
            NetworkDeviceManager manager(noDiscovery());
            AnnouncedNetwork announced(manager);
            // Records, for each name and address still announcing, what it last announced and when
            // that was last reported.
            std::map<std::pair<QString, QString>, Heard> heard; // by name and address
            quint64 reports = 0;
            for (const auto &[goodbye, name, address, serial, type, port] : steps) {
                const std::pair key{names[name], addresses[address]};
                if (goodbye) {
                    announced.play(QStringLiteral("goodbye %1 %2").arg(key.first, key.second));
                    // A goodbye removes that name at that address whatever serial it announced, as
                    // the manager does.
                    heard.erase(key);
                } else {
                    const Heard now{QString::number(40 + serial), type == 0 ? "zx" : "zy", port == 0 ? "22" : "2222"};
                    announced.play(QStringLiteral("announce %1 %2 serial=%3 type=%4 port=%5")
                                       .arg(key.first, key.second, now.serial, now.type, now.port));
                    // Only a change is reported again.
                    const auto before = heard.find(key);
                    // Announcing the same values again keeps the old report number, so repeats do
                    // not change which address counts as the latest.
                    if (before == heard.end() || before->second.serial != now.serial || before->second.type != now.type
                        || before->second.port != now.port)
                        heard[key] = Heard{now.serial, now.type, now.port, ++reports};
                }
                workOffReports();
            }
            // The rows the network makes, each as "name serial port v4=... v6=... type".
            std::map<std::pair<QString, QString>, std::pair<const Heard *, QString>> latestV4, latestV6;
            for (const auto &[key, record] : heard) {
                auto &latest = key.second.contains(':') ? latestV6 : latestV4;
                auto &slot = latest[{key.first, record.serial}];
                if (slot.first == nullptr || slot.first->reported < record.reported)
                    slot = {&record, key.second};
            }
            QSet<QString> expected;
            std::set<std::pair<QString, QString>> robots;
            for (const auto &[key, record] : heard)
                robots.insert({key.first, record.serial});
            for (const auto &robot : robots) {
                const auto v4 = latestV4.find(robot);
                const auto v6 = latestV6.find(robot);
                // The IPv6 entry supplies port and type when there is one. Every robot comes from
                // a heard entry, so if it has no IPv6 entry it has an IPv4 one.
                const Heard *shown = v6 != latestV6.end() ? v6->second.first : v4->second.first;
                expected << QStringLiteral("%1 %2 %3 v4=%4 v6=%5 %6")
                                .arg(robot.first, robot.second, shown->port,
                                     v4 != latestV4.end() ? v4->second.second : QString(),
                                     v6 != latestV6.end() ? v6->second.second : QString(), shown->type);
            }
            QSet<QString> listed;
            for (const NetworkDevice *device : manager.deviceList())
                listed << describe(device) + " " + device->devicetype();
            // Comparing counts as well catches duplicate rows, which the set comparison below
            // would merge.
            RC_ASSERT(manager.deviceList().size() == qsizetype(robots.size()));
            RC_ASSERT(listed == expected);
        });
    }

    void reportsBecomeDevices_data()
    {
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QString>("signalCounts");

        // list counts deviceListUpdated emissions; v4 and v6 count the address signals of devices
        // once they have appeared. Here the IPv4 address came with the new device before any
        // connection existed, so only the later IPv6 address is counted.
        QTest::newRow("IPv4, then IPv6 of the same robot")
            << QStringList{"found v4 alpha 42 22 10.0.0.5", "found v6 alpha 42 22 fe80::5%eth0"}
            << QStringList{"alpha 42 22 v4=10.0.0.5 v6=fe80::5%eth0"} << "list=1 v4=0 v6=1";
        QTest::newRow("robots in the order found")
            << QStringList{"found v4 bravo 7 22 10.0.0.7", "found v6 alpha 42 22 fe80::5%eth0"}
            << QStringList{"bravo 7 22 v4=10.0.0.7 v6=", "alpha 42 22 v4= v6=fe80::5%eth0"} << "list=2 v4=0 v6=0";
        QTest::newRow("a new port of the same robot replaces the old one")
            << QStringList{"found v4 alpha 42 22 10.0.0.5", "found v4 alpha 42 2222 10.0.0.5"}
            << QStringList{"alpha 42 2222 v4=10.0.0.5 v6="} << "list=1 v4=1 v6=0";
        QTest::newRow("a new address of the same family replaces the old one")
            << QStringList{"found v4 alpha 42 22 10.0.0.5", "found v4 alpha 42 22 10.0.0.6"}
            << QStringList{"alpha 42 22 v4=10.0.0.6 v6="} << "list=1 v4=1 v6=0";
        // Both adding and removing the device count as list updates, so the count is 2.
        QTest::newRow("losing the only address removes the device")
            << QStringList{"found v4 alpha 42 22 10.0.0.5", "lost v4 alpha 42 22 10.0.0.5"} << QStringList{}
            << "list=2 v4=0 v6=0";
        QTest::newRow("losing IPv4 keeps a robot still heard over IPv6")
            << QStringList{"found v4 alpha 42 22 10.0.0.5", "found v6 alpha 42 22 fe80::5%eth0",
                           "lost v4 alpha 42 22 10.0.0.5"}
            << QStringList{"alpha 42 22 v4= v6=fe80::5%eth0"} << "list=1 v4=1 v6=1";
        // The v6 count of 3 comes from the first IPv6 find, its loss and the second find.
        QTest::newRow("found again over the lost family")
            << QStringList{"found v4 alpha 42 22 10.0.0.5", "found v6 alpha 42 22 fe80::5%eth0",
                           "lost v6 alpha 42 22 fe80::5%eth0", "found v6 alpha 42 22 fe80::5%eth0"}
            << QStringList{"alpha 42 22 v4=10.0.0.5 v6=fe80::5%eth0"} << "list=1 v4=0 v6=3";
        QTest::newRow("losing both families removes the device")
            << QStringList{"found v4 alpha 42 22 10.0.0.5", "found v6 alpha 42 22 fe80::5%eth0",
                           "lost v6 alpha 42 22 fe80::5%eth0", "lost v4 alpha 42 22 10.0.0.5"}
            << QStringList{} << "list=2 v4=0 v6=2";
        // A loss with an address the device does not hold is ignored and emits nothing.
        QTest::newRow("a lost report with another address leaves the device")
            << QStringList{"found v4 alpha 42 22 10.0.0.5", "lost v4 alpha 42 22 10.0.0.6"}
            << QStringList{"alpha 42 22 v4=10.0.0.5 v6="} << "list=1 v4=0 v6=0";
        QTest::newRow("a lost report of another robot leaves the device")
            << QStringList{"found v4 alpha 42 22 10.0.0.5", "lost v4 bravo 42 22 10.0.0.5"}
            << QStringList{"alpha 42 22 v4=10.0.0.5 v6="} << "list=1 v4=0 v6=0";
    }
    // Connects to each device the first time a list update shows it; the watched set keeps later
    // updates from connecting the same device twice.
    void reportsBecomeDevices()
    {
        QFETCH(QStringList, reports);
        QFETCH(QStringList, devices);
        QFETCH(QString, signalCounts);

        NetworkDeviceManager manager(noDiscovery());
        int listUpdates = 0, v4Updates = 0, v6Updates = 0;
        QSet<NetworkDevice *> watched;
        connect(&manager, &NetworkDeviceManager::deviceListUpdated, this, [&] {
            ++listUpdates;
            for (NetworkDevice *device : manager.deviceList()) {
                if (watched.contains(device))
                    continue;
                watched.insert(device);
                connect(device, &NetworkDevice::addressV4Updated, this, [&] { ++v4Updates; });
                connect(device, &NetworkDevice::addressV6Updated, this, [&] { ++v6Updates; });
            }
        });

        reportFromAnotherThread(manager, reports);
        QVERIFY(manager.deviceList().isEmpty()); // handed over, not yet applied
        workOffReports();

        QStringList listed;
        // Reads the list the way QML does, through the list property, and checks each device is
        // owned by the manager.
        QQmlListProperty<NetworkDevice> property = manager.devices();
        for (qsizetype i = 0; i < property.count(&property); ++i) {
            NetworkDevice *device = property.at(&property, i);
            QCOMPARE(device->parent(), &manager);
            listed << describe(device);
        }
        QCOMPARE(listed, devices);
        QCOMPARE(QStringLiteral("list=%1 v4=%2 v6=%3").arg(listUpdates).arg(v4Updates).arg(v6Updates), signalCounts);
    }

    // Beyond its capacity the list lets go of the robot reported longest ago; each robot
    // comes and goes as a row of its own, never as a reset of the whole list.
    void boundedList_data()
    {
        // With a capacity of 1000, as the names in these rows take, the filling holds robot-0 to
        // robot-999.
        QTest::addColumn<QStringList>("afterFilling"); // reports once the list is full
        QTest::addColumn<QStringList>("gone");         // service names no longer listed
        QTest::addColumn<QStringList>("kept");         // and those still listed

        QTest::newRow("a new robot pushes out the first one found")
            << QStringList{"found v4 newcomer 1 22 10.9.0.1"} << QStringList{"robot-0"}
            << QStringList{"robot-1", "newcomer"};
        // robot-0 reported again over IPv6 counts as recent, so robot-1 becomes the oldest and
        // leaves for the newcomer.
        QTest::newRow("a robot reported again stays, the next oldest leaves")
            << QStringList{"found v6 robot-0 0 22 fe80::1", "found v4 newcomer 1 22 10.9.0.1"} << QStringList{"robot-1"}
            << QStringList{"robot-0", "robot-2", "newcomer"};
        // Losing robot-5 frees a row, so the newcomer fits and no other robot leaves.
        QTest::newRow("a lost robot makes room")
            << QStringList{"lost v4 robot-5 5 22 10.0.0.5", "found v4 newcomer 1 22 10.9.0.1"} << QStringList{"robot-5"}
            << QStringList{"robot-0", "robot-1", "newcomer"};
        // Of 3000 burst reports, only the last 1000 (burst-2000 to burst-2999) remain, and every
        // earlier robot has been pushed out.
        QTest::newRow("a burst leaves the newest") <<
            [] {
                QStringList burst;
                for (int i = 0; i < 3 * NetworkDeviceManager::capacity; ++i)
                    burst << QStringLiteral("found v4 burst-%1 %1 22 10.8.0.1").arg(i);
                return burst;
            }() << QStringList{"robot-0", "robot-999", "burst-1999"}
                                                   << QStringList{"burst-2000", "burst-2999"};
    }
    void boundedList()
    {
        QFETCH(QStringList, afterFilling);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, kept);

        NetworkDeviceManager manager(noDiscovery());
        QAbstractItemModelTester tester(&manager, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&manager, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&manager, &QAbstractItemModel::rowsInserted);
        QStringList filling;
        for (int i = 0; i < NetworkDeviceManager::capacity; ++i)
            filling << QStringLiteral("found v4 robot-%1 %1 22 10.0.%2.%3").arg(i).arg(i / 200).arg(i % 200);
        reportFromAnotherThread(manager, filling);
        // The model tester looks at the whole list after every change: long waits.
        QTRY_COMPARE_WITH_TIMEOUT(manager.rowCount(), NetworkDeviceManager::capacity, 60000);
        reportFromAnotherThread(manager, afterFilling);
        // The newest robot goes at the end, so the test waits until the last row is the last name
        // expected to be kept.
        QTRY_COMPARE_WITH_TIMEOUT(manager.deviceList().last()->servicename(), kept.last(), 60000);

        QCOMPARE(manager.rowCount(), NetworkDeviceManager::capacity);
        QSet<QString> listed;
        for (int row = 0; row < manager.rowCount(); ++row) {
            // DeviceRole must give the same device, row for row, as deviceList.
            auto *device = manager.data(manager.index(row), NetworkDeviceManager::DeviceRole).value<NetworkDevice *>();
            QCOMPARE(device, manager.deviceList().at(row));
            listed.insert(device->servicename());
        }
        for (const QString &name : gone)
            QVERIFY2(!listed.contains(name), qPrintable(name));
        for (const QString &name : kept)
            QVERIFY2(listed.contains(name), qPrintable(name));
        QCOMPARE(resets.count(), 0);
        for (const QList<QVariant> &insert : std::as_const(inserts))
            QCOMPARE(insert.at(1).toInt(), insert.at(2).toInt()); // one row each
    }

    // QML reads each row's device as modelData.
    void rowsCarryTheirDeviceAsModelData()
    {
        NetworkDeviceManager manager(noDiscovery());
        // DeviceRole is exposed under the name "modelData", the name QML reads.
        QCOMPARE(manager.roleNames().value(NetworkDeviceManager::DeviceRole), QByteArray("modelData"));
        reportFromAnotherThread(manager, {"found v4 alpha 42 22 10.0.0.5"});
        QTRY_COMPARE(manager.rowCount(), 1);
        QCOMPARE(manager.data(manager.index(0), NetworkDeviceManager::DeviceRole).value<NetworkDevice *>(),
                 manager.deviceList().first());
        // The model has no text for DisplayRole, and a row past the end gives an invalid value.
        QVERIFY(!manager.data(manager.index(0), Qt::DisplayRole).isValid());
        QVERIFY(!manager.data(manager.index(1), NetworkDeviceManager::DeviceRole).isValid());
    }

    void sameWithoutAddressIgnoresTheAddress()
    {
        // sameWithoutAddress compares the info without the address and family; matches also needs
        // the address to be equal.
        NetworkDevice device(parse("found v4 alpha 42 22 10.0.0.5").info, nullptr);
        const NetworkDeviceInfo other = parse("found v6 alpha 42 22 fe80::1").info;
        QVERIFY(device.sameWithoutAddress(&other));
        QVERIFY(!device.matches(other));
        const NetworkDeviceInfo renamed = parse("found v4 Alpha 42 22 10.0.0.5").info;
        // Names are compared case-sensitively, so "Alpha" is a different robot.
        QVERIFY(!device.sameWithoutAddress(&renamed));
        QVERIFY(!device.sameWithoutAddress(nullptr));
        // Readable from QML through the meta-object system as well.
        bool same = false;
        // The call through the meta-object works only if the method is invokable and the pointer
        // argument type is known to the meta-type system.
        QVERIFY(QMetaObject::invokeMethod(&device, "sameWithoutAddress", Q_RETURN_ARG(bool, same),
                                          Q_ARG(const ostrel::infra::NetworkDeviceInfo *, &other)));
        QVERIFY(same);
    }

    void destroyingTheManagerDeletesItsDevices()
    {
        auto manager = std::make_unique<NetworkDeviceManager>(noDiscovery());
        reportFromAnotherThread(*manager, {"found v4 alpha 42 22 10.0.0.5"});
        workOffReports();
        QCOMPARE(manager->deviceList().size(), 1);
        // The QPointer turns null when the device is deleted, which the check after the reset
        // relies on.
        const QPointer<NetworkDevice> device = manager->deviceList().first();

        // A report still queued when the manager goes is dropped with it.
        reportFromAnotherThread(*manager, {"found v4 bravo 7 22 10.0.0.7"});
        // The device is a child of the manager, so deleting the manager deletes it too.
        manager.reset();
        QVERIFY(device.isNull());
        // Running the event loop after the reset shows whether the still-queued report reaches a
        // manager that no longer exists.
        workOffReports();
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_NetworkDeviceManager)
#include "tst_NetworkDeviceManager.moc"
