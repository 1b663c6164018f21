#include "DataChannel.h"
#include "DataMessages.h"
#include "DatalinkManager.h"
#include "ExternalMonitor.h"
#include "HostClockFollowingTheBoard.h"
#include "Interface.h"
#include "LossesByBoard.h"
#include "PropertyCheck.h"
#include "RecordingSink.h"
#include "RegisteredTest.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <ostream>
#include <vector>

using namespace monitoring;

namespace {

// A board as the device factory has it: its serial number is a property.
class Board : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString serialNumber MEMBER serialNumber CONSTANT)

public:
    QString serialNumber;
};

// One monitoring link of a board: the board's samples of one stream on a 100 ms grid,
// with `missing` of them never arriving, then on until the late window has passed, so
// that every one missing counts.
struct Link
{
    int board = 0;
    int missing = 0;
};

void showValue(const Link &link, std::ostream &stream)
{
    stream << "board " << link.board << ", " << link.missing << " missing";
}

void streamOverTheLink(ExternalMonitor &monitor, DatalinkManager &manager, const Link &link)
{
    RecordingSink sink;
    // Each sample arrives as soon as the board takes it.
    HostClockFollowingTheBoard host;
    monitor.interface()->dataChannel()->setClock(host.reader());
    monitor.interface()->dataChannel()->registerStream(1, 0, 8, false, &sink);
    constexpr int64_t step = 100'000'000;
    // Two samples teach the stream its grid; the missing ones follow.
    const int64_t last = 3 + link.missing + DataChannel::LateWindow.count() / step + 2;
    for (int64_t index = 1; index <= last; ++index) {
        if (index >= 3 && index < 3 + link.missing)
            continue;
        host.follow(uint64_t(index * step));
        emit manager.DataReady(DataChannel::Channel, samples(index * step, record(1, 0, doubleBytes(1))));
    }
    monitor.interface()->dataChannel()->clearStreams();
    monitor.interface()->dataChannel()->setClock(DataChannel::Clock::now);
}

} // namespace

// A board's link that ends (the board froze, its cable was pulled) and comes back is
// monitored by a new monitor: the count of samples lost goes on from where the board's
// last monitor left it, and another board's count is its own.
class tst_LossesByBoard : public QObject
{
    Q_OBJECT

private slots:
    void aBoardsCountGoesOnOverItsLinks()
    {
        QTemporaryDir folder;
        QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
        HALVORA_CHECK_RULE("each board's monitor counts what all of its links lost", [&settings] {
            const auto links = *rc::gen::container<std::vector<Link>>(
                rc::gen::build<Link>(rc::gen::set(&Link::board, rc::gen::inRange(0, 3)),
                                     rc::gen::set(&Link::missing, rc::gen::inRange(0, 6))));
            std::vector<Board> boards(3);
            for (std::size_t index = 0; index < boards.size(); ++index)
                boards[index].serialNumber = QStringLiteral("SIM000%1").arg(index + 1);
            LossesByBoard record;
            std::vector<qint64> lost(boards.size(), 0);
            // A board that comes back after another board's link, and one that comes back at once.
            bool backAfterAnother = false, backAtOnce = false;
            for (std::size_t index = 1; index < links.size(); ++index) {
                for (std::size_t earlier = index; earlier-- > 0;) {
                    if (links[earlier].board == links[index].board) {
                        (earlier + 1 == index ? backAtOnce : backAfterAnother) = true;
                        break;
                    }
                }
            }
            RC_TAG(backAtOnce ? "a board back at once" : "no board back at once");
            RC_TAG(backAfterAnother ? "a board back after another's link" : "no board back after another's");
            for (const Link &link : links) {
                DatalinkManager manager;
                auto monitor = std::make_unique<ExternalMonitor>(&boards[std::size_t(link.board)], &manager, nullptr,
                                                                 &settings);
                monitor->setParent(nullptr);
                monitor->carryLossesIn(&record, boards[std::size_t(link.board)].serialNumber);
                RC_ASSERT(monitor->lostSamples() == lost[std::size_t(link.board)]);
                streamOverTheLink(*monitor, manager, link);
                lost[std::size_t(link.board)] += link.missing;
                RC_ASSERT(monitor->lostSamples() == lost[std::size_t(link.board)]);
            }
            for (std::size_t index = 0; index < boards.size(); ++index)
                RC_ASSERT(record.of(boards[index].serialNumber).lostSamples == lost[index]);
        });
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_LossesByBoard)

#include "tst_LossesByBoard.moc"
