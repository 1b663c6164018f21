// The board's listing of its "/log" folder in the log producer: sorted out and taken in
// a share at a time, one share per turn of the event loop.
#include "OstDeviceLogProducer.h"

#include "LogFileNames.h"
#include "ShownText.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcLogProducer)

namespace {

// A name whose last "."-part is "hlf" (or that is "hlf"): what the board names its logs.
bool hasLogSuffix(const QString &name)
{
    return QStringView(name).sliced(name.lastIndexOf(QLatin1Char('.')) + 1) == QLatin1String("hlf");
}

} // namespace

void OstDeviceLogProducer::handleOstDeviceLogDirListCompleted(FileControlChannel::ResponseCode response,
                                                              QList<FileControlChannel::DirEntry> dirEntries)
{
    if (response != FileControlChannel::Success) {
        postWarning(tr("Listing the device's log files failed"),
                    tr("The log files on the device could not be listed."));
        setListingState(m_boardListed, true);
        return;
    }
    setListingState(true, false);
    // What a listing before left to take in is no longer the board's word.
    m_intake.emplace();
    m_intake->listing = std::move(dirEntries);
    takeInListingStep();
}

void OstDeviceLogProducer::takeInListingStep()
{
    using Stage = ListingIntake::Stage;
    qsizetype budget = ListingScanSlice;
    const bool sortingOut = m_intake && m_intake->stage != Stage::TakeIn;
    // A stage with nothing to look at spends nothing and hands on to the next.
    while (m_intake && m_intake->stage != Stage::TakeIn && budget > 0)
        budget -= sortOutListing(budget);
    if (!m_intake)
        return;
    if (m_intake->stage != Stage::TakeIn) {
        m_intake->sortedOutOverTurns = true;
        scheduleListingStep();
        return;
    }
    // A listing sorted out over turns ends its last one with the sort: its first slice
    // takes a turn of its own. A short one still shows its first slice at once.
    if (sortingOut && m_intake->sortedOutOverTurns) {
        m_intake->sortedOutOverTurns = false;
        scheduleListingStep();
        return;
    }
    takeInListingSlice();
}

qsizetype OstDeviceLogProducer::sortOutListing(qsizetype budget)
{
    using Stage = ListingIntake::Stage;
    ListingIntake &intake = *m_intake;
    const QList<DirEntry> &listing = std::as_const(intake.listing);
    const qsizetype from = intake.next;
    switch (intake.stage) {
    case Stage::SortOut: {
        const qsizetype end = std::min(listing.size(), from + budget);
        for (; intake.next < end; ++intake.next) {
            const DirEntry &dirEntry = listing.at(intake.next);
            if (dirEntry.type != DirEntry::RegularFile || !hasLogSuffix(dirEntry.name))
                continue;
            if (!logname::isSafeComponent(dirEntry.name)) {
                qCWarning(lcLogProducer) << "Ignoring the board log" << dirEntry.name << ": not usable as a file name";
                intake.unusable << ShownText::name(dirEntry.name);
                continue;
            }
            intake.logs << intake.next;
        }
        if (intake.next < listing.size())
            break;
        // Said once for each set of such logs, not at every listing.
        const QStringList &unusable = intake.unusable;
        if (unusable != std::exchange(m_unusableBoardLogs, unusable) && !unusable.isEmpty())
            postWarning(tr("Board logs not listed"),
                        tr("The device holds logs whose names cannot name a file here (a \\, a : or a control "
                           "character), so they cannot be downloaded: %1.")
                            .arg(unusable.join(QStringLiteral(", "))));
        intake.stage = Stage::NameCopies;
        intake.next = 0;
        return end - from;
    }
    case Stage::NameCopies: {
        // Every copy is named before any log is matched: a copy named after its header
        // may take the name of a log listed before the one its header names.
        const qsizetype end = std::min(intake.logs.size(), from + budget);
        for (; intake.next < end; ++intake.next)
            nameCopyAfterBoardLog(listing.at(intake.logs.at(intake.next)).name);
        if (intake.next == intake.logs.size()) {
            intake.stage = Stage::Match;
            intake.next = 0;
        }
        return end - from;
    }
    case Stage::Match: {
        const qsizetype end = std::min(intake.logs.size(), from + budget);
        for (; intake.next < end; ++intake.next) {
            const qsizetype place = intake.logs.at(intake.next);
            const DirEntry &dirEntry = listing.at(place);
            if (OstDeviceLogEntry *entry = findEntry(dirEntry.name)) {
                entry->setDeviceFileInfo(dirEntry);
                intake.seen.insert(entry);
            } else if (!intake.lackedNames.contains(dirEntry.name)) {
                intake.lackedNames.insert(dirEntry.name);
                intake.toTakeIn.append({logname::counter(dirEntry.name), place});
            }
        }
        if (intake.next == intake.logs.size())
            endMatching();
        return end - from;
    }
    case Stage::TakeIn:
        break;
    }
    return intake.next - from;
}

void OstDeviceLogProducer::endMatching()
{
    ListingIntake &intake = *m_intake;
    for (OstDeviceLogEntry *entry : entries()) {
        if (entry->isOnDevice() && !intake.seen.contains(entry))
            entry->setDeviceFileInfo(std::nullopt);
    }
    // Newest first, as the list shows them at first: the rows in view are made once,
    // from the first slice, and the later slices go in below them. A slice of newer logs
    // would go in above every row in view, and the view would make all its rows again.
    std::stable_sort(intake.toTakeIn.begin(), intake.toTakeIn.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    intake.stage = ListingIntake::Stage::TakeIn;
    intake.next = 0;
}

void OstDeviceLogProducer::takeInListingSlice()
{
    ListingIntake &intake = *m_intake;
    const qsizetype end = std::min(intake.toTakeIn.size(), intake.next + ListingSlice);
    QList<DirEntry> slice;
    slice.reserve(end - intake.next);
    for (; intake.next < end; ++intake.next)
        slice << std::as_const(intake.listing).at(intake.toTakeIn.at(intake.next).second);
    const bool last = intake.next == intake.toTakeIn.size();
    if (last)
        m_intake.reset();
    addDeviceEntries(slice);
    if (last) {
        keepShownNamesApart();
        emit LogListChanged();
        return;
    }
    scheduleListingStep();
}

void OstDeviceLogProducer::scheduleListingStep()
{
    if (std::exchange(m_listingSlicePending, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_listingSlicePending = false;
            if (m_intake)
                takeInListingStep();
        },
        Qt::QueuedConnection);
}

void OstDeviceLogProducer::dropListingToTakeIn()
{
    m_intake.reset();
}

// Before the board was listed, a recorded download whose header names another log could
// only be named after that log; the board now shows whose copy it is. A file whose
// download is not recorded stays the copy of the log its header names.
void OstDeviceLogProducer::nameCopyAfterBoardLog(const QString &name)
{
    if (findEntry(name))
        return;
    // The copies are looked up by file name once, when the first such log comes.
    auto &copiesByFileName = m_intake->copiesByFileName;
    if (!copiesByFileName) {
        copiesByFileName.emplace();
        for (OstDeviceLogEntry *entry : entries()) {
            if (entry->isOnDevice() || !entry->hasLocalFile())
                continue;
            const QString fileName = QFileInfo(entry->localFilePath()).fileName();
            if (!copiesByFileName->contains(fileName))
                copiesByFileName->insert(fileName, entry);
        }
    }
    OstDeviceLogEntry *entry = copiesByFileName->take(name);
    if (!entry || m_copies.match(entry->localFilePath()) != DownloadedCopies::Match::Same)
        return;
    entry->setLogFileName(name);
    m_names.rename(entry);
}
