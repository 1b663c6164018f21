/*
 * Renders one QML page into a PNG file from the command line. It takes repeatable --import folders
 * and a --settle time in milliseconds, 600 by default, and requires exactly the page and the
 * picture paths. The QML cache is set to this build's folder before anything loads, and it is told
 * the window loaded only after a successful render. The exit code is 0 on success and 1 on a
 * failed render.
 */
#include "PageRenderer.h"
#include "QmlCacheFolder.h"

#include <QCommandLineParser>
#include <QGuiApplication>

// halvora-screenshot [--import <folder>]... <page.qml> <picture.png>
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("halvora-screenshot"));
    halvora::qmlcache::useFolderOfThisBuild();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders a QML page into a PNG file."));
    parser.addHelpOption();
    const QCommandLineOption importOption(QStringLiteral("import"), QStringLiteral("An extra QML import folder."),
                                          QStringLiteral("folder"));
    const QCommandLineOption settleOption(QStringLiteral("settle"),
                                          QStringLiteral("Milliseconds the page is given to settle (600)."),
                                          QStringLiteral("ms"), QStringLiteral("600"));
    parser.addOption(importOption);
    parser.addOption(settleOption);
    parser.addPositionalArgument(QStringLiteral("page"), QStringLiteral("The QML file to render."));
    parser.addPositionalArgument(QStringLiteral("picture"), QStringLiteral("The PNG file to write."));
    parser.process(app);

    const QStringList arguments = parser.positionalArguments();
    // showHelp prints the help and ends the process with exit code 2.
    if (arguments.size() != 2)
        parser.showHelp(2);

    PageRenderer::Options options;
    options.page = arguments.at(0);
    options.output = arguments.at(1);
    options.importPaths = parser.values(importOption);
    // toInt yields 0 for text that is not a number, so "--settle abc" gives the page no time to
    // settle.
    options.settleMilliseconds = parser.value(settleOption).toInt();
    const bool rendered = PageRenderer::render(options);
    if (rendered)
        halvora::qmlcache::windowLoaded();
    return rendered ? 0 : 1;
}
