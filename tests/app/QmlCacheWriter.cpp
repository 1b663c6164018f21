// Compiles one QML file from a resource file of another build, as that build's program
// would, so that the engine keeps the result in QML_DISK_CACHE_PATH: a test makes
// another build's cache with it.
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QResource>
#include <QUrl>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <resources.rcc> <qrc:/file.qml>\n", argv[0]);
        return 2;
    }
    if (!QResource::registerResource(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot read the resources %s\n", argv[1]);
        return 1;
    }
    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl(QString::fromLocal8Bit(argv[2])));
    if (!component.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    return 0;
}
