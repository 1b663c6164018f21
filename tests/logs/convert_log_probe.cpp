// Converts one log file into a MAT-file as the program does, through LogParser, prints
// the outcome and ends as the program ends, so that a test can see what is left of
// the process after a failed conversion (HDF5 runs its exit handler at the end).
//
//   convert_log_probe <log file> <MAT-file>
//
// Prints "succeeded: <0|1>" and "message: <text>"; exits with 0 once the outcome came,
// 2 on a wrong call, 3 when no outcome came.
#include "LogParser.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: convert_log_probe <log file> <MAT-file>\n", stderr);
        return 2;
    }
    int status = 3;
    LogParser parser;
    QObject::connect(&parser, &LogParser::conversionFinished, &application,
                     [&](const QUrl &, const QUrl &, bool succeeded, const QString &message) {
                         std::printf("succeeded: %d\nmessage: %s\n", succeeded ? 1 : 0, qPrintable(message));
                         status = 0;
                         application.quit();
                     });
    parser.parseLog(QUrl::fromLocalFile(arguments.at(1)), QUrl::fromLocalFile(arguments.at(2)));
    QTimer::singleShot(120'000, &application, &QCoreApplication::quit);
    application.exec();
    return status;
}
