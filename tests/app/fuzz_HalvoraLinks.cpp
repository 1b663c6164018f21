// Reads arbitrary bytes as what reaches the program from outside through links: the
// first byte chooses the road. Either the rest is the text of a link, as a desktop or
// MATLAB hands it over, parsed and dispatched by the URI distributor; or it is what a
// connection to the single-instance socket carries, read as the running instance
// reads it (whole URLs only, pieces wait). Nothing may crash, and a URL read from the
// socket is never taken from more bytes than were sent.

#include "UriDistributor.h"
#include "UriHandler.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QUrl>

#include <cstddef>
#include <cstdint>

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_HalvoraLinks";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static const QtMessageHandler previous = qInstallMessageHandler(silence);
    (void)previous;
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    if (data[0] & 1) {
        QBuffer connection;
        connection.setData(bytes);
        require(connection.open(QIODevice::ReadOnly));
        const QList<QUrl> urls = UriHandler::takeWholeUrls(connection);
        require(connection.pos() <= bytes.size());
        require(urls.size() <= bytes.size() / 4);
        return 0;
    }
    UriDistributor distributor;
    int uploads = 0;
    QObject::connect(&distributor, &UriDistributor::AppBinManagerUriReceived, &distributor,
                     [&](const QString &file, const QString &, const QString &, const QString &, int) {
                         require(!file.contains(QChar(0)));
                         ++uploads;
                     });
    const QString text = QString::fromUtf8(bytes);
    distributor.urlReceived(data[0] & 2 ? QUrl::fromUserInput(text) : QUrl(text));
    require(uploads <= 1);
    return 0;
}
