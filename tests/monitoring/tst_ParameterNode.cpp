/*
 * Tests the monitoring model's dimensions, value buffers and parameter nodes without a board.
 * Dimensions derive element count and strides from a layout code and sizes, and ValueBuffer holds
 * an element image of fixed element size. Block and model parameter nodes write through an
 * Interface whose control channel SentRequests records. Each node test builds a Rig and calls
 * setValue, confirmWrite, refuseWrite or updateValue in the order a board conversation would take.
 * It then checks pending writes, sync, local and device values, sent messages and how often the
 * callbacks ran.
 */
#include "BasicSlDataType.h"
#include "Interface.h"
#include "LogCapture.h"
#include "ParameterNode.h"
#include "RegisteredTest.h"
#include "SentRequests.h"
#include "TestBytes.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>

using namespace monitoring;
using namespace monitoring::protocol;

namespace {

// The data type is built at protocol id Id and the given index; its name strings are not checked
// by these tests.
template<typename T, uint8_t Id>
std::shared_ptr<IDataType> builtIn(uint16_t index)
{
    return std::make_shared<BasicSlDataType<T, Id>>(DataTypeIdentity{Id, index, "type", "type"});
}

// A parameter below a block, with the interface whose control channel it writes to.
struct Rig
{
    // The defaults give one double of 2.5: eight little-endian bytes, element size 8, layout 0
    // with size 1, which the stride table below treats as a scalar.
    explicit Rig(bool modelParameter = false, std::shared_ptr<IDataType> type = builtIn<double, DoubleTypeId>(0),
                 ValueBuffer value = ValueBuffer(le64(std::bit_cast<uint64_t>(2.5)), 8, Dimensions(0, {1})))
    {
        // The two kinds differ in reference id, model reference and name (60, 0, "Gain" against
        // 70, 1, "Kp"), which nodeKindsAnswerTheirCodes checks.
        if (modelParameter)
            node = std::make_unique<ModelParameterNode>(&interface, &root, 70, 1, type, value, "Kp");
        else
            node = std::make_unique<BlockParameterNode>(&interface, &root, 60, 0, type, value, "Gain");
        // Counts change notifications; tests snapshot or reset it before the step they measure.
        node->setChangeCallback([this] { ++changes; });
    }

    Interface interface {
        nullptr, nullptr
    };
    // Declared after interface because members initialize in declaration order and this one needs
    // the control channel; node is made in the constructor body, after every member exists.
    SentRequests sent{interface.controlChannel()};
    ModelNode root{&interface, nullptr, "root"};
    std::unique_ptr<ParameterNode> node;
    int changes = 0;
};

} // namespace

// A parameter's values: the shape of its elements, the writes the board has yet to
// confirm, what a write sends, and a parameter without elements.
class tst_ParameterNode : public QObject
{
    Q_OBJECT

private slots:
    // Any warning fails the test; a test that expects one, such as
    // elementsOutsideTheParameterAreRefused, captures it with LogCapture.
    void init() { QTest::failOnWarning(QRegularExpression(".*")); }

    // Each row pairs a layout code and sizes with the expected element count and strides.
    void stridesFollowTheLayout_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<QList<uint16_t>>("sizes");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int32_t>>("strides");

        QTest::newRow("scalar") << 0 << QList<uint16_t>{1} << 1 << QList<int32_t>{0};
        QTest::newRow("vector") << 1 << QList<uint16_t>{5} << 5 << QList<int32_t>{1};
        QTest::newRow("vector of two sizes") << 1 << QList<uint16_t>{1, 5} << 5 << QList<int32_t>{1, 0};
        // Row major 3 × 4: moving one in the first index skips a row of 4, so strides are {4, 1};
        // column major below gives {1, 3}, and layout 4 gives the same as column major.
        QTest::newRow("row major") << 2 << QList<uint16_t>{3, 4} << 12 << QList<int32_t>{4, 1};
        QTest::newRow("column major") << 3 << QList<uint16_t>{3, 4} << 12 << QList<int32_t>{1, 3};
        QTest::newRow("n-dimensional") << 4 << QList<uint16_t>{3, 4} << 12 << QList<int32_t>{1, 3};
        // An unknown layout code still counts 12 elements but gives zero strides.
        QTest::newRow("unknown layout") << 7 << QList<uint16_t>{3, 4} << 12 << QList<int32_t>{0, 0};
        // No elements: count 0, while the stride stays 1.
        QTest::newRow("no elements") << 1 << QList<uint16_t>{0} << 0 << QList<int32_t>{1};
        // A matrix layout with one size reads the missing size as 1.
        QTest::newRow("row major, one size") << 2 << QList<uint16_t>{6} << 6 << QList<int32_t>{1};
        QTest::newRow("column major, one size") << 3 << QList<uint16_t>{6} << 6 << QList<int32_t>{1};
        // 65535 × 65535 = 4,294,836,225 exceeds the int32 range, so the count is clamped to its
        // maximum while the strides stay {1, 65535}.
        QTest::newRow("largest") << 3 << QList<uint16_t>{65535, 65535} << std::numeric_limits<int32_t>::max()
                                 << QList<int32_t>{1, 65535};
    }

    void stridesFollowTheLayout()
    {
        QFETCH(int, layout);
        QFETCH(QList<uint16_t>, sizes);
        QFETCH(int, count);
        QFETCH(QList<int32_t>, strides);

        const Dimensions dimensions(uint8_t(layout), sizes);
        QCOMPARE(dimensions.count(), count);
        QCOMPARE(dimensions.strides(), strides);
        // The sizes come back as given, also for the one-size matrices whose missing size is read
        // as 1.
        QCOMPARE(dimensions.sizes(), sizes);
    }

    // Equality covers bytes, element size and dimensions; this vector is four 2-byte elements over
    // the 8 bytes.
    void valueBuffersCompareEveryPart()
    {
        const QByteArray bytes = hex("0102030405060708");
        const ValueBuffer vector(bytes, 2, Dimensions(1, {4}));
        // Bytes past count × element size (here the "tail") are not part of the value.
        QCOMPARE(vector, ValueBuffer(bytes + "tail", 2, Dimensions(1, {4})));
        QVERIFY(!(vector == ValueBuffer(bytes, 2, Dimensions(4, {4}))));
        // Element size 4 with two elements covers the same 8 bytes yet differs, so the element
        // size itself is compared.
        QVERIFY(!(vector == ValueBuffer(bytes, 4, Dimensions(1, {2}))));
        QVERIFY(!(vector == ValueBuffer(hex("0102030405060709"), 2, Dimensions(1, {4}))));
        QCOMPARE(vector.element(3).size(), size_t(2));
        // Element 3 is bytes 7 and 8 of the image, so its second byte is 8.
        QCOMPARE(vector.element(3)[1], uint8_t(8));
        // Indices past the last element and negative ones yield an empty span.
        QVERIFY(vector.element(4).empty());
        QVERIFY(vector.element(-1).empty());
        // Bytes a short image lacks read as 0.
        QCOMPARE(ValueBuffer(hex("01"), 2, Dimensions(1, {2})).bytes(), hex("01000000"));

        ValueBuffer moved(vector);
        ValueBuffer target(std::move(moved));
        QCOMPARE(target, vector);
        // The moved-from buffer equals a default one and counts no elements.
        QCOMPARE(moved, ValueBuffer()); // NOLINT: the moved-from state is defined
        QCOMPARE(moved.count(), 0);
    }

    // Each write, even a repeat of the same element, adds its own pending entry, and each
    // confirmation removes one.
    void writesStayPendingUntilConfirmed()
    {
        Rig rig;
        rig.node->setValue(0, 4.0);
        rig.node->setValue(0, 5.0);
        QCOMPARE(rig.node->pendingWrites(), (QList<int32_t>{0, 0}));
        QVERIFY(!rig.node->inSync());
        QCOMPARE(rig.node->valueAsDouble(0), 2.5); // the board's value until it confirms
        // One change notification per write; the two confirmations below add two more, giving 4.
        QCOMPARE(rig.changes, 2);

        rig.node->confirmWrite(0);
        QCOMPARE(rig.node->pendingWrites(), (QList<int32_t>{0}));
        QVERIFY(!rig.node->inSync());
        // After the first confirmation the element reads 5.0, the latest write, although one write
        // is still pending.
        QCOMPARE(rig.node->valueAsDouble(0), 5.0);
        rig.node->confirmWrite(0);
        QVERIFY(rig.node->inSync());
        QCOMPARE(rig.changes, 4);
        // Every confirmation reads the block parameters' memory again, also one that
        // was not pending.
        rig.node->confirmWrite(3);
        QCOMPARE(rig.sent.rawDataRequests(),
                 (QList<int>{BlockParameterMemory, BlockParameterMemory, BlockParameterMemory}));
        // Confirmations leave the initial value at the constructor's 2.5.
        QCOMPARE(rig.node->initialValue().bytes(), le64(std::bit_cast<uint64_t>(2.5)));
    }

    void theBoardsValueSettlesPendingWrites_data()
    {
        QTest::addColumn<double>("reported");
        // Counted after the write's own notification has been reset.
        QTest::addColumn<int>("changes"); // after the write's own

        QTest::newRow("changed") << 7.0 << 1;
        // The same value: the callback hears of the flag coming back only.
        QTest::newRow("unchanged") << 2.5 << 1;
    }

    void theBoardsValueSettlesPendingWrites()
    {
        QFETCH(double, reported);
        QFETCH(int, changes);

        Rig rig;
        rig.node->setValue(0, 4.0);
        rig.changes = 0;
        // A board report of the same scalar shape clears every pending write and makes the local
        // value equal the device value.
        rig.node->updateValue(ValueBuffer(le64(std::bit_cast<uint64_t>(reported)), 8, Dimensions(0, {1})));
        QVERIFY(rig.node->pendingWrites().isEmpty());
        QVERIFY(rig.node->inSync());
        QCOMPARE(rig.node->valueAsDouble(0), reported);
        QCOMPARE(rig.node->localValue(), rig.node->deviceValue());
        QCOMPARE(rig.changes, changes);

        // In sync already and unchanged: nothing to tell.
        rig.node->updateValue(ValueBuffer(le64(std::bit_cast<uint64_t>(reported)), 8, Dimensions(0, {1})));
        QCOMPARE(rig.changes, changes);
    }

    // A refused write is told to the parameter, which shows the board's value again
    // unless another write of the element is still on its way; also when a refresh of
    // the memory settled the write before the refusal came.
    void refusedWritesFallBackToTheBoardsValue_data()
    {
        QTest::addColumn<QString>("before"); // what happened before the refusal
        QTest::addColumn<double>("local");   // the element with the writes applied
        QTest::addColumn<QList<int32_t>>("pending");

        // One write: the refusal leaves nothing pending and the local value back at 2.5; a second
        // write keeps 5.0 locally with one entry pending; after a refresh the refusal still fires
        // both callbacks.
        QTest::newRow("one write") << "" << 2.5 << QList<int32_t>{};
        QTest::newRow("another write behind it") << "write 5" << 5.0 << QList<int32_t>{0};
        QTest::newRow("settled by a refresh") << "refresh" << 2.5 << QList<int32_t>{};
    }

    void refusedWritesFallBackToTheBoardsValue()
    {
        QFETCH(QString, before);
        QFETCH(double, local);
        QFETCH(QList<int32_t>, pending);

        Rig rig;
        int refusals = 0;
        rig.node->setRefusalCallback([&] { ++refusals; });
        rig.node->setValue(0, 4.0);
        if (before == "write 5")
            rig.node->setValue(0, 5.0);
        // Reporting the current device value settles the pending write, as
        // theBoardsValueSettlesPendingWrites shows.
        if (before == "refresh")
            rig.node->updateValue(rig.node->deviceValue());
        const int changes = rig.changes;
        rig.node->refuseWrite(0);
        QCOMPARE(refusals, 1);
        // Every row fires the refusal callback once and the change callback once, even when
        // nothing was pending.
        QCOMPARE(rig.changes, changes + 1);
        QCOMPARE(rig.node->pendingWrites(), pending);
        QCOMPARE(rig.node->inSync(), pending.isEmpty());
        // The element's reported value is the board's 2.5 in every row, while localValue holds the
        // writes still applied.
        QCOMPARE(rig.node->valueAsDouble(0), 2.5);
        QCOMPARE(rig.node->localValue().bytes(), le64(std::bit_cast<uint64_t>(local)));
    }

    void aWriteSendsTheEncodedElement_data()
    {
        QTest::addColumn<bool>("modelParameter");
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("local");

        // reference, model reference, data type index, element, layout, memory, 16 value bytes
        QTest::newRow("uint8 block parameter saturates")
            << false << 300.0 << hex("3c00 0000 0300 0100 01 00 ff000000000000000000000000000000") << hex("07ff0909");
        // 300 saturates to ff for uint8 and 4.6 is stored as 4; only element 1 of the local image
        // changes, and the reference and memory bytes follow the node kind set up by Rig.
        QTest::newRow("uint8 model parameter")
            << true << 4.6 << hex("4600 0100 0300 0100 01 02 04000000000000000000000000000000") << hex("07040909");
    }

    void aWriteSendsTheEncodedElement()
    {
        QFETCH(bool, modelParameter);
        QFETCH(double, value);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, local);

        // Four uint8 elements 07 09 09 09 of type index 3 in layout 1.
        Rig rig(modelParameter, builtIn<uint8_t, UInt8TypeId>(3), ValueBuffer(hex("07090909"), 1, Dimensions(1, {4})));
        rig.node->setValue(1, value);
        QCOMPARE(rig.sent.messages.size(), 1);
        QCOMPARE(rig.sent.messages[0].command, int16_t(SetParameter));
        QCOMPARE(rig.sent.messages[0].payload, request);
        QCOMPARE(rig.node->localValue().bytes(), local);
        // The device value changes only once the board confirms.
        QCOMPARE(rig.node->deviceValue().bytes(), hex("07090909"));

        rig.node->confirmWrite(1);
        QCOMPARE(rig.node->deviceValue().bytes(), local);
        // The memory read again matches the node kind.
        QCOMPARE(rig.sent.rawDataRequests(),
                 (QList<int>{modelParameter ? ModelParameterMemory : BlockParameterMemory}));
    }

    void elementsOutsideTheParameterAreRefused_data()
    {
        QTest::addColumn<QList<uint16_t>>("sizes");
        QTest::addColumn<int>("index");

        // Indices at or past the element count, up to the largest uint16.
        QTest::newRow("no elements, element 0") << QList<uint16_t>{0} << 0;
        QTest::newRow("two elements, element 2") << QList<uint16_t>{2} << 2;
        QTest::newRow("two elements, last index") << QList<uint16_t>{2} << 65535;
    }

    void elementsOutsideTheParameterAreRefused()
    {
        QFETCH(QList<uint16_t>, sizes);
        QFETCH(int, index);

        Rig rig(false, builtIn<double, DoubleTypeId>(0), ValueBuffer(pattern(16), 8, Dimensions(1, sizes)));
        // Reading outside the elements, including -1, gives NaN.
        QVERIFY(std::isnan(rig.node->valueAsDouble(index)));
        QVERIFY(std::isnan(rig.node->valueAsDouble(-1)));

        LogCapture log(LogCapture::ofType(QtWarningMsg));
        const QByteArray before = rig.node->localValue().bytes();
        // One warning, nothing sent, nothing pending and no change notification.
        rig.node->setValue(uint16_t(index), 1.0);
        QCOMPARE(log.countStartingWith("Refusing to write element"), 1);
        QVERIFY(rig.sent.messages.isEmpty());
        QVERIFY(rig.node->pendingWrites().isEmpty());
        QVERIFY(rig.node->inSync());
        QCOMPARE(rig.node->localValue().bytes(), before);
        QCOMPARE(rig.changes, 0);

        // A confirmation of it changes no value, though the memory is read again.
        rig.node->confirmWrite(index);
        QCOMPARE(rig.node->deviceValue().bytes(), before);
        QCOMPARE(rig.sent.rawDataRequests(), (QList<int>{BlockParameterMemory}));
    }

    void nodeKindsAnswerTheirCodes()
    {
        Rig block;
        QCOMPARE(block.node->typeCode(), IModelNode::BlockParameter);
        QCOMPARE(block.node->variableType(), SimulinkDataTypes::BlockParameter);
        QVERIFY(block.node->isParameter());
        // A parameter reports itself as neither streamable nor a struct.
        QVERIFY(!block.node->isStreamable());
        QVERIFY(!block.node->isStruct());
        QCOMPARE(block.node->pathName(), QByteArray("Gain"));
        Rig model(true);
        QCOMPARE(model.node->typeCode(), IModelNode::ModelParameter);
        QCOMPARE(model.node->variableType(), SimulinkDataTypes::ModelParameter);
        QCOMPARE(model.node->referenceId(), uint16_t(70));
        QCOMPARE(model.node->modelReference(), uint16_t(1));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_ParameterNode)
#include "tst_ParameterNode.moc"
