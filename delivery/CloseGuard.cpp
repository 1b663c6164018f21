/*
 * Collects, as lines for the user, the work that closing the program or disconnecting a board
 * would abandon. The sources are read in turn: firmware update entries, the upload flow's model
 * upload, board update services sending other files, and the pieces registered in runningwork.
 * runningWork and workOfBoard share boardWork, which keeps everything when given no serial and,
 * when given one, only what concerns that board. The sources are held as QPointer, so one that has
 * been destroyed reads as null and is skipped.
 */
#include "CloseGuard.h"

#include "DeviceUpdateEntry.h"
#include "ExtendedDeviceTypeName.h"
#include "HardwareUpdate.h"
#include "OstFactory.h"
#include "RunningWork.h"
#include "SoftwareUpdate.h"
#include "UploadFlow.h"
#include "Zelto.h"

#include <QSet>

namespace {

QString boardName(int extendedDeviceType, const QString &serial)
{
    return boardNameWithSerial(extendedDeviceType, serial);
}

QString percent(float fraction)
{
    // Rounds, then clamps to 0..100: 0.456 shows as "46%", and a fraction of 1.3 as "100%".
    return QStringLiteral("%1%").arg(qBound(0, qRound(fraction * 100.0f), 100));
}

QString firmwareStep(const DeviceUpdateEntry &entry)
{
    switch (entry.updateState()) {
    case DeviceUpdateEntry::DownloadingFirmware:
        return CloseGuard::tr("fetching the firmware");
    case DeviceUpdateEntry::UploadingFirmware:
        // A negative progress means none is known yet, so no percentage is shown.
        return entry.updateProgress() >= 0.0f ? CloseGuard::tr("uploading, %1").arg(percent(entry.updateProgress()))
                                              : CloseGuard::tr("uploading");
    case DeviceUpdateEntry::VerifyingUpdate:
        return CloseGuard::tr("the board checks its new firmware");
    // This covers the two restart states that updateUnderWay counts, along with any other state.
    default:
        return CloseGuard::tr("the board restarts to go on");
    }
}

} // namespace

CloseGuard::CloseGuard(QObject *parent, const HardwareUpdate *updates, const OstFactory *boards,
                       const UploadFlow *uploads)
    : QObject(parent)
    , m_updates(updates)
    , m_boards(boards)
    , m_uploads(uploads)
{
}

QStringList CloseGuard::runningWork() const
{
    return boardWork(std::nullopt);
}

QStringList CloseGuard::workOfBoard(const QString &serial) const
{
    return boardWork(serial);
}

QStringList CloseGuard::boardWork(const std::optional<QString> &serial) const
{
    // With no serial every board concerns the caller; with one, only an exact match does.
    const auto concerns = [&serial](const QString &board) { return !serial || *serial == board; };
    QStringList work;
    // Serials that already have a firmware update line, so their update service's upload is not
    // listed a second time below.
    QSet<QString> updating;
    if (m_updates) {
        for (const DeviceUpdateEntry *entry : m_updates->deviceList()) {
            if (!entry || !entry->updateUnderWay() || !concerns(entry->serial()))
                continue;
            updating.insert(entry->serial());
            work << tr("Firmware update of %1: %2")
                        .arg(boardName(int(entry->extendedDeviceType()), entry->serial()), firmwareStep(*entry));
        }
    }
    // The model upload as the flow counts it, also while it waits for the board's service.
    if (m_uploads && m_uploads->isUploading()) {
        const Zelto *board = m_uploads->board();
        const SoftwareUpdate *service = m_uploads->updateChannel();
        // An upload whose board is not known is listed even when only one board is asked about.
        if (!board || concerns(board->serialNumber())) {
            const QString name = board ? boardName(int(board->extendedDeviceType()), board->serialNumber())
                                       : tr("the board");
            // A percentage appears only once the service is sending the application binary; before
            // that the upload shows as waiting.
            const bool sending = service && service->isUploading()
                                 && service->command() == SoftwareUpdate::ApplicationBinary;
            work << tr("Model upload to %1: %2")
                        .arg(name, sending ? percent(float(service->progressPercentage()) / 100.0f)
                                           : tr("waiting for the board"));
        }
    }
    // Firmware files chosen by hand; the models are the flow's.
    if (m_boards) {
        for (const Zelto *board : m_boards->deviceList()) {
            const SoftwareUpdate *service = board ? board->updateService() : nullptr;
            // Skips application binaries, which the flow's line above counts, boards already
            // listed for a firmware update, and boards not asked about.
            if (!service || !service->isUploading() || service->command() == SoftwareUpdate::ApplicationBinary
                || updating.contains(board->serialNumber()) || !concerns(board->serialNumber()))
                continue;
            const QString name = boardName(int(board->extendedDeviceType()), board->serialNumber());
            work << tr("Firmware upload to %1: %2").arg(name, percent(float(service->progressPercentage()) / 100.0f));
        }
    }
    // What the libraries above this one register (the log downloads and exports); a
    // board's disconnection drops only the work that needs that board.
    for (const runningwork::Work &piece : runningwork::all())
        if (!serial || (!piece.board.isEmpty() && piece.board == *serial))
            work << piece.line;
    return work;
}
