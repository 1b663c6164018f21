// The records of downloaded logs in a board's folder: what is recorded is on the disk in
// the file's own form once the records are taken apart or read again, however the
// downloads, the folder's refreshes and the records' folders followed one another, and
// a "download all" does not rewrite the file after every log.
#include "BoardLogFiles.h"
#include "DownloadedCopies.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <map>
#include <set>
#include <variant>

namespace {

const QString Serial = QStringLiteral("SN-0042");

boardlogs::Log boardLog(int counter)
{
    boardlogs::Log log;
    log.serial = Serial;
    log.counter = counter;
    log.records = 10 + counter;
    return log;
}

// The records file as it stands on the disk: the object of records by file name (empty
// when there is no file, or it holds no such object).
QJsonObject recordsOnDisk(const QString &folder)
{
    QFile file(QDir(folder).filePath(DownloadedCopies::FileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The record of the log downloaded under its own name holds what its header and its
// size say, as the board wrote them.
bool recordSaysWhatWasWritten(const QJsonObject &records, int counter)
{
    const boardlogs::Log log = boardLog(counter);
    const QJsonObject record = records.value(log.name()).toObject();
    return record.value("serial").toString() == Serial && record.value("counter").toInt() == counter
           && record.value("log").toString() == log.name()
           && record.value("size").toDouble() == double(log.bytes().size());
}

struct Record
{
    int counter;
};
struct KeepOnly
{
    std::set<int> counters;
};
struct ReadAgain
{
};
struct Load
{
    int folder;
};
struct CloseAndOpen
{
};
struct Pause
{
    int milliseconds;
};
using Step = std::variant<Record, KeepOnly, ReadAgain, Load, CloseAndOpen, Pause>;

constexpr int Logs = 6;

void showValue(const Step &step, std::ostream &os)
{
    std::visit(
        [&os](const auto &s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Record>)
                os << "record log " << s.counter;
            else if constexpr (std::is_same_v<S, KeepOnly>) {
                os << "keep only logs";
                for (int counter : s.counters)
                    os << " " << counter;
            } else if constexpr (std::is_same_v<S, ReadAgain>)
                os << "read the folder again";
            else if constexpr (std::is_same_v<S, Load>)
                os << "load folder " << s.folder;
            else if constexpr (std::is_same_v<S, CloseAndOpen>)
                os << "close and open again";
            else
                os << "pause " << s.milliseconds << " ms";
        },
        step);
}

rc::Gen<Step> steps()
{
    const auto counter = rc::gen::inRange(1, Logs + 1);
    return rc::gen::weightedOneOf<Step>(
        {{8, rc::gen::map(counter, [](int c) -> Step { return Record{c}; })},
         {2, rc::gen::map(rc::gen::container<std::set<int>>(counter),
                          [](std::set<int> c) -> Step { return KeepOnly{std::move(c)}; })},
         {2, rc::gen::just<Step>(ReadAgain{})},
         {2, rc::gen::map(rc::gen::inRange(0, 2), [](int f) -> Step { return Load{f}; })},
         {1, rc::gen::just<Step>(CloseAndOpen{})},
         // Past the writer's spacing now and then: a write that waited comes due.
         {1, rc::gen::map(rc::gen::weightedElement<int>({{12, 0}, {4, 30}, {1, 1100}}),
                          [](int ms) -> Step { return Pause{ms}; })}});
}

} // namespace

class tst_DownloadedCopies : public QObject
{
    Q_OBJECT

private slots:
    // Whatever was recorded and not dropped is on the disk once the records are closed
    // cleanly, in each folder they served, whatever came between: downloads, the folder
    // read again, the records moved to another folder and back, pauses past the writer's
    // spacing.
    void whatWasRecordedIsOnTheDiskAtAStop()
    {
        HALVORA_CHECK_RULE("each folder's records file holds the downloads recorded there and not dropped", [] {
            const std::vector<Step> plan = *rc::gen::container<std::vector<Step>>(steps());
            QTemporaryDir root;
            RC_ASSERT(root.isValid());
            const QString folders[2] = {root.filePath("a"), root.filePath("b")};
            for (const QString &folder : folders) {
                RC_ASSERT(QDir().mkpath(folder));
                for (int counter = 1; counter <= Logs; ++counter)
                    boardlogs::write(folder, boardLog(counter));
            }
            std::map<int, std::set<int>> recorded; // by folder
            int current = 0;
            auto copies = std::make_unique<DownloadedCopies>();
            copies->load(folders[current]);
            bool pausedPastSpacing = false;
            for (const Step &step : plan) {
                if (const auto *record = std::get_if<Record>(&step)) {
                    copies->record(QDir(folders[current]).filePath(boardLog(record->counter).name()));
                    recorded[current].insert(record->counter);
                } else if (const auto *keep = std::get_if<KeepOnly>(&step)) {
                    QStringList names;
                    for (int counter : keep->counters)
                        names << boardLog(counter).name();
                    copies->keepOnly(names);
                    std::set<int> kept;
                    for (int counter : recorded[current])
                        if (keep->counters.count(counter))
                            kept.insert(counter);
                    recorded[current] = kept;
                } else if (std::holds_alternative<ReadAgain>(step)) {
                    copies->load(folders[current]);
                } else if (const auto *load = std::get_if<Load>(&step)) {
                    current = load->folder;
                    copies->load(folders[current]);
                } else if (std::holds_alternative<CloseAndOpen>(step)) {
                    copies = std::make_unique<DownloadedCopies>();
                    copies->load(folders[current]);
                } else if (const auto *pause = std::get_if<Pause>(&step)) {
                    QThread::msleep(pause->milliseconds);
                    pausedPastSpacing = pausedPastSpacing || pause->milliseconds > 1000;
                }
            }
            copies.reset();
            RC_CLASSIFY(pausedPastSpacing, "a pause past the writer's spacing");
            RC_CLASSIFY(recorded[0].size() + recorded[1].size() > 3, "more than 3 records");
            for (int folder = 0; folder < 2; ++folder) {
                const QJsonObject records = recordsOnDisk(folders[folder]);
                QSet<QString> expected;
                for (int counter : recorded[folder]) {
                    expected.insert(boardLog(counter).name());
                    RC_ASSERT(recordSaysWhatWasWritten(records, counter));
                }
                const QStringList keys = records.keys();
                RC_ASSERT(QSet<QString>(keys.cbegin(), keys.cend()) == expected);
                // Read back as the program reads them at its next start.
                DownloadedCopies reread;
                reread.load(folders[folder]);
                for (int counter = 1; counter <= Logs; ++counter) {
                    const auto match = reread.match(QDir(folders[folder]).filePath(boardLog(counter).name()));
                    RC_ASSERT(match
                              == (recorded[folder].count(counter) ? DownloadedCopies::Match::Same
                                                                  : DownloadedCopies::Match::Unrecorded));
                }
            }
        });
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_DownloadedCopies)
#include "tst_DownloadedCopies.moc"
