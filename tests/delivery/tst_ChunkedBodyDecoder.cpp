#include "ChunkedBodyDecoder.h"
#include "RegisteredTest.h"

#include "PropertyCheck.h"

#include <QTest>

namespace {

// A body framed in chunks as servers and proxies write them, and where it arrives cut.
struct FramedBody
{
    QByteArray body;
    QByteArray framed;
    QList<qsizetype> cuts;
    bool bareLineFeeds = false;
    bool beyondReadBuffer = false;
    bool leadingZeros = false;
    bool extension = false;
    bool trailer = false;
};

void showValue(const FramedBody &framed, std::ostream &os)
{
    os << framed.body.size() << " bytes in " << framed.framed.size() << " framed, cut at";
    for (const qsizetype cut : framed.cuts)
        os << ' ' << cut;
    os << ": " << QByteArray(framed.framed.left(200)).toPercentEncoding().toStdString();
}

// Sizes in upper or lower case, with leading zeros now and then; extensions, with
// quoted values too; bare LF line ends as lenient servers write them; a trailer now
// and then; chunks from one byte to beyond the connection's read buffer (256 KiB).
rc::Gen<FramedBody> framedBodies()
{
    return rc::gen::exec([] {
        FramedBody framed;
        const QByteArray lineEnd = *rc::gen::element(QByteArray("\r\n"), QByteArray("\n"));
        framed.bareLineFeeds = lineEnd == "\n";
        const int chunks = *rc::gen::inRange(0, 6);
        for (int i = 0; i < chunks; ++i) {
            const int size = *rc::gen::oneOf(rc::gen::inRange(1, 64), rc::gen::inRange(1, 300 * 1024));
            framed.beyondReadBuffer = framed.beyondReadBuffer || size > 256 * 1024;
            QByteArray data(size, Qt::Uninitialized);
            for (int at = 0; at < size; ++at)
                data[at] = char((at * 7 + i * 13) & 0xFF);
            framed.body += data;
            QByteArray digits = QByteArray::number(size, 16);
            if (*rc::gen::arbitrary<bool>())
                digits = digits.toUpper();
            if (*rc::gen::inRange(0, 4) == 0) {
                digits.prepend(QByteArray(*rc::gen::inRange(1, 8), '0'));
                framed.leadingZeros = true;
            }
            framed.framed += digits;
            switch (*rc::gen::inRange(0, 4)) {
            case 0:
                framed.framed += ";name=value";
                framed.extension = true;
                break;
            case 1:
                framed.framed += ";name=\"quoted; with \\\"marks\\\"\"";
                framed.extension = true;
                break;
            default:
                break;
            }
            framed.framed += lineEnd + data + lineEnd;
        }
        framed.framed += "0" + lineEnd;
        if (*rc::gen::inRange(0, 3) == 0) {
            framed.framed += "Checksum: abc" + lineEnd + "Expires: never" + lineEnd;
            framed.trailer = true;
        }
        framed.framed += lineEnd;
        const int cuts = *rc::gen::inRange(0, 12);
        for (int i = 0; i < cuts; ++i)
            framed.cuts.append(*rc::gen::inRange<qsizetype>(0, framed.framed.size() + 1));
        std::sort(framed.cuts.begin(), framed.cuts.end());
        return framed;
    });
}

// Feeds the pieces in order; the data handed on, or nothing when the decoder refused.
std::optional<QByteArray> decode(ChunkedBodyDecoder &decoder, const QByteArray &framed, const QList<qsizetype> &cuts)
{
    QByteArray data;
    qsizetype from = 0;
    QList<qsizetype> ends = cuts;
    ends.append(framed.size());
    for (const qsizetype to : std::as_const(ends)) {
        if (!decoder.take(QByteArrayView(framed).sliced(from, to - from), [&data](QByteArrayView piece) {
                data += piece;
                return true;
            }))
            return std::nullopt;
        from = to;
    }
    return data;
}

} // namespace

// The chunked framing, read as it arrives: the body comes out whole whatever its pieces,
// a chunk's data is handed on as soon as it arrives, and lines beyond their bounds
// are refused with their reason rather than held.
class tst_ChunkedBodyDecoder : public QObject
{
    Q_OBJECT

private slots:
    void bodyComesOutWhole()
    {
        HALVORA_CHECK_RULE("the body comes out whole, however it is framed and cut", [] {
            const FramedBody framed = *framedBodies();
            RC_CLASSIFY(framed.bareLineFeeds, "bare LF line ends");
            RC_CLASSIFY(framed.beyondReadBuffer, "a chunk beyond the read buffer (256 KiB)");
            RC_CLASSIFY(framed.leadingZeros, "leading zeros");
            RC_CLASSIFY(framed.extension, "an extension");
            RC_CLASSIFY(framed.trailer, "a trailer");
            RC_CLASSIFY(!framed.cuts.isEmpty(), "arrives in pieces");
            ChunkedBodyDecoder decoder;
            const std::optional<QByteArray> data = decode(decoder, framed.framed, framed.cuts);
            RC_ASSERT(data.has_value());
            RC_ASSERT(*data == framed.body);
            RC_ASSERT(decoder.isComplete());
        });
    }

    // A chunk declared beyond any file is not waited for: each byte that arrives of it is
    // handed on in the same call.
    void declaredChunkIsNotWaitedFor()
    {
        HALVORA_CHECK_RULE("every arrived byte of a chunk is handed on at once", [] {
            const QByteArray declared = *rc::gen::element(QByteArray("7fffffffffffffff"), QByteArray("40000000"),
                                                          QByteArray("FFFFFFFFFFFFFFFF"));
            ChunkedBodyDecoder decoder;
            qint64 handedOn = 0;
            const auto sink = [&handedOn](QByteArrayView piece) {
                handedOn += piece.size();
                return true;
            };
            RC_ASSERT(decoder.take(declared + "\r\n", sink));
            qint64 arrived = 0;
            const int pieces = *rc::gen::inRange(1, 20);
            for (int i = 0; i < pieces; ++i) {
                const QByteArray piece(*rc::gen::inRange(1, 100000), 'z');
                arrived += piece.size();
                RC_ASSERT(decoder.take(piece, sink));
                RC_ASSERT(handedOn == arrived);
            }
            RC_ASSERT(!decoder.isComplete());
        });
    }

    void brokenFramingIsRefused_data()
    {
        QTest::addColumn<QByteArray>("framed");
        QTest::addColumn<QString>("error");
        QTest::newRow("size of 17 hex digits")
            << QByteArray("10000000000000000\r\n") << "a chunk's size in the answer is beyond any number";
        QTest::newRow("size that is no number") << QByteArray("zz\r\n") << "a chunk's size in the answer is no number";
        QTest::newRow("negative size") << QByteArray("-1\r\n") << "a chunk's size in the answer is no number";
        QTest::newRow("no size") << QByteArray("\r\n") << "a chunk of the answer has no size";
        QTest::newRow("chunk longer than its size")
            << QByteArray("2\r\nabc\r\n") << "a chunk of the answer is longer than its size says";
        QTest::newRow("size line without end")
            << QByteArray("1" + QByteArray(5000, '0')) << "a chunk's size line in the answer is longer than 4096 bytes";
        QTest::newRow("extension without end") << QByteArray("10;" + QByteArray(5000, 'x'))
                                               << "a chunk's size line in the answer is longer than 4096 bytes";
        QByteArray trailer = "0\r\n";
        for (int i = 0; i < 2000; ++i)
            trailer += "X-Filler: " + QByteArray(40, 'f') + "\r\n";
        QTest::newRow("trailer without end") << trailer << "the answer's trailer is longer than 64 KB";
    }
    void brokenFramingIsRefused()
    {
        QFETCH(QByteArray, framed);
        QFETCH(QString, error);
        // Whole and byte by byte: the bound holds however the bytes arrive.
        for (const qsizetype step : {framed.size(), qsizetype(1)}) {
            ChunkedBodyDecoder decoder;
            bool taken = true;
            for (qsizetype at = 0; taken && at < framed.size(); at += step)
                taken = decoder.take(QByteArrayView(framed).sliced(at, qMin(step, framed.size() - at)),
                                     [](QByteArrayView) { return true; });
            QVERIFY(!taken);
            QCOMPARE(decoder.error(), error);
        }
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_ChunkedBodyDecoder)
#include "tst_ChunkedBodyDecoder.moc"
