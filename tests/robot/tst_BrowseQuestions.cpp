#include "BrowseQuestions.h"
#include "DnsDatagramBuilder.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"
#include "ServiceInstanceAssembler.h"

#include <QTest>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>

using namespace ostrel::infra;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

constexpr int theSocket = 3;

// One robot on the link: it answers every question while it is in reach, after its
// own delay, and may announce itself when it comes in reach. It is out of reach
// once, for a while.
struct Robot
{
    int arrivalMs = 0;
    int answerDelayMs = 20;
    std::uint32_t srvTtl = 120;
    bool announces = false;
    int awayFromMs = 0;
    int awayForMs = 0;

    bool inReach(int ms) const { return ms >= arrivalMs && !(ms >= awayFromMs && ms < awayFromMs + awayForMs); }
    // The stretches in reach, as [from, to) in ms, within the run.
    std::vector<std::pair<int, int>> stretches(int endMs) const
    {
        if (awayForMs == 0 || awayFromMs + awayForMs <= arrivalMs || awayFromMs >= endMs)
            return {{arrivalMs, endMs}};
        std::vector<std::pair<int, int>> in;
        if (awayFromMs > arrivalMs)
            in.emplace_back(arrivalMs, awayFromMs);
        if (awayFromMs + awayForMs < endMs)
            in.emplace_back(std::max(arrivalMs, awayFromMs + awayForMs), endMs);
        return in;
    }
};

QByteArray nameOf(int robot)
{
    return "robot-" + QByteArray::number(robot);
}

QByteArray addressOf(int robot)
{
    return "10.77." + QByteArray::number(robot / 200) + "." + QByteArray::number(robot % 200 + 2);
}

// The records a robot answers with, in one datagram from its address.
void feedAnswer(ServiceInstanceAssembler &assembler, int robot, std::uint32_t srvTtl)
{
    const QByteArray service = "_ssh._tcp.local";
    const QByteArray instance = nameOf(robot) + "." + service;
    DnsDatagramBuilder builder;
    builder.header(0, 0x8400, 0, 3)
        .record(service, 12, 4500, DnsDatagramBuilder::nameBytes(instance))
        .record(instance, 33, srvTtl, DnsDatagramBuilder::srvData(0, 0, 22, nameOf(robot) + ".local"))
        .record(instance, 16, 4500,
                DnsDatagramBuilder::txtData({"ostrel_device_type=zx", "ostrel_device_serial=" + nameOf(robot)}));
    const QByteArray bytes = builder.data();
    sockaddr_in sender{};
    sender.sin_family = AF_INET;
    inet_pton(AF_INET, addressOf(robot).constData(), &sender.sin_addr);
    walkDatagram(
        Datagram(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())), theSocket,
        reinterpret_cast<const sockaddr *>(&sender), sizeof sender,
        [&](const DnsRecord &record) { return assembler.onRecord(record); }, 0);
}

// Keeps, per robot, the stretches in which the listener had it found.
class FoundRobots final : public DeviceDiscoveryListener
{
public:
    explicit FoundRobots(const int &nowMs)
        : m_nowMs(nowMs)
    {
    }
    void deviceFound(NetworkDeviceInfo info) override
    {
        const int robot = robotOf(info);
        if (!m_since.contains(robot))
            m_since[robot] = m_nowMs;
    }
    void deviceLost(NetworkDeviceInfo info) override
    {
        const int robot = robotOf(info);
        m_found[robot].emplace_back(m_since[robot], m_nowMs);
        m_since.erase(robot);
    }
    // Whether the robot was found all through [from, to).
    bool foundThrough(int robot, int from, int to) const
    {
        if (const auto since = m_since.find(robot); since != m_since.end() && since->second <= from)
            return true;
        const auto found = m_found.find(robot);
        if (found == m_found.end())
            return false;
        for (const auto &[start, end] : found->second) {
            if (start <= from && end >= to)
                return true;
        }
        return false;
    }

private:
    static int robotOf(const NetworkDeviceInfo &info)
    {
        return QByteArray::fromStdString(info.servicename).mid(6).toInt();
    }

    const int &m_nowMs;
    std::map<int, int> m_since;
    std::map<int, std::vector<std::pair<int, int>>> m_found;
};

// The discovery loop on a stepped clock, beside robots that answer its questions: the
// questions it puts on the link, and whom it found when.
struct LinkRun
{
    std::vector<int> questionsMs;
    std::unique_ptr<FoundRobots> found;
};

LinkRun runLink(const std::vector<Robot> &robots, int endMs, double spread = -1)
{
    int nowMs = 0;
    const auto start = ServiceInstanceAssembler::Clock::time_point{} + 1h;
    const auto now = [&] { return start + milliseconds(nowMs); };
    LinkRun run;
    run.found = std::make_unique<FoundRobots>(nowMs);
    std::size_t draws = 0;
    // Spread drawn from a fixed sequence, so that a failing case repeats.
    const ServiceInstanceAssembler::Spread spreadOf = [&] {
        return spread >= 0 ? spread : double((++draws * 7919) % 1000) / 1000.0;
    };
    ServiceInstanceAssembler assembler(run.found.get(), "_ssh._tcp.local", now, spreadOf);
    BrowseQuestions questions(now);
    questions.addSocket(theSocket);

    std::multimap<int, int> answers; // when, which robot
    for (std::size_t robot = 0; robot < robots.size(); ++robot) {
        if (!robots[robot].announces)
            continue;
        for (const auto &[from, to] : robots[robot].stretches(endMs))
            answers.emplace(from, int(robot));
    }
    while (nowMs < endMs) {
        while (!answers.empty() && answers.begin()->first <= nowMs) {
            const int robot = answers.begin()->second;
            answers.erase(answers.begin());
            if (robots[std::size_t(robot)].inReach(nowMs))
                feedAnswer(assembler, robot, robots[std::size_t(robot)].srvTtl);
        }
        assembler.expire();
        if (!questions.takeDue(assembler.refreshesDue()).empty()) {
            run.questionsMs.push_back(nowMs);
            for (std::size_t robot = 0; robot < robots.size(); ++robot) {
                if (robots[robot].inReach(nowMs))
                    answers.emplace(nowMs + robots[robot].answerDelayMs, int(robot));
            }
        }
        int next = endMs;
        if (!answers.empty())
            next = std::min(next, answers.begin()->first);
        for (const auto deadline : {assembler.nextDeadline(), questions.nextDue()}) {
            if (!deadline)
                continue;
            const auto at = std::chrono::ceil<milliseconds>(std::max(*deadline, start) - start).count();
            if (at < next)
                next = int(at);
        }
        nowMs = std::max(next, nowMs + 1);
    }
    return run;
}

std::vector<int> gapsOf(const std::vector<int> &questions)
{
    std::vector<int> gaps;
    for (std::size_t i = 1; i < questions.size(); ++i)
        gaps.push_back(questions[i] - questions[i - 1]);
    return gaps;
}

QString textOf(const std::vector<int> &values)
{
    QStringList texts;
    for (const int value : values)
        texts << QString::number(value);
    return texts.join(QLatin1Char(' '));
}

} // namespace

class tst_BrowseQuestions : public QObject
{
    Q_OBJECT

private slots:
    // With nobody answering, the question goes out again and again while discovery
    // runs: at once, then after intervals that double from 1 s up to a minute.
    void asksAgainAtGrowingIntervals()
    {
        const LinkRun run = runLink({}, 10 * 60 * 1000);
        const std::vector<int> expected{0,      1000,   3000,   7000,   15000,  31000,  63000, 123000,
                                        183000, 243000, 303000, 363000, 423000, 483000, 543000};
        QCOMPARE(textOf(run.questionsMs), textOf(expected));
    }

    // A socket whose address went away asks no more; a new one starts again at once.
    void questionsFollowTheSockets()
    {
        int nowMs = 0;
        BrowseQuestions questions([&] { return BrowseQuestions::Clock::time_point{} + milliseconds(nowMs); });
        QVERIFY(!questions.nextDue());
        questions.addSocket(5);
        QCOMPARE(questions.takeDue(), std::vector<int>{5});
        nowMs = 500;
        questions.addSocket(6);
        QCOMPARE(questions.takeDue(), std::vector<int>{6});
        questions.removeSocket(5);
        nowMs = 1500;
        QCOMPARE(questions.takeDue(), std::vector<int>{6});
        QVERIFY(questions.takeDue({5}).empty());
    }

    // Robots heard at any moments, answering after their own delays, with records of
    // any lifetime, going out of reach and coming back: the question never goes out
    // twice within a second, a robot in reach is found within a minute and a second
    // (and its answer's delay) and stays found while it stays in reach.
    void askingIsPoliteAndFindsEveryRobotInReach()
    {
        HALVORA_CHECK_RULE("at most one question a second; every robot in reach is found and kept", [] {
            const int endMs = 400 * 1000;
            const auto robots = *rc::gen::container<std::vector<Robot>>(
                *rc::gen::inRange(1, 40),
                rc::gen::build<Robot>(rc::gen::set(&Robot::arrivalMs, rc::gen::inRange(0, 5000)),
                                      rc::gen::set(&Robot::answerDelayMs, rc::gen::inRange(1, 500)),
                                      rc::gen::set(&Robot::srvTtl, rc::gen::inRange<std::uint32_t>(5, 300)),
                                      rc::gen::set(&Robot::announces, rc::gen::arbitrary<bool>()),
                                      rc::gen::set(&Robot::awayFromMs, rc::gen::inRange(0, endMs)),
                                      rc::gen::set(&Robot::awayForMs, rc::gen::inRange(0, 400 * 1000))));
            const LinkRun run = runLink(robots, endMs);
            RC_ASSERT(!run.questionsMs.empty());
            for (const int gap : gapsOf(run.questionsMs)) {
                RC_ASSERT(gap >= 1000);
                RC_ASSERT(gap <= 60 * 1000);
            }
            const int allowance = 61 * 1000;
            for (std::size_t robot = 0; robot < robots.size(); ++robot) {
                for (const auto &[from, to] : robots[robot].stretches(endMs)) {
                    const int foundBy = from + allowance + robots[robot].answerDelayMs;
                    if (foundBy < to)
                        RC_ASSERT(run.found->foundThrough(int(robot), foundBy, to));
                }
            }
        });
    }

    // 200 robots whose records end together, heard milliseconds apart, with their
    // refresh points at any part of their spread: their refreshes share questions.
    void manyRobotsShareTheirRefreshes_data()
    {
        QTest::addColumn<double>("spread");
        QTest::addColumn<std::uint32_t>("srvTtl");
        QTest::newRow("points at their earliest, 120-s records") << 0.0 << 120u;
        QTest::newRow("points at their latest, 120-s records") << 0.999 << 120u;
        QTest::newRow("points spread, 10-s records") << -1.0 << 10u;
    }
    void manyRobotsShareTheirRefreshes()
    {
        QFETCH(double, spread);
        QFETCH(std::uint32_t, srvTtl);
        std::vector<Robot> robots(200);
        for (std::size_t robot = 0; robot < robots.size(); ++robot) {
            robots[robot].arrivalMs = int(robot) * 3;
            robots[robot].announces = true;
            robots[robot].srvTtl = srvTtl;
            robots[robot].answerDelayMs = 20 + int(robot % 100);
        }
        const int endMs = 300 * 1000;
        const LinkRun run = runLink(robots, endMs, spread);
        const std::vector<int> gaps = gapsOf(run.questionsMs);
        QVERIFY2(
            std::all_of(gaps.begin(), gaps.end(), [](int gap) { return gap >= 1000; }),
            qPrintable(QStringLiteral("%1 questions at %2").arg(run.questionsMs.size()).arg(textOf(run.questionsMs))));
        for (int robot = 0; robot < 200; ++robot)
            QVERIFY2(run.found->foundThrough(robot, 1000, endMs), qPrintable(QString::number(robot)));
    }
};

HALVORA_REGISTER_TEST(tst_BrowseQuestions)
#include "tst_BrowseQuestions.moc"
