/*
 * Drives a USBDataLink against a fake libusb bus and checks what reaches the fake board: how
 * outgoing frames are cut into endpoint-sized chunks and kept in order, how each OUT and IN
 * completion status is handled, which descriptors are claimed, and how teardown hands everything
 * back. Each test builds a LinkRig, which opens the fake device, starts the event thread,
 * constructs the link and records the link's signals on the test's thread. open() then claims and
 * starts reading as adoption would. Most tests end with destroyLink and verifyClean, so the bus's
 * list of broken libusb rules and its count of leftover transfers, descriptors and handles is
 * checked after the DeleteUsb release has run.
 */
#include "FakeUsbBackend.h"
#include "PacketFrame.h"
#include "QueuedCallCounter.h"
#include "RegisteredTest.h"
#include "TestBytes.h"
#include "USBDataLink.h"
#include "UsbEventThread.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <memory>

// Registered so the data-driven tests below can carry device descriptions and transfer statuses as
// QTest columns.
Q_DECLARE_METATYPE(FakeUsbDeviceDescription)
Q_DECLARE_METATYPE(libusb_transfer_status)

namespace {

using namespace std::chrono_literals;

// A bulk endpoint descriptor, 64 bytes by default. The address's high bit gives the direction by
// the USB convention, so 0x81 is IN and 0x01 is OUT in the rows below.
FakeUsbEndpoint bulk(uint8_t address, uint16_t maxPacketSize = 64)
{
    return {address, LIBUSB_TRANSFER_TYPE_BULK, maxPacketSize};
}

// One alternate setting with its class, subclass and protocol and its endpoints in listed order.
// The order matters, since descriptors_data expects the link to look only at the first two.
FakeUsbAltSetting setting(uint8_t interfaceClass, uint8_t subClass, uint8_t protocol,
                          const QList<FakeUsbEndpoint> &endpoints)
{
    return {interfaceClass, subClass, protocol, endpoints};
}

// A device with just the given interfaces; every other field keeps FakeUsbDeviceDescription's
// defaults.
FakeUsbDeviceDescription device(const QList<FakeUsbInterface> &interfaces)
{
    FakeUsbDeviceDescription description;
    description.interfaces = interfaces;
    return description;
}

// The lengths of the OUT transfers in the order the board saw them, so a row can compare the whole
// chunking at once; for example, a 200-byte frame on a 64-byte endpoint gives {64, 64, 64, 8}.
QList<int> chunkSizes(const QList<FakeUsbDevice::OutTransfer> &transfers)
{
    QList<int> sizes;
    for (const FakeUsbDevice::OutTransfer &transfer : transfers)
        sizes << transfer.length;
    return sizes;
}

// Writer waits long enough that a link which forgot to give the wire back shows
// up as a test time-out; everything else is short.
UsbTimings testTimings()
{
    // Starts from the defaults pinned in defaultTimingsAreTheBoardValues, so chunkTimeoutMs and
    // cancelRetries both stay 5. Only writeWait grows, from 5 s to 60 s.
    UsbTimings timings;
    timings.writeWait = 60s;
    timings.cancelWait = 200ms;
    return timings;
}

// What the datalink reports, gathered on the test's thread through queued
// connections, since completions are emitted on the event and writer threads.
struct LinkEvents : QObject
{
    // Every state the link announced, in arrival order. Tests count the Invalid entries or check
    // the last one.
    QList<AbstractDataLink::DatalinkState> states;
    // TransferComplete signals seen. In outChunkStatuses a given-up unreliable packet still adds
    // one, while a stall, overflow or vanished device adds none.
    int transfersComplete = 0;
    // Channel and payload of each packet received. This connection has no explicit type, so Qt
    // queues it when the link emits from another thread.
    QList<QPair<uint16_t, QByteArray>> packets;

    // Rows expect exactly 0 or 1 here, so a repeated Invalid report fails them.
    int invalidCount() const { return int(states.count(AbstractDataLink::Invalid)); }
};

// One DeleteUsb emission, built from all five of its arguments, so teardown and descriptors can
// compare the handle, device, interface number and both transfers.
struct DeleteUsbRecord
{
    void *devHandle = nullptr;
    void *device = nullptr;
    int interfaceNumber = -2;
    void *transferIn = nullptr;
    void *transferOut = nullptr;
};

// One board on the fake bus with a USB datalink over it, the event thread its
// completions run on, and the release a discovery would do on DeleteUsb.
struct LinkRig
{
    // Declared first, so it is built before the event thread and link that use it and destroyed
    // after them.
    FakeUsbBackend bus;
    FakeUsbDevice *board = nullptr;
    libusb_context *context = nullptr;
    libusb_device_handle *handle = nullptr;
    libusb_config_descriptor *config = nullptr;
    // Started in the constructor only once init has filled context, and stopped in the destructor
    // after the link is gone.
    UsbEventThread events{bus};
    // Held by pointer so destroyLink can end the link mid-test while the bus and event thread live
    // on.
    std::unique_ptr<USBDataLink> link;
    LinkEvents seen;
    // Filled by the DeleteUsb handler. Tests expect exactly one entry after destroyLink.
    QList<DeleteUsbRecord> deleted;

    // The defaults give a standard board, testTimings and a priorityError of 0, which is the value
    // passed when the bus should grant the writer's priority request.
    explicit LinkRig(const FakeUsbDeviceDescription &description = FakeUsbDeviceDescription::board(),
                     const UsbTimings &timings = testTimings(), int priorityError = 0)
    {
        // Set before the link exists. priorityIsRaisedForTheWriterThreadOnly sees the raise
        // without any open(), so it is made while the link is built.
        bus.setPriorityError(priorityError);
        bus.init(&context);
        board = bus.plug(description);
        bus.open(FakeUsbBackend::libusbDevice(board), &handle);
        bus.getConfigDescriptor(FakeUsbBackend::libusbDevice(board), 0, &config);
        // Running before the link is made, so the transfers the link submits have a thread on
        // which their completions can land.
        events.start(context);
        link = std::make_unique<USBDataLink>(bus, handle, config, &context, FakeUsbBackend::libusbDevice(board),
                                             timings);
        // Queued onto seen, so states are appended on the test's thread and read there by the
        // QTRY_ macros, which spin that thread's event loop.
        QObject::connect(
            link.get(), &AbstractDataLink::datalinkStateSignal, &seen,
            [this](AbstractDataLink::LinkType, AbstractDataLink::DatalinkState state) { seen.states << state; },
            Qt::QueuedConnection);
        QObject::connect(
            link.get(), &USBDataLink::TransferComplete, &seen, [this] { ++seen.transfersComplete; },
            Qt::QueuedConnection);
        QObject::connect(link.get(), &AbstractDataLink::packetReceived, &seen,
                         [this](uint16_t channel, const QByteArray &payload) {
                             seen.packets.append({channel, payload});
                         });
        // Does what a discovery would on DeleteUsb: it frees both transfers, releases the
        // interface only when one was claimed (a negative number means none), then closes the
        // handle. Without this, verifyClean would find live transfers and an open handle.
        QObject::connect(link.get(), &USBDataLink::DeleteUsb, &seen,
                         [this](void *devHandle, void *device, int interfaceNumber, void *in, void *out) {
                             deleted.append({devHandle, device, interfaceNumber, in, out});
                             bus.freeTransfer(static_cast<libusb_transfer *>(in));
                             bus.freeTransfer(static_cast<libusb_transfer *>(out));
                             if (interfaceNumber >= 0)
                                 bus.releaseInterface(static_cast<libusb_device_handle *>(devHandle), interfaceNumber);
                             bus.close(static_cast<libusb_device_handle *>(devHandle));
                         });
    }

    // The link goes first, because teardown_data shows it cancels in-flight transfers and waits
    // for the cancellation, and that lands through the event thread. The event thread stops before
    // exit, so nothing touches the context after it is gone.
    ~LinkRig()
    {
        link.reset();
        events.stop();
        bus.exit(context);
    }

    // Claims the interface and starts reading, as adoption does.
    bool open()
    {
        // A nonzero result means the claim failed; descriptors expects true exactly when no
        // interface is found. Reading is then never started.
        if (link->claimDatalinkInterface())
            return false;
        link->startReading();
        // Connected only when reading really started. readCannotStart leaves Invalid, and the
        // rejected descriptor rows leave Created.
        return link->state() == AbstractDataLink::Connected;
    }

    // Tests call this before verifyClean so that DeleteUsb has already handed everything back. The
    // destructor's reset then has nothing left to do.
    void destroyLink() { link.reset(); }

    // Every rule libusb keeps was kept, and nothing was left behind.
    void verifyClean()
    {
        // Compared to an empty list, so a failure prints every rule the link broke.
        QCOMPARE(bus.violations(), QStringList());
        QCOMPARE(bus.liveTransfers(), 0);
        QCOMPARE(bus.outstandingConfigDescriptors(), 0);
        QCOMPARE(bus.openHandles(), 0);
    }
};

} // namespace

// The USB datalink over the fake bus: chunking and order of what it writes, every
// way a chunk can end, reading, the descriptors it accepts, and teardown in every
// state, each with libusb's rules checked by the bus.
class tst_USBDataLink : public QObject
{
    Q_OBJECT

private slots:
    // Pins what a plain UsbTimings carries. testTimings and the tests that tweak one field start
    // from these values, and framesGoOutInEndpointSizedChunks expects the 5 ms chunk time-out on
    // every transfer.
    void defaultTimingsAreTheBoardValues()
    {
        const UsbTimings timings;
        QCOMPARE(timings.discoveryStartDelay, 2000ms);
        QCOMPARE(timings.discoveryInterval, 1000ms);
        QCOMPARE(timings.writeWait, 5000ms);
        QCOMPARE(timings.chunkTimeoutMs, 5u);
        QCOMPARE(timings.cancelWait, 200ms);
        QCOMPARE(timings.cancelRetries, 5);
    }

    // Chunks are the rest of the frame capped at the endpoint size. A frame that fills whole
    // packets ends without a zero-length transfer, and a 6-byte header-only frame is one chunk.
    void framesGoOutInEndpointSizedChunks_data()
    {
        QTest::addColumn<int>("frameSize");
        QTest::addColumn<int>("maxPacketSize");
        QTest::addColumn<QList<int>>("chunks");
        QTest::newRow("200 bytes on 64") << 200 << 64 << QList<int>{64, 64, 64, 8};
        QTest::newRow("200 bytes on 512") << 200 << 512 << QList<int>{200};
        QTest::newRow("whole packets, no zero-length tail") << 128 << 64 << QList<int>{64, 64};
        QTest::newRow("header only") << 6 << 64 << QList<int>{6};
        QTest::newRow("largest frame on 1024") << 1024 << 1024 << QList<int>{1024};
    }

    void framesGoOutInEndpointSizedChunks()
    {
        QFETCH(int, frameSize);
        QFETCH(int, maxPacketSize);
        QFETCH(QList<int>, chunks);
        {
            // The rig lives in its own block, so it is torn down completely before the next data
            // row.
            LinkRig rig(FakeUsbDeviceDescription::board(uint16_t(maxPacketSize)));
            QVERIFY(rig.open());
            // The chunk size follows the OUT endpoint's maxPacketSize from the descriptor.
            QCOMPARE(rig.link->transferSize(), maxPacketSize);
            const QByteArray frame = pattern(frameSize);
            rig.link->sendPacket(1, true, frame);

            // One TransferComplete for the whole frame, not one per chunk.
            QTRY_COMPARE(rig.seen.transfersComplete, 1);
            QCOMPARE(rig.board->bytesFromHost(), frame);
            const QList<FakeUsbDevice::OutTransfer> sent = rig.board->outTransfers();
            QCOMPARE(chunkSizes(sent), chunks);
            for (const FakeUsbDevice::OutTransfer &transfer : sent) {
                // Every chunk goes to OUT endpoint 0x01 with chunkTimeoutMs as its time-out.
                QCOMPARE(transfer.endpoint, uint8_t(0x01));
                QCOMPARE(transfer.timeout, 5u);
            }
            // Gives any late, queued TransferComplete time to arrive, so the count of 1 is final.
            QTest::qWait(20);
            QCOMPARE(rig.seen.transfersComplete, 1);
            QCOMPARE(rig.seen.invalidCount(), 0);
            rig.destroyLink();
            rig.verifyClean();
        }
    }

    void framesReachTheBusInTheOrderGiven()
    {
        LinkRig rig;
        QVERIFY(rig.open());
        QByteArray expected;
        // Forty frames of 6 + (i * 37) % 300 bytes (6, 43, 80, …) on ten channels, with every
        // frame where i % 3 == 0 unreliable. The board must see their bytes back to back in the
        // order sent.
        for (int i = 0; i < 40; ++i) {
            const QByteArray frame = pattern(6 + (i * 37) % 300, i);
            expected += frame;
            rig.link->sendPacket(uint16_t(i % 10), i % 3 != 0, frame);
        }
        // Waits on the size first, then compares once, so a slow link doesn't fail on a partial
        // buffer.
        QTRY_COMPARE(rig.board->bytesFromHost().size(), expected.size());
        QCOMPARE(rig.board->bytesFromHost(), expected);
        QTRY_COMPARE(rig.seen.transfersComplete, 40);
        rig.destroyLink();
        rig.verifyClean();
    }

    // How each completion status of an OUT chunk ends (or continues) its packet; the
    // packet is 100 bytes on a 64-byte endpoint and its first chunk gets the statuses.
    // Whatever happened, the next frame leaves at once.
    void outChunkStatuses_data()
    {
        QTest::addColumn<bool>("reliable");
        QTest::addColumn<QList<libusb_transfer_status>>("statuses");
        QTest::addColumn<QList<int>>("chunks");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<int>("completions");
        QTest::addColumn<int>("invalid");

        // Each time-out sends the reliable first chunk again, so two time-outs give three 64-byte
        // attempts and then the 36-byte rest (64 + 36 = 100).
        QTest::newRow("reliable chunk timed out twice is sent again")
            << true << QList{LIBUSB_TRANSFER_TIMED_OUT, LIBUSB_TRANSFER_TIMED_OUT} << QList<int>{64, 64, 64, 36} << true
            << 1 << 0;
        QTest::newRow("reliable chunk in error is sent again")
            << true << QList{LIBUSB_TRANSFER_ERROR} << QList<int>{64, 64, 36} << true << 1 << 0;
        // An unreliable packet is dropped at its first failed chunk, yet it still reports one
        // completion and the link stays valid.
        QTest::newRow("unreliable chunk timed out gives the packet up")
            << false << QList{LIBUSB_TRANSFER_TIMED_OUT} << QList<int>{64} << false << 1 << 0;
        QTest::newRow("unreliable chunk in error gives the packet up")
            << false << QList{LIBUSB_TRANSFER_ERROR} << QList<int>{64} << false << 1 << 0;
        // Stall, overflow and a vanished device end the link whatever the reliability: no
        // completion, one Invalid report and nothing delivered.
        QTest::newRow("stall ends the link")
            << true << QList{LIBUSB_TRANSFER_STALL} << QList<int>{64} << false << 0 << 1;
        QTest::newRow("overflow ends the link")
            << false << QList{LIBUSB_TRANSFER_OVERFLOW} << QList<int>{64} << false << 0 << 1;
        QTest::newRow("vanished device ends the link")
            << true << QList{LIBUSB_TRANSFER_NO_DEVICE} << QList<int>{64} << false << 0 << 1;
    }

    void outChunkStatuses()
    {
        QFETCH(bool, reliable);
        QFETCH(QList<libusb_transfer_status>, statuses);
        QFETCH(QList<int>, chunks);
        QFETCH(bool, delivered);
        QFETCH(int, completions);
        QFETCH(int, invalid);

        LinkRig rig;
        QVERIFY(rig.open());
        rig.board->scriptOutStatuses(statuses);
        const QByteArray frame = pattern(100);
        rig.link->sendPacket(1, reliable, frame);
        QTRY_COMPARE(chunkSizes(rig.board->outTransfers()), chunks);
        QTRY_COMPARE(rig.seen.transfersComplete, completions);
        QTRY_COMPARE(rig.seen.invalidCount(), invalid);
        QCOMPARE(rig.board->bytesFromHost(), delivered ? frame : QByteArray());

        // The next frame must still go out after any of these outcomes, even on an Invalid link.
        // endsWith allows for the failed packet's bytes already on the board.
        const QByteArray next = pattern(10, 3);
        rig.link->sendPacket(1, true, next);
        QTRY_VERIFY_WITH_TIMEOUT(rig.board->bytesFromHost().endsWith(next), 10000);
        // Sending the next frame adds no further Invalid report.
        QTest::qWait(20);
        QCOMPARE(rig.seen.invalidCount(), invalid);
        rig.destroyLink();
        rig.verifyClean();
    }

    // A submission the bus refuses, for the first chunk or a later one, fails the
    // packet, makes the link Invalid and gives the wire back for the next frame.
    void refusedSubmissions_data()
    {
        // skip is the number of chunk submissions that succeed before the refusal, so 0 refuses
        // the first chunk and 1 refuses the second.
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("error");
        QTest::newRow("first chunk") << 0 << int(LIBUSB_ERROR_IO);
        QTest::newRow("later chunk") << 1 << int(LIBUSB_ERROR_PIPE);
    }

    void refusedSubmissions()
    {
        QFETCH(int, skip);
        QFETCH(int, error);
        LinkRig rig;
        QVERIFY(rig.open());
        rig.board->failOutSubmission(error, skip);
        // Anchored at both ends, so the whole message must match, ending in the error's name as
        // UsbBackend::errorName gives it.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error sending usb message out!   %1$")
                                                                .arg(UsbBackend::errorName(error))));
        rig.link->sendPacket(1, true, pattern(100));
        QTRY_COMPARE(rig.seen.invalidCount(), 1);
        // A refused packet fails without any TransferComplete.
        QCOMPARE(rig.seen.transfersComplete, 0);

        const QByteArray next = pattern(20, 9);
        rig.link->sendPacket(1, true, next);
        QTRY_VERIFY_WITH_TIMEOUT(rig.board->bytesFromHost().endsWith(next), 10000);
        rig.destroyLink();
        rig.verifyClean();
    }

    // usbWrite's results, called the way the writer calls it.
    void writeResults_data()
    {
        // One result per situation: 0 when submitted, -2 before reading started, -3 when the bus
        // refuses, and -4 for a reliable write while an earlier one never came back.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("result");
        QTest::newRow("submitted") << "ready" << 0;
        QTest::newRow("reading not started") << "not reading" << -2;
        QTest::newRow("submission refused") << "refused" << -3;
        QTest::newRow("reliable packet before it stuck") << "stuck reliable" << -4;
    }

    void writeResults()
    {
        QFETCH(QString, situation);
        QFETCH(int, result);
        LinkRig rig;
        if (situation != QLatin1String("not reading"))
            QVERIFY(rig.open());
        if (situation == QLatin1String("refused")) {
            rig.board->failOutSubmission(LIBUSB_ERROR_IO);
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error sending usb message out!"));
        }
        if (situation == QLatin1String("stuck reliable")) {
            rig.board->setSwallowingOut(true);
            // The first write is accepted but swallowed, so it never completes and the second
            // write finds the wire still busy.
            QCOMPARE(rig.link->usbWrite(pattern(10), true, 1, 50), 0);
        }
        QCOMPARE(rig.link->usbWrite(pattern(10), true, 1, 50), result);
        // Every negative result also makes the link report Invalid exactly once.
        QTRY_COMPARE(rig.seen.invalidCount(), result < 0 ? 1 : 0);
        rig.destroyLink();
        rig.verifyClean();
    }

    // The board stops taking data: a reliable packet is retried until the next
    // frame has waited the write wait; then its transfer is cancelled, the new frame
    // dropped and the link Invalid.
    void stuckReliablePacketEndsTheLink()
    {
        UsbTimings timings = testTimings();
        // Shortened so the write wait runs out within the test. The elapsed check below allows 10
        // ms of timer slack.
        timings.writeWait = 150ms;
        LinkRig rig(FakeUsbDeviceDescription::board(), timings);
        QVERIFY(rig.open());
        // The board stops taking data, so each chunk times out after 5 ms and, being reliable, is
        // offered again.
        rig.board->setReading(false);
        QElapsedTimer clock;
        clock.start();
        rig.link->sendPacket(1, true, pattern(40));
        // This second frame is the one that waits for the wire. When its wait runs out, the first
        // packet's transfer is cancelled and this frame is dropped.
        rig.link->sendPacket(1, true, pattern(40, 1));
        QTRY_COMPARE(rig.seen.invalidCount(), 1);
        QVERIFY(clock.elapsed() >= 140);
        QVERIFY(rig.bus.counters().cancel >= 1);
        // The stuck chunk was offered again after every time-out of 5 ms.
        QVERIFY(rig.board->outTransfers().size() >= 5);

        // Once the board reads again, bytesFromHost equals the fresh frame alone, which shows
        // neither stuck frame was delivered.
        rig.board->setReading(true);
        const QByteArray next = pattern(12, 5);
        rig.link->sendPacket(1, true, next);
        QTRY_COMPARE(rig.board->bytesFromHost(), next);
        rig.destroyLink();
        rig.verifyClean();
    }

    // An unreliable packet whose transfer never comes back: the next frame cancels
    // it, waits until the cancellation has landed and only then reuses the transfer.
    void stuckUnreliablePacketIsCancelledBeforeTheTransferIsReused()
    {
        UsbTimings timings = testTimings();
        timings.writeWait = 100ms;
        LinkRig rig(FakeUsbDeviceDescription::board(), timings);
        QVERIFY(rig.open());
        // Swallowed transfers never complete, so the unreliable packet's single 30-byte chunk
        // stays in flight.
        rig.board->setSwallowingOut(true);
        rig.link->sendPacket(1, false, pattern(30));
        QTRY_COMPARE(rig.board->outTransfers().size(), 1);
        // The next frame must cancel that transfer exactly once and reuse it without making the
        // link Invalid.
        rig.board->setSwallowingOut(false);
        const QByteArray next = pattern(30, 2);
        rig.link->sendPacket(1, true, next);
        QTRY_COMPARE(rig.board->bytesFromHost(), next);
        QCOMPARE(rig.bus.counters().cancel, 1);
        QCOMPARE(rig.seen.invalidCount(), 0);
        rig.destroyLink();
        rig.verifyClean();
    }

    void incomingBytesBecomePackets_data()
    {
        QTest::addColumn<int>("maxPacketSize");
        // The usual bulk packet sizes at full, high and super speed.
        QTest::newRow("full speed") << 64;
        QTest::newRow("high speed") << 512;
        QTest::newRow("super speed") << 1024;
    }

    void incomingBytesBecomePackets()
    {
        QFETCH(int, maxPacketSize);
        LinkRig rig(FakeUsbDeviceDescription::board(uint16_t(maxPacketSize)));
        QVERIFY(rig.open());
        // The read size follows the IN endpoint's maxPacketSize, and reads come from endpoint
        // 0x81.
        QCOMPARE(rig.link->readSize(), maxPacketSize);
        QCOMPARE(rig.link->inEndpoint(), uint8_t(0x81));

        const QByteArray first = pattern(1000, 1);
        const QByteArray second = pattern(3, 2);
        // Two frames back to back, fed in 77-byte pieces. The link must join frames split across
        // transfers and split transfers that hold two frames.
        const QByteArray stream = *PacketFrame::build(4, first) + *PacketFrame::build(9, second);
        // Handed over in odd pieces, as a board may send them.
        for (qsizetype at = 0; at < stream.size(); at += 77)
            rig.board->sendToHost(stream.mid(at, 77));
        // Both packets arrive with their own channels and exact payloads.
        QTRY_COMPARE(rig.seen.packets.size(), 2);
        QCOMPARE(rig.seen.packets[0], qMakePair(uint16_t(4), first));
        QCOMPARE(rig.seen.packets[1], qMakePair(uint16_t(9), second));
        // Every completion was followed by a new IN transfer.
        QTRY_VERIFY(rig.board->inSubmissions() >= 1 + int(stream.size() / maxPacketSize));
        rig.destroyLink();
        rig.verifyClean();
    }

    // Small frames, many to a transfer, come in order and wake the link's thread by
    // the transfer rather than once for each frame.
    void smallFramesWakeTheThreadByTheTransfer()
    {
        constexpr int Frames = 300;
        // 1024-byte transfers, so each one holds many of these few-byte frames.
        LinkRig rig(FakeUsbDeviceDescription::board(1024));
        QVERIFY(rig.open());
        QByteArray stream;
        for (int i = 0; i < Frames; ++i)
            stream += *PacketFrame::build(2, QByteArray::number(i));

        QueuedCallCounter queued;
        rig.board->sendToHost(stream);
        QTRY_COMPARE(rig.seen.packets.size(), Frames);
        for (int i = 0; i < Frames; ++i)
            QCOMPARE(rig.seen.packets[i], qMakePair(uint16_t(2), QByteArray::number(i)));
        // 300 frames may cause fewer than Frames / 10 = 30 counted calls, so the wakeups cannot
        // come once per frame.
        QVERIFY2(queued.calls < Frames / 10, qPrintable(QString::number(queued.calls)));
        rig.destroyLink();
        rig.verifyClean();
    }

    void inCompletionStatuses_data()
    {
        // On IN, an error, a time-out or an overflow is survived by submitting the read again. A
        // stall or a vanished device ends the link without another read. On OUT, an overflow ends
        // the link instead.
        QTest::addColumn<libusb_transfer_status>("status");
        QTest::addColumn<bool>("resubmitted");
        QTest::newRow("error") << LIBUSB_TRANSFER_ERROR << true;
        QTest::newRow("timed out") << LIBUSB_TRANSFER_TIMED_OUT << true;
        QTest::newRow("overflow") << LIBUSB_TRANSFER_OVERFLOW << true;
        QTest::newRow("stall") << LIBUSB_TRANSFER_STALL << false;
        QTest::newRow("no device") << LIBUSB_TRANSFER_NO_DEVICE << false;
    }

    void inCompletionStatuses()
    {
        QFETCH(libusb_transfer_status, status);
        QFETCH(bool, resubmitted);
        LinkRig rig;
        QVERIFY(rig.open());
        // open() submits one read, and the scripted status lands on it.
        QCOMPARE(rig.board->inSubmissions(), 1);
        rig.board->scriptInStatus(status);
        QTRY_COMPARE(rig.board->inSubmissions(), resubmitted ? 2 : 1);
        QTRY_COMPARE(rig.seen.invalidCount(), resubmitted ? 0 : 1);
        // After a resubmission, reading still works end to end.
        if (resubmitted) {
            const QByteArray payload = pattern(5);
            rig.board->sendToHost(*PacketFrame::build(1, payload));
            QTRY_COMPARE(rig.seen.packets.size(), 1);
        }
        rig.destroyLink();
        rig.verifyClean();
    }

    void readCannotStart()
    {
        LinkRig rig;
        // The first read submission is refused, while the claim itself still succeeds.
        rig.board->failInSubmission(LIBUSB_ERROR_IO);
        QVERIFY(!rig.link->claimDatalinkInterface());
        QTest::ignoreMessage(QtDebugMsg, "error submitting read transfer:  LIBUSB_ERROR_IO");
        rig.link->startReading();
        // state() is already Invalid when startReading returns. The queued report comes later and
        // is the only state announced.
        QCOMPARE(rig.link->state(), AbstractDataLink::Invalid);
        QTRY_COMPARE(rig.seen.states, QList{AbstractDataLink::Invalid});
        rig.destroyLink();
        rig.verifyClean();
    }

    // Which configurations the datalink claims and reads: the interface whose first
    // alternate setting is the datalink's, with one bulk IN and one bulk OUT
    // endpoint as its first two.
    void descriptors_data()
    {
        QTest::addColumn<FakeUsbDeviceDescription>("description");
        QTest::addColumn<int>("interfaceNumber");
        QTest::addColumn<bool>("connects");
        // A bulk IN/OUT pair, and a mass-storage interface (class 0x08) that the link must pass
        // over.
        const QList<FakeUsbEndpoint> pair{bulk(0x81), bulk(0x01)};
        const FakeUsbInterface storage{{setting(0x08, 0x06, 0x50, pair)}};

        QTest::newRow("board") << FakeUsbDeviceDescription::board() << 0 << true;
        // Only class 0xFF, subclass 0x01, protocol 0x00 counts. The 0xFF/0x02 interface before it
        // is skipped, so the number found is 2.
        QTest::newRow("datalink is the third interface")
            << device({storage, FakeUsbInterface{{setting(0xFF, 0x02, 0x00, pair)}},
                       FakeUsbInterface{{setting(0xFF, 0x01, 0x00, pair)}}})
            << 2 << true;
        // Direction comes from the address rather than the listing order, and endpoint numbers
        // other than 1 are accepted.
        QTest::newRow("OUT endpoint listed first")
            << device({FakeUsbInterface{{setting(0xFF, 0x01, 0x00, {bulk(0x02), bulk(0x83)})}}}) << 0 << true;
        // Endpoints after the first two don't matter.
        QTest::newRow("more than two endpoints")
            << device({FakeUsbInterface{{setting(0xFF, 0x01, 0x00, {bulk(0x81), bulk(0x01), bulk(0x82)})}}}) << 0
            << true;
        // Without a matching interface the number is -1 and nothing is claimed.
        QTest::newRow("no datalink interface") << device({storage}) << -1 << false;
        QTest::newRow("other protocol") << device({FakeUsbInterface{{setting(0xFF, 0x01, 0x01, pair)}}}) << -1 << false;
        // Only the first alternate setting is looked at.
        QTest::newRow("datalink only as second alternate setting")
            << device({FakeUsbInterface{{setting(0x08, 0x06, 0x50, pair), setting(0xFF, 0x01, 0x00, pair)}}}) << -1
            << false;
        QTest::newRow("interface without alternate settings") << device({FakeUsbInterface{}}) << -1 << false;
        QTest::newRow("no interfaces") << device({}) << -1 << false;
        // From here on, interface 0 is found and claimed, but its endpoints are unusable, so
        // startReading leaves the link Created.
        QTest::newRow("one endpoint") << device({FakeUsbInterface{{setting(0xFF, 0x01, 0x00, {bulk(0x81)})}}}) << 0
                                      << false;
        QTest::newRow("no endpoints") << device({FakeUsbInterface{{setting(0xFF, 0x01, 0x00, {})}}}) << 0 << false;
        QTest::newRow("two IN endpoints")
            << device({FakeUsbInterface{{setting(0xFF, 0x01, 0x00, {bulk(0x81), bulk(0x82)})}}}) << 0 << false;
        QTest::newRow("interrupt endpoints") << device({FakeUsbInterface{
            {setting(0xFF, 0x01, 0x00,
                     {{0x81, LIBUSB_TRANSFER_TYPE_INTERRUPT, 64}, {0x01, LIBUSB_TRANSFER_TYPE_INTERRUPT, 64}})}}})
                                             << 0 << false;
        // A zero maxPacketSize is refused like a missing endpoint.
        QTest::newRow("packet size zero")
            << device({FakeUsbInterface{{setting(0xFF, 0x01, 0x00, {bulk(0x81, 0), bulk(0x01, 0)})}}}) << 0 << false;
    }

    void descriptors()
    {
        QFETCH(FakeUsbDeviceDescription, description);
        QFETCH(int, interfaceNumber);
        QFETCH(bool, connects);
        LinkRig rig(description);
        // The number is available before any claim.
        QCOMPARE(rig.link->getDatalinkInterfaceNumber(), interfaceNumber);
        if (interfaceNumber < 0)
            QTest::ignoreMessage(QtDebugMsg, "unable to find Datalink interface number");
        // The claim fails exactly when no interface was found. A found interface is claimed even
        // when its endpoints are unusable.
        QCOMPARE(rig.link->claimDatalinkInterface(), interfaceNumber < 0);
        QCOMPARE(rig.board->claimedInterfaces(), interfaceNumber < 0 ? QSet<int>() : QSet<int>{interfaceNumber});
        // 1 in every row, whether or not an interface was found.
        QCOMPARE(rig.board->configurationSet(), 1);
        if (!connects)
            QTest::ignoreMessage(QtDebugMsg, "failed to initialize usb");
        rig.link->startReading();
        QCOMPARE(rig.link->state(), connects ? AbstractDataLink::Connected : AbstractDataLink::Created);
        if (connects) {
            const QByteArray frame = pattern(70);
            rig.link->sendPacket(1, true, frame);
            QTRY_COMPARE(rig.board->bytesFromHost(), frame);
        }
        rig.destroyLink();
        // Even a link that never read hands everything back once. It passes -1 when nothing was
        // claimed, and the DeleteUsb handler then skips the release.
        QCOMPARE(rig.deleted.size(), 1);
        QCOMPARE(rig.deleted[0].interfaceNumber, interfaceNumber);
        rig.verifyClean();
    }

    // Configurations of every shape a device could report: claiming, reading and
    // writing never read outside the descriptor (AddressSanitizer) or break a rule.
    void randomDescriptorsAreHandledSafely()
    {
        // The link's complaints about unusable descriptors would fill the log.
        QLoggingCategory::setFilterRules(QStringLiteral("Device.USBDataLink.debug=false"));
        // Clears the filter rules on every way out of this test, early returns included.
        const auto restoreLogging = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        // A fixed seed, so every run builds the same 150 configurations and a failing round can be
        // replayed.
        QRandomGenerator random(20240611);
        // Packet sizes run from zero through odd and oversized values up to 0xFFFF.
        const QList<uint16_t> sizes{0, 1, 8, 64, 512, 1024, 2047, 0xFFFF};
        for (int round = 0; round < 150; ++round) {
            FakeUsbDeviceDescription description;
            // bounded(n) draws from 0 to n - 1, so each device has 0–3 interfaces, each interface
            // 0–2 alternates and each alternate 0–4 endpoints. Class, subclass and protocol vary
            // just enough to sometimes match the datalink's triple.
            const int interfaces = random.bounded(4);
            for (int i = 0; i < interfaces; ++i) {
                FakeUsbInterface usbInterface;
                const int alternates = random.bounded(3);
                for (int a = 0; a < alternates; ++a) {
                    FakeUsbAltSetting alternate;
                    alternate.interfaceClass = random.bounded(2) ? 0xFF : 0x08;
                    alternate.interfaceSubClass = uint8_t(random.bounded(3));
                    alternate.interfaceProtocol = uint8_t(random.bounded(2));
                    const int endpoints = random.bounded(5);
                    for (int e = 0; e < endpoints; ++e)
                        alternate.endpoints.append({uint8_t((random.bounded(2) ? 0x80 : 0x00) | (1 + e)),
                                                    uint8_t(random.bounded(4)), sizes[random.bounded(sizes.size())]});
                    usbInterface.altSettings.append(alternate);
                }
                description.interfaces.append(usbInterface);
            }
            LinkRig rig(description, testTimings());
            // Only a successful claim goes on to read, write and feed bytes. Every round still
            // tears down and checks that nothing was left behind.
            if (!rig.link->claimDatalinkInterface()) {
                rig.link->startReading();
                rig.link->sendPacket(1, round % 2 == 0, pattern(300, round));
                rig.board->sendToHost(pattern(200, round));
                // A short pause, so some completions run before teardown meets them.
                QTest::qWait(2);
            }
            rig.destroyLink();
            rig.verifyClean();
            // A failed QCOMPARE inside verifyClean returns only from verifyClean, so this check
            // stops the loop at the first bad round.
            if (QTest::currentTestFailed())
                return;
        }
    }

    void priorityIsRaisedForTheWriterThreadOnly()
    {
        LinkRig rig;
        // The raise happens while the link is built, before any open(): exactly once, from a
        // thread that is neither the test's nor an event thread.
        QTRY_COMPARE(rig.bus.priorityRaises().size(), 1);
        const std::thread::id raised = rig.bus.priorityRaises().first();
        QVERIFY(raised != std::this_thread::get_id());
        QVERIFY(!rig.bus.eventThreads().contains(raised));
        QVERIFY(rig.open());
        rig.link->sendPacket(1, true, pattern(10));
        QTRY_COMPARE(rig.board->outTransfers().size(), 1);
        // The OUT transfer is submitted from that same raised thread.
        QCOMPARE(rig.board->outTransfers().first().thread, raised);
        rig.destroyLink();
        // Teardown raises nothing further.
        QCOMPARE(rig.bus.priorityRaises().size(), 1);
    }

    void refusedPriorityIsLoggedAndTheLinkWorks()
    {
        // Logged by the writer thread as it starts.
        QTest::ignoreMessage(QtDebugMsg, "Failed to setup prioritu USB Datalink 1");
        // With EPERM the bus refuses the raise. The writer logs the refusal, and the link still
        // sends normally.
        LinkRig rig(FakeUsbDeviceDescription::board(), testTimings(), EPERM);
        QTRY_COMPARE(rig.bus.priorityRaises().size(), 1);
        QVERIFY(rig.open());
        const QByteArray frame = pattern(100);
        rig.link->sendPacket(1, true, frame);
        QTRY_COMPARE(rig.board->bytesFromHost(), frame);
        rig.destroyLink();
        rig.verifyClean();
    }

    // Teardown in each state of the link: it cancels what is in flight (and only
    // that), waits for the cancellation, hands everything back through DeleteUsb
    // and never keeps the caller waiting on the writer.
    void teardown_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("cancels");
        QTest::addColumn<bool>("hasInTransfer");
        // While reading, only the IN transfer is in flight, so there is one cancel.
        QTest::newRow("reading") << "reading" << 1 << true;
        // A link that never read has nothing to cancel, made no IN transfer and passes -1 as its
        // interface.
        QTest::newRow("never read") << "created" << 0 << false;
        // After the unplug nothing is cancelled, yet the IN transfer still exists and is handed
        // over.
        QTest::newRow("board unplugged") << "unplugged" << 0 << true;
        // Both the IN transfer and the swallowed OUT transfer are cancelled.
        QTest::newRow("packet stuck on the wire, writer waiting") << "stuck" << 2 << true;
    }

    void teardown()
    {
        QFETCH(QString, state);
        QFETCH(int, cancels);
        QFETCH(bool, hasInTransfer);
        LinkRig rig;
        if (state != QLatin1String("created"))
            QVERIFY(rig.open());
        if (state == QLatin1String("unplugged")) {
            rig.bus.unplug(rig.board);
            QTRY_VERIFY(rig.seen.invalidCount() >= 1);
        }
        if (state == QLatin1String("stuck")) {
            rig.board->setSwallowingOut(true);
            rig.link->sendPacket(1, true, pattern(10));
            rig.link->sendPacket(1, true, pattern(10)); // the writer now waits for the first
            QTRY_COMPARE(rig.board->outTransfers().size(), 1);
            // Gives the writer time to settle into its wait on the first packet.
            QTest::qWait(20);
        }
        // Saved before destroyLink, because the DeleteUsb record must carry these same pointers.
        void *const handle = rig.handle;
        void *const usbDevice = FakeUsbBackend::libusbDevice(rig.board);

        QElapsedTimer clock;
        clock.start();
        rig.destroyLink();
        // Waiting for the stuck writer would take its whole write wait, a minute.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));

        // Exactly the in-flight transfers were cancelled, and nothing else.
        QCOMPARE(rig.bus.counters().cancel, cancels);
        QCOMPARE(rig.deleted.size(), 1);
        const DeleteUsbRecord &record = rig.deleted.first();
        QCOMPARE(record.devHandle, handle);
        QCOMPARE(record.device, usbDevice);
        // Every row but the never-read one claimed interface 0.
        QCOMPARE(record.interfaceNumber, state == QLatin1String("created") ? -1 : 0);
        QCOMPARE(record.transferIn != nullptr, hasInTransfer);
        // An OUT transfer is handed over even when no packet was ever sent.
        QVERIFY(record.transferOut != nullptr);
        // The last state reported is Invalid, also for a link that never read.
        QTRY_VERIFY(rig.seen.states.endsWith(AbstractDataLink::Invalid));
        rig.verifyClean();
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_USBDataLink)
#include "tst_USBDataLink.moc"
