/*
 * Checks the JSON value readers and the robot stack's exception classes using tables of cases.
 * Each readers row names a reader and gives an object text whose "v" value is read. The row then
 * expects either a value or an exception kind with its exact text; readAs folds every read into an
 * Outcome so all three can be compared at once. Further tests pin the texts the exception
 * constructors build, check that clone and raise keep class, text and values, and check that an
 * exception set on a QPromise comes back out of its future.
 */
#include "JsonException.h"
#include "JsonReaders.h"
#include "RegisteredTest.h"
#include "RobotServiceExceptions.h"

#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QQuaternion>
#include <QTest>
#include <QUuid>
#include <QVector3D>

#include <functional>
#include <memory>

namespace {

// What a read gave: the value, or the kind of exception and its text.
struct Outcome
{
    // Left empty when the read threw, which is what every row with an exception expects as its
    // value.
    QVariant value;
    QString exception; // "undefined", "invalid type" or empty
    QString text;
};

// Only the two exception kinds the table names are caught; any other exception escapes into the
// test function and fails the row. Each read gets a fresh default JsonContext.
template<class T>
Outcome readAs(const QJsonValue &value)
{
    JsonContext context;
    try {
        // Exception and text stay null QStrings here, matching the none the successful rows give
        // for both columns.
        return {QVariant::fromValue(fromJson<T>(context, value)), {}, {}};
    } catch (const JsonUndefinedException &e) {
        return {{}, QStringLiteral("undefined"), QString::fromUtf8(e.what())};
    } catch (const JsonInvalidTypeException &e) {
        return {{}, QStringLiteral("invalid type"), QString::fromUtf8(e.what())};
    }
}

// Looks up the readAs instantiation for the row's reader name. For a name missing from the table,
// value gives an empty std::function, and calling that throws std::bad_function_call, so every
// reader named in readers_data must be listed here.
Outcome read(const QString &reader, const QJsonValue &value)
{
    // Built once on first use and shared by all rows.
    static const QHash<QString, std::function<Outcome(const QJsonValue &)>> readers{
        {QStringLiteral("string"), readAs<QString>},   {QStringLiteral("bool"), readAs<bool>},
        {QStringLiteral("double"), readAs<double>},    {QStringLiteral("float"), readAs<float>},
        {QStringLiteral("uuid"), readAs<QUuid>},       {QStringLiteral("numbers"), readAs<QList<double>>},
        {QStringLiteral("vector"), readAs<QVector3D>}, {QStringLiteral("quaternion"), readAs<QQuaternion>},
    };
    return readers.value(reader)(value);
}

// The value of "v" in a JSON object text; "v" left out reads as undefined.
QJsonValue valueOf(const char *objectText)
{
    // Absent "v" yields an undefined QJsonValue, and that is how the absent rows ask for
    // JsonUndefinedException; a JSON null stays a present value of type Null.
    return QJsonDocument::fromJson(objectText).object().value(QLatin1String("v"));
}

} // namespace

// Data-driven tests: each slot ending in _data fills the rows that the slot of the same name then
// runs once per row.
class tst_JsonReaders : public QObject
{
    Q_OBJECT

private slots:
    void readers_data();
    void readers();
    void exceptionTexts_data();
    void exceptionTexts();
    void exceptionsSurviveCloneAndRaise_data();
    void exceptionsSurviveCloneAndRaise();
    void exceptionsTravelThroughFutures();
};

void tst_JsonReaders::readers_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("exception");
    QTest::addColumn<QString>("text");

    // A null QString stands for no exception and no text in successful rows.
    const QString none;
    const QString undefined = QStringLiteral("undefined");
    const QString invalid = QStringLiteral("invalid type");
    // The undefined text names neither key nor type, so every absent row, whatever the reader,
    // expects this one sentence.
    const QString missing = QStringLiteral("Missing expected json value");
    // The braced, bare and upper-case rows must all read to this same value.
    const QUuid uuid = QUuid::fromString(QStringLiteral("{6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}"));

    QTest::newRow("string") << "string" << QByteArray(R"({"v":"a\u00e9"})") << QVariant(QStringLiteral("a\u00e9"))
                            << none << none;
    QTest::newRow("empty string") << "string" << QByteArray(R"({"v":""})") << QVariant(QString()) << none << none;
    // Null is present but of the wrong type, so it is an invalid type error naming "null", not
    // undefined.
    QTest::newRow("null as string") << "string" << QByteArray(R"({"v":null})") << QVariant() << invalid
                                    << "Invalid type \"null\" for json value. Expected \"string\"";
    QTest::newRow("absent string") << "string" << QByteArray("{}") << QVariant() << undefined << missing;
    QTest::newRow("number as string") << "string" << QByteArray(R"({"v":1})") << QVariant() << invalid
                                      << "Invalid type \"number\" for json value. Expected \"string\"";
    // False must come back as a value, not be mistaken for a missing one.
    QTest::newRow("bool") << "bool" << QByteArray(R"({"v":false})") << QVariant(false) << none << none;
    QTest::newRow("absent bool") << "bool" << QByteArray("{}") << QVariant() << undefined << missing;
    // No coercion into bool: both the string "true" and the number 1 are refused.
    QTest::newRow("string as bool") << "bool" << QByteArray(R"({"v":"true"})") << QVariant() << invalid
                                    << "Invalid type \"string\" for json value. Expected \"boolean\"";
    QTest::newRow("number as bool") << "bool" << QByteArray(R"({"v":1})") << QVariant() << invalid
                                    << "Invalid type \"number\" for json value. Expected \"boolean\"";
    // A magnitude near the top of the double range must read without loss.
    QTest::newRow("double") << "double" << QByteArray(R"({"v":-2.5e300})") << QVariant(-2.5e300) << none << none;
    QTest::newRow("string as double") << "double" << QByteArray(R"({"v":"1"})") << QVariant() << invalid
                                      << "Invalid type \"string\" for json value. Expected \"number\"";
    QTest::newRow("object as double") << "double" << QByteArray(R"({"v":{}})") << QVariant() << invalid
                                      << "Invalid type \"object\" for json value. Expected \"number\"";
    // An integer JSON number is accepted for float and compares equal to 3.0f.
    QTest::newRow("integer as float") << "float" << QByteArray(R"({"v":3})") << QVariant(3.0f) << none << none;
    // 0.1 is narrowed to the nearest float, so the row expects QVariant(0.1f), not the double 0.1.
    QTest::newRow("float narrowed") << "float" << QByteArray(R"({"v":0.1})") << QVariant(0.1f) << none << none;
    QTest::newRow("array as float") << "float" << QByteArray(R"({"v":[1]})") << QVariant() << invalid
                                    << "Invalid type \"array\" for json value. Expected \"number\"";

    QTest::newRow("uuid braced") << "uuid" << QByteArray(R"({"v":"{6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}"})")
                                 << QVariant(uuid) << none << none;
    QTest::newRow("uuid bare") << "uuid" << QByteArray(R"({"v":"6f1d2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b"})")
                               << QVariant(uuid) << none << none;
    QTest::newRow("uuid upper case braced")
        << "uuid" << QByteArray(R"({"v":"{6F1D2A3B-4C5D-4E6F-8A9B-0C1D2E3F4A5B}"})") << QVariant(uuid) << none << none;
    QTest::newRow("uuid empty") << "uuid" << QByteArray(R"({"v":""})") << QVariant(QUuid()) << none << none;
    QTest::newRow("uuid zero") << "uuid" << QByteArray(R"({"v":"00000000-0000-0000-0000-000000000000"})")
                               << QVariant(QUuid()) << none << none;
    QTest::newRow("uuid zero braced") << "uuid" << QByteArray(R"({"v":"{00000000-0000-0000-0000-000000000000}"})")
                                      << QVariant(QUuid()) << none << none;
    // Text that is a string but not a UUID gives the other invalid type form, "Could not parse
    // JSON value as type", naming "UUID" rather than a JSON type.
    QTest::newRow("uuid {0}") << "uuid" << QByteArray(R"({"v":"{0}"})") << QVariant() << invalid
                              << "Could not parse JSON value as type \"UUID\"";
    QTest::newRow("uuid as number") << "uuid" << QByteArray(R"({"v":5})") << QVariant() << invalid
                                    << "Invalid type \"number\" for json value. Expected \"string\"";
    QTest::newRow("uuid absent") << "uuid" << QByteArray("{}") << QVariant() << undefined << missing;

    // Integers and fractions in one array all read as doubles, in order.
    QTest::newRow("numbers") << "numbers" << QByteArray(R"({"v":[1,2.5,-3]})")
                             << QVariant::fromValue(QList<double>{1, 2.5, -3}) << none << none;
    // An empty array is a valid, empty list.
    QTest::newRow("no numbers") << "numbers" << QByteArray(R"({"v":[]})") << QVariant::fromValue(QList<double>{})
                                << none << none;
    // One bad element fails the whole list, and the text names that element's type, not the
    // array's.
    QTest::newRow("number then string") << "numbers" << QByteArray(R"({"v":[1,"2"]})") << QVariant() << invalid
                                        << "Invalid type \"string\" for json value. Expected \"number\"";
    QTest::newRow("number then null") << "numbers" << QByteArray(R"({"v":[1,null]})") << QVariant() << invalid
                                      << "Invalid type \"null\" for json value. Expected \"number\"";
    // For the list itself the expected type word is "array".
    QTest::newRow("object as numbers") << "numbers" << QByteArray(R"({"v":{}})") << QVariant() << invalid
                                       << "Invalid type \"object\" for json value. Expected \"array\"";

    // The extra "w" key is ignored by the vector reader.
    QTest::newRow("vector") << "vector" << QByteArray(R"({"v":{"x":1,"y":-2,"z":0.5,"w":9}})")
                            << QVariant(QVector3D(1, -2, 0.5f)) << none << none;
    // A missing component is undefined, with the same text as a missing value.
    QTest::newRow("vector without z") << "vector" << QByteArray(R"({"v":{"x":1,"y":2}})") << QVariant() << undefined
                                      << missing;
    // Although x and y are missing too, the expected result is the wrong type of z, so a present
    // value of the wrong type is reported ahead of the missing ones.
    QTest::newRow("vector with a string z first")
        << "vector" << QByteArray(R"({"v":{"z":"0"}})") << QVariant() << invalid
        << "Invalid type \"string\" for json value. Expected \"number\"";
    // A value that is not an object gives the "Could not parse" form naming "position".
    QTest::newRow("number as vector") << "vector" << QByteArray(R"({"v":4})") << QVariant() << invalid
                                      << "Could not parse JSON value as type \"position\"";
    QTest::newRow("absent vector") << "vector" << QByteArray("{}") << QVariant() << undefined << missing;
    // QQuaternion takes the scalar first, so JSON w=0.75 is the first constructor argument,
    // followed by x, y, z.
    QTest::newRow("quaternion") << "quaternion" << QByteArray(R"({"v":{"x":0.5,"y":-0.5,"z":0.25,"w":0.75}})")
                                << QVariant(QQuaternion(0.75f, 0.5f, -0.5f, 0.25f)) << none << none;
    QTest::newRow("quaternion without w")
        << "quaternion" << QByteArray(R"({"v":{"x":0,"y":0,"z":0}})") << QVariant() << undefined << missing;
    // An array of four numbers is not accepted in place of the object form.
    QTest::newRow("array as quaternion") << "quaternion" << QByteArray(R"({"v":[0,0,0,1]})") << QVariant() << invalid
                                         << "Could not parse JSON value as type \"quaternion\"";
}

void tst_JsonReaders::readers()
{
    QFETCH(QString, reader);
    QFETCH(QByteArray, json);
    QFETCH(QVariant, expected);
    QFETCH(QString, exception);
    QFETCH(QString, text);

    // Exception and text are compared before the value, so a wrong or missing exception is
    // reported first.
    const Outcome outcome = read(reader, valueOf(json.constData()));
    QCOMPARE(outcome.exception, exception);
    QCOMPARE(outcome.text, text);
    QCOMPARE(outcome.value, expected);
}

void tst_JsonReaders::exceptionTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Each text is built from what() while the rows are made; exceptionTexts only compares the
    // pairs.
    QTest::newRow("no arguments") << QString::fromUtf8(JsonInvalidTypeException().what())
                                  << "Invalid type for json value.";
    // The key form quotes the key after "json value", e.g. "values", then the found and expected
    // types.
    QTest::newRow("key form") << QString::fromUtf8(
        JsonInvalidTypeException(QStringLiteral("values"), QJsonValue::Double, QJsonValue::Array).what())
                              << "Invalid type \"number\" for json value \"values\". Expected \"array\"";
    // An Undefined found type is spelled "undefined" in the text.
    QTest::newRow("undefined type word")
        << QString::fromUtf8(JsonInvalidTypeException(QJsonValue::Undefined, QJsonValue::Object).what())
        << "Invalid type \"undefined\" for json value. Expected \"object\"";
    // The message is kept as given: "%1" is not substituted, and the non-ASCII character survives
    // the round trip through UTF-8.
    QTest::newRow("plain message") << QString::fromUtf8(JsonException(QStringLiteral("\u00fcber %1")).what())
                                   << QStringLiteral("\u00fcber %1");
    QTest::newRow("failed with message")
        << QString::fromUtf8(ServiceCallFailedException(QStringLiteral("no map")).what()) << "no map";
    // An empty message falls back to the default "Service call failed".
    QTest::newRow("failed with empty message")
        << QString::fromUtf8(ServiceCallFailedException(QString()).what()) << "Service call failed";
    // Built from values alone, the exception also shows the default text.
    QTest::newRow("failed with values")
        << QString::fromUtf8(ServiceCallFailedException(QJsonArray{QStringLiteral("why")}).what())
        << "Service call failed";
}

void tst_JsonReaders::exceptionTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

using ExceptionFactory = std::function<QException *()>;
// Declared as a metatype so the std::function alias can be a QTest data column.
Q_DECLARE_METATYPE(ExceptionFactory)

void tst_JsonReaders::exceptionsSurviveCloneAndRaise_data()
{
    QTest::addColumn<ExceptionFactory>("make");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QJsonArray>("values");

    // An object and a number, shared by both exception classes that carry values, so the check
    // covers more than one element kind.
    const QJsonArray values{QJsonObject{{QStringLiteral("a"), 1}}, 2};
    QTest::newRow("JsonException") << ExceptionFactory([] { return new JsonException(QStringLiteral("m")); }) << "m"
                                   << QJsonArray();
    QTest::newRow("JsonInvalidTypeException")
        << ExceptionFactory([] { return new JsonInvalidTypeException(QStringLiteral("UUID")); })
        << "Could not parse JSON value as type \"UUID\"" << QJsonArray();
    QTest::newRow("JsonUndefinedException")
        << ExceptionFactory([] { return new JsonUndefinedException; }) << "Missing expected json value" << QJsonArray();
    QTest::newRow("RobotNotConnectedException")
        << ExceptionFactory([] { return new RobotNotConnectedException; }) << "Robot is not connected" << QJsonArray();
    QTest::newRow("ServiceCallTimeoutException")
        << ExceptionFactory([] { return new ServiceCallTimeoutException; }) << "Service call timed out" << QJsonArray();
    QTest::newRow("ServiceCallFailedException")
        << ExceptionFactory([values] { return new ServiceCallFailedException(values); }) << "Service call failed"
        << values;
    QTest::newRow("ServiceCallMoreThanOneResponseException")
        << ExceptionFactory([values] { return new ServiceCallMoreThanOneResponseException(values); })
        << "Service call received more than one response" << values;
    QTest::newRow("RobotConnectionFailedException")
        << ExceptionFactory([] { return new RobotConnectionFailedException; }) << "Robot connection failed"
        << QJsonArray();
}

// A copy made by clone and thrown by raise is of the same class, with the same text
// and values: what a future holds is what the waiter catches.
void tst_JsonReaders::exceptionsSurviveCloneAndRaise()
{
    QFETCH(ExceptionFactory, make);
    QFETCH(QString, text);
    QFETCH(QJsonArray, values);

    // make returns a new exception; the unique_ptr owns it, as the one below owns the clone.
    const std::unique_ptr<QException> original(make());
    const std::unique_ptr<QException> copy(original->clone());
    try {
        // raise must throw the copy; falling through to QFAIL means it returned.
        copy->raise();
        QFAIL("raise did not throw");
    } catch (const QException &thrown) {
        // typeid of the polymorphic reference gives the dynamic class, so a clone that came back
        // as a base class would fail here.
        QCOMPARE(typeid(thrown), typeid(*original));
        QCOMPARE(QString::fromUtf8(thrown.what()), text);
        // Only the two classes that carry values get their values compared.
        if (const auto *failed = dynamic_cast<const ServiceCallFailedException *>(&thrown))
            QCOMPARE(failed->values(), values);
        if (const auto *several = dynamic_cast<const ServiceCallMoreThanOneResponseException *>(&thrown))
            QCOMPARE(several->values(), values);
    }
}

void tst_JsonReaders::exceptionsTravelThroughFutures()
{
    QPromise<int> promise;
    promise.start();
    // setException stores the exception in the future's shared state for any waiter to receive.
    promise.setException(JsonInvalidTypeException(QStringLiteral("values"), QJsonValue::String, QJsonValue::Array));
    promise.finish();
    QFuture<int> future = promise.future();
    try {
        // waitForFinished rethrows the stored exception; catching it by the derived class below
        // proves that the class survived the trip.
        future.waitForFinished();
        QFAIL("the future did not throw");
    } catch (const JsonInvalidTypeException &thrown) {
        QCOMPARE(QString::fromUtf8(thrown.what()),
                 QStringLiteral("Invalid type \"string\" for json value \"values\". Expected \"array\""));
    }
}

HALVORA_TEST_GUILESS_MAIN(tst_JsonReaders)

#include "tst_JsonReaders.moc"
