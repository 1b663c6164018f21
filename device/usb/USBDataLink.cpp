/*
 * Carries datalink packets over a board's bulk IN and OUT endpoints through libusb. A writer
 * thread takes frames from a queue and sends each one through a single OUT transfer, in chunks of
 * the OUT endpoint's packet size. Completion handlers on the libusb event thread submit the next
 * chunk or a retry, and release m_transferIdle so that the next packet starts only after the
 * previous one has landed. A single IN transfer is resubmitted after every completion; its bytes
 * reach the recombiner through a queued signal, then pass through the relay to packetReceived.
 * claimDatalinkInterface must come before startReading, and the destructor stops the writer,
 * cancels and waits for both transfers, then hands the handle and the transfers that landed to
 * DeleteUsb.
 */
#include "USBDataLink.h"

#include "OstPacketQueue.h"
#include "OstPacketRecombiner.h"
#include "PacketRelay.h"
#include "UsbBackend.h"

#include <QLoggingCategory>

#include <chrono>
#include <thread>

Q_LOGGING_CATEGORY(lcUsbDataLink, "Device.USBDataLink")

namespace {

// wMaxPacketSize keeps the packet size in its low 11 bits.
constexpr uint16_t MaxPacketSizeMask = 0x07FF;

bool isBulk(const libusb_endpoint_descriptor &endpoint)
{
    return (endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK;
}

bool isIn(const libusb_endpoint_descriptor &endpoint)
{
    return (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
}

} // namespace

USBDataLink::USBDataLink(UsbBackend &backend, libusb_device_handle *devHandle, libusb_config_descriptor *config,
                         libusb_context *const *usbContext, libusb_device *device, const UsbTimings &timings,
                         QObject *parent)
    : AbstractDataLink(USB, parent)
    , m_backend(backend)
    , m_devHandle(devHandle)
    , m_config(config)
    , m_usbContext(usbContext)
    , m_device(device)
    , m_boardLocation(QStringLiteral("USB ") + QString::fromStdString(backend.portPath(device)))
    , m_timings(timings)
    , m_recombiner(new OstPacketRecombiner(this))
    , m_received(new PacketRelay(this))
    , m_queue(new OstPacketQueue(this))
{
    // The bytes of a transfer, read on the USB event thread, are cut into frames here.
    connect(
        this, &USBDataLink::usbIn, m_recombiner,
        [this](const QByteArray &bytes) {
            // Received bytes are counted here, on the receiving thread, when they are handed on,
            // while countArrived counts them on the event thread.
            countTakenIn(bytes.size());
            m_recombiner->rawDataReady(bytes);
        },
        Qt::QueuedConnection);
    // The frames of a transfer leave from the event loop, with one wake-up for all.
    connect(m_recombiner, &OstPacketRecombiner::packetReady, m_received, &PacketRelay::append);
    connect(m_received, &PacketRelay::packetReady, this, &AbstractDataLink::packetReceived);
    // Both connections are direct: TransferComplete comes from the libusb event thread, so the
    // idle semaphore is released there without waiting for an event loop, and ConnectionError
    // marks the link Invalid on whichever thread raised it.
    connect(this, &USBDataLink::TransferComplete, this, &USBDataLink::transferComplete, Qt::DirectConnection);
    connect(this, &USBDataLink::ConnectionError, this, &USBDataLink::transferFailed, Qt::DirectConnection);

    // The IN transfer is allocated only in startReading; usbWrite answers -2 for as long as
    // m_transferOut is null.
    m_transferOut = m_backend.allocTransfer(0);
    try {
        m_writerThread = std::thread(&USBDataLink::writerLoop, this);
    } catch (...) {
        // A constructor that throws runs no destructor, so the transfer allocated above would
        // otherwise never be freed.
        m_backend.freeTransfer(m_transferOut);
        throw;
    }
}

USBDataLink::~USBDataLink()
{
    // Must come before setState(Invalid), because flushQueue returns at once on a link that is no
    // longer Connected.
    flushQueue();
    setState(Invalid);
    // The writer loop stops, usbWrite refuses new work, and the completion handlers stop
    // resubmitting.
    m_running = false;
    // Errors raised while tearing down no longer reach transferFailed or any other listener.
    disconnect(this, &USBDataLink::ConnectionError, nullptr, nullptr);
    {
        // A completion handler checks the running flag and resubmits under this
        // lock; from here on every handler sees the flag cleared.
        std::lock_guard barrier(m_transferLock);
    }
    // Wakes a writer that waits for the previous packet, so that it lets go of the
    // write lock at once instead of after its full wait.
    m_transferIdle.release();

    // sendPacket and usbWrite only try these locks, so while they are held here, sends are dropped
    // and writes fail at once; the write lock is taken only after the writer has let go of it.
    std::unique_lock sendLock(m_sendLock);
    std::unique_lock writeLock(m_writeLock);
    // Clearing the queue and waking it makes waitAndTake return, and the writer then sees
    // m_running cleared and exits, so join does not block for long.
    m_queue->clear();
    m_queue->wake(100);
    m_writerThread.join();
    // The null pointer is what sendPacket and flushQueue check to see that the queue has gone.
    delete std::exchange(m_queue, nullptr);

    const bool inLanded = cancelAndWait(m_transferIn, m_inInFlight, m_inLastStatus);
    const bool outLanded = cancelAndWait(m_transferOut, m_outInFlight, m_outLastStatus);
    {
        // Waits for a completion handler that has marked its transfer landed but
        // has not finished yet.
        std::lock_guard barrier(m_transferLock);
    }
    if (!inLanded || !outLanded) {
        // Freeing a transfer the bus still holds would let libusb write into freed
        // memory; it is left allocated instead.
        qCCritical(lcUsbDataLink) << "A USB transfer did not come back from the bus; it is left allocated";
        if (!inLanded)
            static_cast<void>(m_readBuffer.release());
        if (!outLanded) {
            // The chunk's bytes stay allocated with the transfer that points at them.
            static_cast<void>(std::make_unique<QByteArray>(std::move(m_outBuffer)).release());
        }
    }
    m_outBuffer.clear();

    writeLock.unlock();
    sendLock.unlock();

    // Passes -1 when claiming never succeeded.
    const int interfaceNumber = m_interfaceClaimed ? getDatalinkInterfaceNumber() : -1;
    if (m_config)
        m_backend.freeConfigDescriptor(std::exchange(m_config, nullptr));
    // A transfer that did not land is passed as null, while the handle and device are always
    // passed on.
    emit DeleteUsb(m_devHandle, m_device, interfaceNumber, inLanded ? m_transferIn : nullptr,
                   outLanded ? m_transferOut : nullptr);
}

// Returns the array position of the first interface whose first alternate setting has the datalink
// class, subclass and protocol, or -1 for a null config or no match; callers use that position as
// the interface number.
int USBDataLink::findDatalinkInterface(const libusb_config_descriptor *config)
{
    if (!config || !config->interface)
        return -1;
    for (int position = 0; position < config->bNumInterfaces; ++position) {
        const libusb_interface &usbInterface = config->interface[position];
        if (usbInterface.num_altsetting < 1 || !usbInterface.altsetting)
            continue;
        const libusb_interface_descriptor &setting = usbInterface.altsetting[0];
        if (setting.bInterfaceClass == DatalinkInterfaceClass && setting.bInterfaceSubClass == DatalinkInterfaceSubClass
            && setting.bInterfaceProtocol == DatalinkInterfaceProtocol)
            return position;
    }
    return -1;
}

int USBDataLink::getDatalinkInterfaceNumber()
{
    return findDatalinkInterface(m_config);
}

// Returns true on failure and false on success; the result of setConfiguration is not checked, and
// m_interfaceClaimed is set only after a successful claim.
bool USBDataLink::claimDatalinkInterface()
{
    if (m_config)
        m_backend.setConfiguration(m_devHandle, m_config->bConfigurationValue);
    const int interfaceNumber = getDatalinkInterfaceNumber();
    if (interfaceNumber < 0) {
        qCDebug(lcUsbDataLink) << "unable to find Datalink interface number";
        return true;
    }
    if (const int result = m_backend.claimInterface(m_devHandle, interfaceNumber); result != LIBUSB_SUCCESS) {
        qCDebug(lcUsbDataLink) << "usb_claim_interface error" << result;
        return true;
    }
    m_interfaceClaimed = true;
    return false;
}

void USBDataLink::startReading()
{
    // Reading uses the interface that claiming chose: the first two endpoints of its
    // first alternate setting, one bulk IN and one bulk OUT, of a usable size.
    const int interfaceNumber = getDatalinkInterfaceNumber();
    const libusb_interface_descriptor *setting = interfaceNumber < 0
                                                     ? nullptr
                                                     : &m_config->interface[interfaceNumber].altsetting[0];
    if (!setting || setting->bNumEndpoints < 2 || !setting->endpoint) {
        qCDebug(lcUsbDataLink) << "failed to initialize usb";
        return;
    }
    const libusb_endpoint_descriptor &first = setting->endpoint[0];
    const libusb_endpoint_descriptor &second = setting->endpoint[1];
    // The endpoints may come in either order; the check below requires exactly one IN and both of
    // them bulk.
    const libusb_endpoint_descriptor &in = isIn(first) ? first : second;
    const libusb_endpoint_descriptor &out = isIn(first) ? second : first;
    const int readSize = in.wMaxPacketSize & MaxPacketSizeMask;
    const int chunkSize = out.wMaxPacketSize & MaxPacketSizeMask;
    if (isIn(first) == isIn(second) || !isBulk(first) || !isBulk(second) || readSize == 0 || chunkSize == 0) {
        qCDebug(lcUsbDataLink) << "failed to initialize usb";
        return;
    }
    // A second call after reading has started changes nothing.
    if (m_transferIn)
        return;

    m_inEndpoint = in.bEndpointAddress;
    m_outEndpoint = out.bEndpointAddress;
    // Each OUT chunk is one endpoint packet, for example 512 bytes on a high-speed bulk endpoint.
    m_transferSize = chunkSize;
    m_readSize = readSize;
    m_readBuffer = std::make_unique<unsigned char[]>(size_t(readSize));

    m_transferIn = m_backend.allocTransfer(0);
    if (!m_transferIn) {
        qCDebug(lcUsbDataLink) << "error submitting read transfer: " << UsbBackend::errorName(LIBUSB_ERROR_NO_MEM);
        setState(Invalid);
        return;
    }
    // A timeout of 0 lets the read wait for data without limit.
    libusb_fill_bulk_transfer(m_transferIn, m_devHandle, m_inEndpoint, m_readBuffer.get(), readSize,
                              &USBDataLink::readCompleted, this, 0);
    int result = LIBUSB_SUCCESS;
    {
        std::lock_guard lock(m_transferLock);
        // The flag is set before submitting, under the lock, because the completion handler can
        // run on the event thread before submit returns; setting it afterwards could overwrite the
        // handler's false.
        m_inInFlight = true;
        result = m_backend.submitTransfer(m_transferIn);
        if (result != LIBUSB_SUCCESS)
            m_inInFlight = false;
    }
    if (result != LIBUSB_SUCCESS) {
        // Without a read the board's answers would never arrive: the link is not usable.
        qCDebug(lcUsbDataLink) << "error submitting read transfer: " << UsbBackend::errorName(result);
        setState(Invalid);
        return;
    }
    setState(Connected);
}

void USBDataLink::flushQueue()
{
    // The writer thread and the bus's event thread carry the frames out; this thread
    // only watches them go, for a bounded time. A link that already failed has no
    // board that listens.
    if (state() != Connected)
        return;
    // Polls every millisecond until the queue is drained and the packet on the wire has landed,
    // the closing flush limit passes, or running stops.
    const auto deadline = std::chrono::steady_clock::now() + m_timings.closingFlushLimit;
    while (m_running && m_queue && (m_framesToWrite > 0 || m_packetOnWire)
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void USBDataLink::sendPacket(DatalinkChannelId channel, bool isReliable, QByteArray packet)
{
    // If the lock is busy, because the destructor holds it or another thread is sending, the
    // packet is dropped without notice.
    std::unique_lock sendLock(m_sendLock, std::try_to_lock);
    if (!sendLock.owns_lock() || !m_queue)
        return;
    // The count goes up before the push, so flushQueue never sees zero while a frame sits in the
    // queue.
    ++m_framesToWrite;
    m_queue->push({std::move(packet), isReliable, channel});
}

void USBDataLink::activeLinkTypeChanged(AbstractDataLink::LinkType) {}

void USBDataLink::writerLoop()
{
    // Failing to raise the priority is only logged; the loop runs either way.
    if (const int error = m_backend.raiseTransferThreadPriority())
        qCDebug(lcUsbDataLink) << "Failed to setup prioritu USB Datalink" << error;
    while (m_running) {
        std::optional<OstPacketQueue::Entry> entry = m_queue->waitAndTake();
        // The destructor's wake-up returns from the wait, and this check keeps that wake-up from
        // sending anything.
        if (!m_running)
            break;
        if (entry) {
            // The write's result is ignored; the frame leaves the count whether it was sent or
            // not.
            usbWrite(entry->frame, entry->isReliable, entry->channel, int(m_timings.writeWait.count()));
            --m_framesToWrite;
        }
    }
}

// Returns 0 once the first chunk has been submitted, not once the packet has been delivered: -1
// when the write lock is busy or the link is stopping, -4 when the previous packet never landed,
// -2 when the OUT transfer is missing or still busy, and -3 when submitting fails.
int USBDataLink::usbWrite(QByteArray packet, bool isReliable, int channelNumber, int timeout)
{
    std::unique_lock writeLock(m_writeLock, std::try_to_lock);
    if (!writeLock.owns_lock() || !m_running) {
        if (writeLock.owns_lock())
            writeLock.unlock();
        emit ConnectionError();
        return -1;
    }

    // Waits up to timeout milliseconds for the previous packet's completion to release the
    // semaphore.
    if (!m_transferIdle.tryAcquire(1, timeout)) {
        bool previousReliable = false;
        {
            std::lock_guard lock(m_transferLock);
            // The packet still on the wire is abandoned and its transfer cancelled; if it was
            // reliable, it is lost, so this write fails and the link is reported broken.
            previousReliable = m_packetReliable;
            m_abandonPacket = true;
        }
        if (m_transferOut)
            m_backend.cancelTransfer(m_transferOut);
        if (previousReliable) {
            writeLock.unlock();
            emit ConnectionError();
            return -4;
        }
        // The abandoned packet hands the transfer back when its cancellation
        // completes; the transfer is never reused while it is still in flight.
        const auto landing = m_timings.cancelWait * (m_timings.cancelRetries + 1);
        if (!m_transferIdle.tryAcquire(1, int(landing.count()))) {
            writeLock.unlock();
            emit ConnectionError();
            return -4;
        }
    }

    int result = LIBUSB_SUCCESS;
    {
        std::lock_guard lock(m_transferLock);
        if (!m_running) {
            result = -1;
        } else if (!m_transferOut || m_outEndpoint == 0 || m_outInFlight) {
            result = -2;
        } else {
            // The whole packet is held in m_rest, and each chunk is taken from its front.
            m_rest = std::move(packet);
            m_packetReliable = isReliable;
            m_packetChannel = channelNumber;
            m_abandonPacket = false;
            // Set before submitting, so that the completion handler's releaseTransferIdle really
            // does release the semaphore.
            m_packetOnWire = true;
            const int submitted = submitNextChunkLocked();
            if (submitted != LIBUSB_SUCCESS) {
                qCDebug(lcUsbDataLink) << "Error sending usb message out!  " << UsbBackend::errorName(submitted);
                result = -3;
            }
        }
        if (result != LIBUSB_SUCCESS)
            clearPacketLocked();
    }
    if (result == LIBUSB_SUCCESS)
        return 0;

    // The packet never reached the wire: the next one must not wait for it.
    m_packetOnWire = false;
    m_transferIdle.release();
    writeLock.unlock();
    emit ConnectionError();
    return result;
}

// Must be called with m_transferLock held. A 1300-byte packet with 512-byte chunks goes out as
// 512, 512 and 276 bytes, and an empty packet goes out as one zero-length transfer. m_outBuffer
// holds the chunk whose bytes libusb reads until the transfer completes.
int USBDataLink::submitNextChunkLocked()
{
    const qsizetype chunkSize = qMin<qsizetype>(m_transferSize, m_rest.size());
    m_outBuffer = m_rest.left(chunkSize);
    m_rest.remove(0, chunkSize);
    libusb_fill_bulk_transfer(m_transferOut, m_devHandle, m_outEndpoint,
                              reinterpret_cast<unsigned char *>(m_outBuffer.data()), int(m_outBuffer.size()),
                              &USBDataLink::writeCompleted, this, m_timings.chunkTimeoutMs);
    m_outInFlight = true;
    const int result = m_backend.submitTransfer(m_transferOut);
    if (result != LIBUSB_SUCCESS)
        m_outInFlight = false;
    return result;
}

void USBDataLink::clearPacketLocked()
{
    m_rest.clear();
    m_packetReliable = false;
    m_packetChannel = 0;
    m_abandonPacket = false;
}

void USBDataLink::releaseTransferIdle()
{
    // The exchange allows at most one release per packet, even when several paths end the same
    // packet.
    if (m_packetOnWire.exchange(false))
        m_transferIdle.release();
}

void USBDataLink::transferComplete()
{
    releaseTransferIdle();
}

void USBDataLink::transferFailed()
{
    setState(Invalid);
}

void USBDataLink::writeCompleted(libusb_transfer *transfer)
{
    // user_data was set to this when the transfer was filled.
    static_cast<USBDataLink *>(transfer->user_data)->handleWriteCompletion(transfer);
}

void USBDataLink::readCompleted(libusb_transfer *transfer)
{
    static_cast<USBDataLink *>(transfer->user_data)->handleReadCompletion(transfer);
}

// Continues means the next chunk or a retry is in flight; Done means the packet has been sent or
// an unreliable packet has been dropped; Failed means any other status or a failed resubmit; Ended
// means shutdown, cancellation, or an abandoned packet.
void USBDataLink::handleWriteCompletion(libusb_transfer *transfer)
{
    // Everything runs under the lock: teardown takes it once a transfer has landed,
    // so that no handler still touches the datalink when it goes.
    std::lock_guard lock(m_transferLock);
    enum class Outcome { Continues, Done, Failed, Ended };
    Outcome outcome = Outcome::Continues;
    bool landedForCancel = false;
    {
        m_outInFlight = false;
        m_outLastStatus = transfer->status;
        if (!m_running || transfer->status == LIBUSB_TRANSFER_CANCELLED || m_abandonPacket) {
            // An abandoned packet whose chunk still completed releases the idle semaphore but does
            // not wake cancelAndWait.
            landedForCancel = !m_running || transfer->status == LIBUSB_TRANSFER_CANCELLED;
            clearPacketLocked();
            outcome = Outcome::Ended;
        } else {
            int resubmitted = LIBUSB_SUCCESS;
            switch (transfer->status) {
            case LIBUSB_TRANSFER_COMPLETED:
                if (m_rest.isEmpty())
                    outcome = Outcome::Done;
                else
                    resubmitted = submitNextChunkLocked();
                break;
            case LIBUSB_TRANSFER_ERROR:
            case LIBUSB_TRANSFER_TIMED_OUT:
                if (m_packetReliable) {
                    // The same chunk again, as long as it takes.
                    m_outInFlight = true;
                    resubmitted = m_backend.submitTransfer(transfer);
                    if (resubmitted != LIBUSB_SUCCESS)
                        m_outInFlight = false;
                } else {
                    outcome = Outcome::Done; // an unreliable packet is given up
                }
                break;
            default:
                outcome = Outcome::Failed;
                break;
            }
            if (resubmitted != LIBUSB_SUCCESS) {
                qCDebug(lcUsbDataLink) << "Error sending usb message out!  " << UsbBackend::errorName(resubmitted);
                outcome = Outcome::Failed;
            }
            if (outcome != Outcome::Continues)
                clearPacketLocked();
        }
    }

    switch (outcome) {
    case Outcome::Continues:
        break;
    case Outcome::Done:
        // Through the direct connection, transferComplete runs here, on the event thread, while
        // the lock is still held.
        emit TransferComplete();
        break;
    case Outcome::Failed:
        // The next packet must not be blocked behind a failed one, so the semaphore is released
        // before the link is reported broken.
        releaseTransferIdle();
        emit ConnectionError();
        break;
    case Outcome::Ended:
        releaseTransferIdle();
        if (landedForCancel)
            m_cancelSemaphore.release();
        break;
    }
}

bool USBDataLink::packetsWaiting() const
{
    // Whether the relay holds received packets not yet passed on.
    return !m_received->isEmpty();
}

void USBDataLink::handleReadCompletion(libusb_transfer *transfer)
{
    // The received length is clamped to the range from 0 to the buffer length, and the bytes are
    // copied into a QByteArray before the buffer is resubmitted. This happens for every status,
    // including a cancellation with no data.
    const int received = qBound(0, transfer->actual_length, transfer->length);
    countArrived(received);
    emit usbIn(QByteArray(reinterpret_cast<const char *>(transfer->buffer), received));

    std::lock_guard lock(m_transferLock); // see handleWriteCompletion
    bool failed = false;
    {
        m_inInFlight = false;
        m_inLastStatus = transfer->status;
        if (!m_running || transfer->status == LIBUSB_TRANSFER_CANCELLED) {
            // Stopping or cancelled: the read is not resubmitted, and the landing wakes
            // cancelAndWait.
            m_cancelSemaphore.release();
            return;
        }
        switch (transfer->status) {
        case LIBUSB_TRANSFER_COMPLETED:
        case LIBUSB_TRANSFER_ERROR:
        case LIBUSB_TRANSFER_TIMED_OUT:
        // These statuses only resubmit the same read; any other status, for example a stall or an
        // unplugged device, fails the link.
        case LIBUSB_TRANSFER_OVERFLOW:
            m_inInFlight = true;
            if (const int result = m_backend.submitTransfer(transfer); result != LIBUSB_SUCCESS) {
                m_inInFlight = false;
                qCDebug(lcUsbDataLink) << UsbBackend::errorName(result);
                failed = true;
            }
            break;
        default:
            failed = true;
            break;
        }
    }
    if (failed)
        emit ConnectionError();
}

bool USBDataLink::waitUntilLanded(const std::atomic<bool> &inFlight, std::chrono::milliseconds wait)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + wait;
    // The semaphore is shared by both transfers, so a release meant for the other transfer wakes
    // this loop too, and the flag is checked again after each wake.
    while (inFlight) {
        // Rounds up, so that 0.3 ms left becomes a 1 ms wait instead of 0, which would end the
        // wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        m_cancelSemaphore.tryAcquire(1, int(left.count()));
    }
    return true;
}

bool USBDataLink::cancelAndWait(libusb_transfer *transfer, const std::atomic<bool> &inFlight,
                                const std::atomic<int> &lastStatus)
{
    if (!transfer)
        return true;
    // Drains releases left from earlier landings so that they do not count for this transfer.
    while (m_cancelSemaphore.tryAcquire()) {
    }
    if (!inFlight)
        return true;
    // After an unplug the transfer ends by itself, and without libusb nothing can be cancelled.
    if (lastStatus == LIBUSB_TRANSFER_NO_DEVICE || !m_usbContext || !*m_usbContext)
        return waitUntilLanded(inFlight, m_timings.cancelWait);
    // Each attempt cancels and then waits one cancel wait; with 2 retries there are at most 3
    // attempts, and a cancel call that fails stops the attempts early.
    for (int attempt = 0;; ++attempt) {
        const int result = m_backend.cancelTransfer(transfer);
        if (waitUntilLanded(inFlight, m_timings.cancelWait))
            return true;
        if (result != LIBUSB_SUCCESS || attempt >= m_timings.cancelRetries)
            return false;
    }
}
