/*
 * Tests the signal and parameter wrappers over single hand-built nodes, and the variable list and
 * filter proxy models over a simulated board. The helper rigs build a small node tree on one
 * Interface, and SentRequests records what its control channel sends, so subscription tests check
 * requests and cancellations by reading that record. Board-based tests call open() and then
 * startInterface() before the models have rows. One test first gives the board's control channel a
 * model parsed from generated JSON, so the names under test are the only signals.
 */
#include "BasicSlDataType.h"
#include "FixedPointDataType.h"
#include "Interface.h"
#include "MonitoredBoard.h"
#include "MonitoringModelFile.h"
#include "ParameterNode.h"
#include "RegisteredTest.h"
#include "SentRequests.h"
#include "SimulinkParameter.h"
#include "SimulinkSignal.h"
#include "SimulinkVariableFilterProxyModel.h"
#include "SimulinkVariableModel.h"
#include "StreamableNode.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using namespace monitoring;
using SimulinkDataTypes::SimulinkParameter;
using SimulinkDataTypes::SimulinkSignal;
using SimulinkDataTypes::SimulinkVariable;

namespace {

// Signal names that a wildcard would read as sets and escapes.
QStringList namesInTheModel()
{
    // Each awkward name sits beside a near miss ("Brackets 1", "a0", "xzy"). If brackets, dots or
    // backslashes were read as pattern syntax, the near miss would also be found and the
    // comparison would fail.
    return {"Brackets [1]", "Brackets 1", "a[0]", "a0", "x.y", "xzy", "back\\slash"};
}

std::shared_ptr<IDataType> real()
{
    // A scalar double type, eight bytes per element. The element offsets in the tests below are
    // multiples of that size.
    return std::make_shared<BasicSlDataType<double, DoubleTypeId>>(DataTypeIdentity{DoubleTypeId, 0, "real", "real"});
}

// A signal node below a block of a small tree, with the interface whose channels it
// uses.
struct SignalRig
{
    // The defaults give a scalar signal under a block named "Block". A test that passes another
    // block name changes only the path, which is how the highlight tests place a name in the
    // parent path.
    explicit SignalRig(Dimensions dimensions = Dimensions(0, {1}), QByteArray block = "Block",
                       int32_t typeCode = IModelNode::Signal,
                       SimulinkDataTypes::VariableType kind = SimulinkDataTypes::Signal)
    {
        // The block is inserted at the path "root", so the signal's path reads "root/<block>/1".
        IModelNode *parent = IModelNode::insertAtPath(&root, "root",
                                                      std::make_unique<BlockNode>(&interface, nullptr, block));
        // The node has reference id 5, model reference 0, default rate 100, name "out" and path
        // component "1". addChild returns the base pointer, and the rig knows the concrete type it
        // just added, so it casts back.
        node = static_cast<StreamableNode *>(
            IModelNode::addChild(parent, std::make_unique<BasicStreamableNode>(typeCode, kind, &interface, parent, 5, 0,
                                                                               real(), dimensions, 100, "out", "1")));
        // The signal wrapper has no QObject parent. The unique_ptr alone decides its lifetime, and
        // it is declared after the nodes, so it is destroyed before them.
        signal = std::make_unique<SimulinkSignal>(nullptr, node);
    }

    // Members are built in declaration order. The interface must come first, because the request
    // recorder and the root node below both take it.
    Interface interface {
        nullptr, nullptr
    };
    // Records each message sent on the control channel. The tests count requests through it and
    // read their offsets and rates.
    SentRequests sent{interface.controlChannel()};
    ModelNode root{&interface, nullptr, "root"};
    StreamableNode *node = nullptr;
    std::unique_ptr<SimulinkSignal> signal;
};

template<typename T, uint8_t Id>
std::shared_ptr<IDataType> builtIn()
{
    // Builds a built-in type whose id and C++ type are chosen by the caller, so one helper covers
    // the integer, single, boolean and double cases.
    return std::make_shared<BasicSlDataType<T, Id>>(DataTypeIdentity{Id, 0, "type", "type"});
}

// sfix16 at steps of 0.1.
std::shared_ptr<IDataType> fixedPoint()
{
    // The scaling arguments are 0.1, 0, -32768 and 32767, so the value 0.36 is 3.6 steps and is
    // written as the nearest step, 4, that is 0.4.
    return std::make_shared<FixedPointDataType<int16_t>>(DataTypeIdentity{Int16TypeId, 0, "fixed", "fixed"},
                                                         FixedPointScaling<int16_t>{0.1, 0, -32768, 32767});
}

} // namespace

// What QML and the plots see of the monitored model's variables: element offsets,
// value classes, shared subscriptions, highlighted variables, and the list models with
// their filters over the fixture model.
class tst_SimulinkVariables : public QObject
{
    Q_OBJECT

private slots:
    void elementOffsetsFollowTheShape_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<QList<uint16_t>>("sizes");
        QTest::addColumn<QList<int>>("index");
        QTest::addColumn<int>("offset");

        // The layout codes follow the row names: 0 scalar, 1 vector, 2 row major, 3 column major,
        // 4 n-dimensional. Each offset is the flat element index times 8 bytes.
        QTest::newRow("scalar") << 0 << QList<uint16_t>{1} << QList<int>{0, 0} << 0;
        // A vector is shown as one row: the column picks the element.
        QTest::newRow("vector of 5, column 3") << 1 << QList<uint16_t>{5} << QList<int>{0, 3} << 24;
        QTest::newRow("vector of 5, column 4") << 1 << QList<uint16_t>{5} << QList<int>{0, 4} << 32;
        // Column major puts rows first: (2, 1) in 3 × 4 is 2 + 1 × 3 = 5, that is 40 bytes.
        QTest::newRow("column major 3 x 4, (2, 1)") << 3 << QList<uint16_t>{3, 4} << QList<int>{2, 1} << 8 * (2 + 3);
        // Row major puts columns first: 2 × 4 + 1 = 9, that is 72 bytes.
        QTest::newRow("row major 3 x 4, (2, 1)") << 2 << QList<uint16_t>{3, 4} << QList<int>{2, 1} << 8 * (2 * 4 + 1);
        // The n-dimensional layout is counted like column major: 1 + 2 × 3 = 7, that is 56 bytes.
        QTest::newRow("n-dimensional 3 x 4, (1, 2)") << 4 << QList<uint16_t>{3, 4} << QList<int>{1, 2} << 8 * (1 + 6);
        // A one-entry index is read as (2, 0), giving 2 × 8 = 16.
        QTest::newRow("missing entries count as 0") << 3 << QList<uint16_t>{3, 4} << QList<int>{2} << 16;
    }

    void elementOffsetsFollowTheShape()
    {
        QFETCH(int, layout);
        QFETCH(QList<uint16_t>, sizes);
        QFETCH(QList<int>, index);
        QFETCH(int, offset);

        SignalRig rig(Dimensions(uint8_t(layout), sizes));
        QCOMPARE(rig.signal->elementOffset(index), uint16_t(offset));
    }

    void shapeGivesRowsAndColumns_data()
    {
        QTest::addColumn<QList<uint16_t>>("sizes");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");

        QTest::newRow("scalar") << QList<uint16_t>{1} << 1 << 1;
        QTest::newRow("vector") << QList<uint16_t>{5} << 1 << 5;
        QTest::newRow("matrix") << QList<uint16_t>{3, 4} << 3 << 4;
    }

    void shapeGivesRowsAndColumns()
    {
        QFETCH(QList<uint16_t>, sizes);
        QFETCH(int, rows);
        QFETCH(int, columns);

        // Layout 3 is used for every row, so only the sizes decide the shape. A single size is one
        // row, as with the vector of 5 that gives 1 × 5.
        SignalRig rig(Dimensions(3, sizes));
        QCOMPARE(rig.signal->rows(), rows);
        QCOMPARE(rig.signal->columns(), columns);
    }

    // The classes the legend shows, whatever numbers the C library gives them.
    void samplesAreClassified()
    {
        SignalRig rig;
        Samples samples(0);
        // The subscription watches offset 0 at rate 100. Samples reach it only after the
        // acknowledgement on the next line.
        const int handle = rig.signal->subscribe(0, 100, &samples);
        rig.node->onActivationAck(0);
        QSignalSpy changes(rig.signal.get(), &SimulinkSignal::valueClassChanged);
        QList<int> classes;
        for (const double value :
             {std::numeric_limits<double>::quiet_NaN(), 1.0, 2.0, 0.0, -0.0, std::numeric_limits<double>::infinity(),
              std::numeric_limits<double>::denorm_min()}) {
            // The double's raw bytes are handed over as the sample at offset 0, the way the data
            // channel would deliver them.
            rig.node->onSample(0, std::span(reinterpret_cast<const uint8_t *>(&value), sizeof value), 1);
            classes << rig.signal->valueClass();
        }
        // The expected classes are: NaN 2, ordinary numbers -1, either zero 0, infinity 1,
        // denormal -2. Positive and negative zero share a class.
        QCOMPARE(classes, (QList<int>{2, -1, -1, 0, 0, 1, -2}));
        // Only five changes are signalled, because a value in the same class as the one before
        // emits nothing: 2.0 after 1.0, and -0.0 after 0.0.
        QCOMPARE(changes.size(), 5);
        // Every sample still reaches the subscriber, whether or not its class changed.
        QCOMPARE(samples.received.size(), 7);
        rig.signal->unsubscribe(handle);
    }

    void anElementStreamsWhileAnySubscriptionWatchesIt()
    {
        SignalRig rig(Dimensions(1, {4}));
        Samples first(8);
        Samples second(8);
        Samples other(16);
        // Two subscriptions watch offset 8 and one watches offset 16. The second subscription at 8
        // is requested again even though the element is already active.
        const int a = rig.signal->subscribe(8, 100, &first);
        rig.node->onActivationAck(8);
        const int b = rig.signal->subscribe(8, 100, &second);
        rig.node->onActivationAck(8);
        const int c = rig.signal->subscribe(16, 100, &other);
        rig.node->onActivationAck(16);
        QCOMPARE(rig.signal->subscriptionCount(), 3);

        rig.signal->unsubscribe(a);
        rig.signal->unsubscribe(a); // stale: nothing
        rig.signal->unsubscribe(-1);
        // Still three requests, the subscriptions alone. Leaving offset 8 while b still watches it
        // sends nothing, and a repeated or negative handle is ignored.
        QCOMPARE(rig.sent.signalRequests().size(), 3);
        rig.signal->unsubscribe(b);
        QCOMPARE(rig.sent.signalRequests().size(), 4);
        // A rate of -1 is the cancellation. It goes out only when the last watcher of offset 8
        // leaves.
        QCOMPARE(rig.sent.signalRequests().last().rate, -1);
        QCOMPARE(rig.sent.signalRequests().last().dataOffset, uint16_t(8));
        rig.signal->unsubscribe(c);
        QCOMPARE(rig.sent.signalRequests().last().dataOffset, uint16_t(16));

        // A sample for a handle that left reaches nobody.
        rig.signal->onValue(a, 1.0, 1);
        QVERIFY(first.received.isEmpty());
    }

    void highlightedVariablesAreFoundByTheirPath_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("highlighted");

        // The marker is matched anywhere in the parent path, ignoring case, as the next two rows
        // show. Part of the marker alone does not match.
        QTest::newRow("as written") << QByteArray("HalvoraHighlightedItems") << true;
        QTest::newRow("lower case") << QByteArray("halvorahighlighteditems") << true;
        QTest::newRow("inside a name") << QByteArray("myHALVORAhighlightedITEMSblock") << true;
        QTest::newRow("not there") << QByteArray("Highlighted") << false;
    }

    void highlightedVariablesAreFoundByTheirPath()
    {
        QFETCH(QByteArray, block);
        QFETCH(bool, highlighted);

        SignalRig rig(Dimensions(0, {1}), block);
        QCOMPARE(rig.signal->impSignal(), highlighted);
        // The path ends in the port component "1", not the node name "out".
        QCOMPARE(rig.signal->path(), QString::fromUtf8("root/" + block + "/1"));
        QCOMPARE(rig.signal->parentPath(), QString::fromUtf8("root/" + block));
    }

    void aNameAloneDoesNotHighlight()
    {
        Interface interface(nullptr, nullptr);
        ModelNode root(&interface, nullptr, "root");
        // The marker is the node's name, and the node sits directly under root. Its path is
        // "root/1", so the marker appears in no path the check reads.
        IModelNode *node = IModelNode::addChild(
            &root,
            std::make_unique<BasicStreamableNode>(IModelNode::Signal, SimulinkDataTypes::Signal, &interface, &root, 1,
                                                  0, real(), Dimensions(0, {1}), 100, "HalvoraHighlightedItems", "1"));
        SimulinkSignal signal(nullptr, static_cast<StreamableNode *>(node));
        QVERIFY(!signal.impSignal());
    }

    // What a parameter's type holds: the significant digits its values are shown with,
    // and why a value would reach the board as another one.
    void parameterTypesTellWhatTheyHold_data()
    {
        QTest::addColumn<std::shared_ptr<IDataType>>("type");
        QTest::addColumn<int>("digits");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("written");
        QTest::addColumn<QString>("note");
        const auto int16 = builtIn<int16_t, Int16TypeId>();
        const auto single = builtIn<float, SingleTypeId>();
        const auto real = builtIn<double, DoubleTypeId>();
        const double floatMax = std::numeric_limits<float>::max();
        // Digit counts: 17 for double and fixed point, 9 for single. For integers it is the number
        // of digits in the largest value: 32767 has 5, 4294967295 has 10, 255 has 3, and boolean
        // has 1.
        QTest::newRow("double as it is") << real << 17 << 0.1 << 0.1 << QString();
        QTest::newRow("double, the largest")
            << real << 17 << 1.7976931348623157e308 << 1.7976931348623157e308 << QString();
        QTest::newRow("single, a quarter") << single << 9 << 0.25 << 0.25 << QString();
        // 0.1 has no exact single value, so the written value is the float nearest to it.
        QTest::newRow("single between its values")
            << single << 9 << 0.1 << double(0.1f) << "the nearest value this parameter holds";
        QTest::newRow("single above its range")
            << single << 9 << 1e39 << floatMax
            << "1e+39 lies above the largest value this parameter holds, 3.4028234663852886e+38";
        QTest::newRow("int16 inside") << int16 << 5 << -32768.0 << -32768.0 << QString();
        // Out-of-range values are clamped to the nearest limit, and the note names the limit with
        // its full digits.
        QTest::newRow("int16 above its top")
            << int16 << 5 << 40000.0 << 32767.0 << "40000 lies above the largest value this parameter holds, 32767";
        QTest::newRow("int16 below its bottom")
            << int16 << 5 << -40000.5 << -32768.0
            << "-40000.5 lies below the smallest value this parameter holds, -32768";
        // Integer types drop the fraction: 2.5 is written as 2.
        QTest::newRow("int16 fraction") << int16 << 5 << 2.5 << 2.0 << "this parameter holds whole numbers only";
        QTest::newRow("uint32") << builtIn<uint32_t, UInt32TypeId>() << 10 << 4294967295.0 << 4294967295.0 << QString();
        QTest::newRow("uint8 negative") << builtIn<uint8_t, UInt8TypeId>() << 3 << -1.0 << 0.0
                                        << "-1 lies below the smallest value this parameter holds, 0";
        QTest::newRow("boolean") << builtIn<uint8_t, BooleanTypeId>() << 1 << 2.0 << 1.0
                                 << "2 lies above the largest value this parameter holds, 1";
        QTest::newRow("fixed point on a step") << fixedPoint() << 17 << 0.5 << 0.5 << QString();
        QTest::newRow("fixed point between steps")
            << fixedPoint() << 17 << 0.36 << 0.4 << "the nearest value this parameter holds";
    }
    void parameterTypesTellWhatTheyHold()
    {
        QFETCH(std::shared_ptr<IDataType>, type);
        QFETCH(int, digits);
        QFETCH(double, value);
        QFETCH(double, written);
        QFETCH(QString, note);
        Interface interface {
            nullptr, nullptr
        };
        ModelNode root{&interface, nullptr, "root"};
        // A zero-filled scalar buffer of the type's size gives the parameter a valid current value
        // before anything is written.
        BlockParameterNode node(&interface, &root, 60, 0, type,
                                ValueBuffer(QByteArray(type->size(), '\0'), type->size(), Dimensions(0, {1})), "Gain");
        SimulinkParameter parameter(nullptr, &node);
        QCOMPARE(parameter.property("significantDigits").toInt(), digits);
        double held = 0;
        // Both methods are reached by name through the meta-object. invokeMethod returns false
        // unless they stay invocable that way.
        QVERIFY(QMetaObject::invokeMethod(&parameter, "writtenValue", Q_RETURN_ARG(double, held),
                                          Q_ARG(double, value)));
        QCOMPARE(held, written);
        QString said;
        QVERIFY(QMetaObject::invokeMethod(&parameter, "writeNote", Q_RETURN_ARG(QString, said), Q_ARG(double, value)));
        QCOMPARE(said, note);
    }

    void typeCodesGiveTypeTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");

        // The code maps to both a text and a kind. Block and bus both give kind 0, and the two
        // parameter codes 4 and 6 share the text "parameter" but have kinds 2 and 3.
        QTest::newRow("block") << 2 << "block" << 0;
        QTest::newRow("signal") << 3 << "signal" << 1;
        QTest::newRow("block parameter") << 4 << "parameter" << 2;
        QTest::newRow("state") << 5 << "state" << 4;
        QTest::newRow("model parameter") << 6 << "parameter" << 3;
        QTest::newRow("root input") << 7 << "signal" << 5;
        QTest::newRow("root output") << 8 << "signal" << 6;
        QTest::newRow("bus") << 10 << "struct" << 0;
        QTest::newRow("bus element") << 12 << "signal" << 7;
        // Codes outside the table, above or below it, give "unknown" and kind 0.
        QTest::newRow("beyond") << 13 << "unknown" << 0;
        QTest::newRow("negative") << -1 << "unknown" << 0;
    }

    void typeCodesGiveTypeTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(int, kind);

        QCOMPARE(SimulinkVariable::typeText(code), text);
        QCOMPARE(int(SimulinkVariable::variableTypeOf(code)), kind);
    }

    void listModelsShowOneKindEach()
    {
        MonitoredBoard board;
        // open() alone loads no model. The list fills when startInterface() brings the model in,
        // as the count of 0 and then 24 shows.
        QVERIFY(board.open());
        // Made before the model exists: empty until the first list.
        SimulinkVariableModel model(nullptr, board.interface.get(), SimulinkDataTypes::Signal);
        // The tester checks each model change against the QAbstractItemModel rules and fails the
        // test on any breach.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(board.startInterface());
        QCOMPARE(model.rowCount(), 24); // states are in no list
        // The display text is the variable's path followed by its name.
        QCOMPARE(model.data(model.index(0), Qt::DisplayRole).toString(), QString("root/Sine Wave/1/sine"));
        QCOMPARE(model.data(model.index(0), SimulinkVariableModel::ParentPathRole).toString(),
                 QString("root/Sine Wave"));
        QCOMPARE(model.data(model.index(23), SimulinkVariableModel::VariableRole).value<SimulinkVariable *>()->path(),
                 QString("root/Out1/1"));
        // A role the model does not serve gives an invalid QVariant.
        QVERIFY(!model.data(model.index(0), Qt::UserRole + 2).isValid());
        QCOMPARE(model.roleNames().value(Qt::UserRole), QByteArray("simulinkVariable"));

        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // Setting the kind the model already has returns false and resets nothing. Each real
        // change resets the model once.
        QVERIFY(!model.setVariableType(SimulinkDataTypes::Signal));
        QCOMPARE(resets.size(), 0);
        QVERIFY(model.setVariableType(SimulinkDataTypes::BlockParameter));
        QCOMPARE(resets.size(), 1);
        QCOMPARE(model.rowCount(), 5);
        QVERIFY(model.setVariableType(SimulinkDataTypes::ModelParameter));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.data(model.index(2), Qt::DisplayRole).toString(), QString("root/Controller/Ki/Ki"));
        QVERIFY(model.setVariableType(SimulinkDataTypes::State));
        // The fixture has states, but the list shows none of them.
        QCOMPARE(model.rowCount(), 0);

        // Dropped with the model: no row shows a variable that is going.
        model.setVariableType(SimulinkDataTypes::Signal);
        // Resetting the interface drops the node tree. The model must go empty with it, so no row
        // points at a destroyed variable.
        board.interface->reset();
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.data(model.index(0), Qt::DisplayRole).isValid());
    }

    void filtersKeepTheChosenView_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rows");

        QTest::newRow("highlighted") << "important"
                                     << "" << QStringList{"root/HalvoraHighlightedItems/Error/1/error"};
        QTest::newRow("labelled, the unnamed port left out") << "normal"
                                                             << "switch" << QStringList{};
        QTest::newRow("all, the unnamed port shown") << "allSignals"
                                                     << "switch" << QStringList{"root/Switch/2/Port 2"};
        // A view text the proxy does not know shows all signals.
        QTest::newRow("unknown view text is all") << "whatever"
                                                  << "PORT 2" << QStringList{"root/Switch/2/Port 2"};
        // The text matches anywhere and ignores case.
        QTest::newRow("lower-case text") << "allSignals"
                                         << "sine wave" << QStringList{"root/Sine Wave/1/sine"};
        // The star spans "mu" within the path component "Demux", and the "#" characters are
        // matched as they stand.
        QTest::newRow("wildcard within a component") << "normal"
                                                     << "de*x/1####1" << QStringList{"root/Demux/1####1/split"};
        // The highlighted view and the text must both hold, and the only highlighted signal does
        // not contain "sine".
        QTest::newRow("highlighted and text") << "important"
                                              << "sine" << QStringList{};
    }

    void filtersKeepTheChosenView()
    {
        QFETCH(QString, view);
        QFETCH(QString, text);
        QFETCH(QStringList, rows);

        MonitoredBoard board;
        QVERIFY(board.open());
        QVERIFY(board.startInterface());
        SimulinkVariableModel model(nullptr, board.interface.get(), SimulinkDataTypes::Signal);
        SimulinkVariableFilterProxyModel proxy;
        // Set before the source, so the text rows match in any case.
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy.setSourceModel(&model);
        proxy.setFilterType(view);
        proxy.setFilterText(text);
        QStringList shown;
        for (int row = 0; row < proxy.rowCount(); ++row)
            shown << proxy.data(proxy.index(row, 0)).toString();
        QCOMPARE(shown, rows);
    }

    // A signal is found by its own name: brackets, dots and backslashes stand for
    // themselves, "*" for any text and "?" for one character, in any case.
    void filterFindsNamesAsTyped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("brackets in a name") << "Brackets [1]" << QStringList{"Brackets [1]"};
        QTest::newRow("an index in a name") << "a[0]" << QStringList{"a[0]"};
        QTest::newRow("brackets alone") << "[1]" << QStringList{"Brackets [1]"};
        QTest::newRow("a dot") << "x.y" << QStringList{"x.y"};
        QTest::newRow("a backslash") << "\\" << QStringList{"back\\slash"};
        QTest::newRow("star over a bracket") << "brackets*1]" << QStringList{"Brackets [1]"};
        QTest::newRow("question mark for a bracket") << "a?0]" << QStringList{"a[0]"};
        QTest::newRow("question mark for one character") << "x?y" << QStringList{"x.y", "xzy"};
        QTest::newRow("another case") << "BRACKETS 1" << QStringList{"Brackets 1"};
        QTest::newRow("empty") << "" << namesInTheModel();
    }

    void filterFindsNamesAsTyped()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);

        QJsonArray signalList;
        for (const QString &name : namesInTheModel()) {
            // Ids and block numbers count from 1, taken from the array size before each append:
            // the first name gets ref 1 in "Names/Block1".
            signalList.append(QJsonObject{{"ref", signalList.size() + 1},
                                          {"block", QStringLiteral("Names/Block%1").arg(signalList.size() + 1)},
                                          {"name", name},
                                          {"port", 1},
                                          {"rate", 100},
                                          {"type", "real_T"},
                                          {"wave", QJsonObject{{"kind", "constant"}, {"value", 1}}}});
        }
        // The signals name "real_T", so the type table must define it, or parsing would fail.
        const QJsonObject real{{"name", "real_T"}, {"second", "double"}, {"id", 0}};
        const QByteArray json = QJsonDocument(QJsonObject{{"name", "Names"},
                                                          {"stepNanoseconds", 1000000},
                                                          {"infoWord", 0},
                                                          {"types", QJsonArray{real}},
                                                          {"signals", signalList}})
                                    .toJson();
        QString error;
        const std::optional<MonitoringModel> model = MonitoringModelFile::parse(json, &error);
        // The parse error is shown as the failure message.
        QVERIFY2(model, qPrintable(error));
        MonitoredBoard board;
        // The model must reach the board's control channel before open(), so that starting the
        // interface lists these signals and not the default fixture.
        board.rig.channel<BoardMonitoringControl>()->setModel(*model);
        QVERIFY(board.open());
        QVERIFY(board.startInterface());
        SimulinkVariableModel variables(nullptr, board.interface.get(), SimulinkDataTypes::Signal);
        SimulinkVariableFilterProxyModel proxy;
        proxy.setSourceModel(&variables);
        proxy.setFilterType(SimulinkVariableFilterProxyModel::AllSignals);
        proxy.setFilterText(text);
        QStringList shown;
        // Rows are compared by the variable's own name, not its display path, so block names
        // cannot cause a match. The order follows the JSON.
        for (int row = 0; row < proxy.rowCount(); ++row)
            shown << proxy.data(proxy.index(row, 0), SimulinkVariableModel::VariableRole)
                         .value<SimulinkVariable *>()
                         ->name();
        QCOMPARE(shown, names);
    }
};

// Runs the test class without a GUI application.
HALVORA_TEST_GUILESS_MAIN(tst_SimulinkVariables)
#include "tst_SimulinkVariables.moc"
