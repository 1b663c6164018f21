#pragma once

#include <QString>

class QQuickWindow;
class QTextStream;
class main_Application;

// Scenes of two boards for the window pictures: a second board connected beside the
// selected one, then the other board's firmware updated until it is back, the selected
// board's process ended, or the other board's logs taken from its tab of the Data
// Grabber. Each returns false after saying why on errors.
namespace TwoBoardsScene {

bool connectSecond(main_Application &program, const QString &address, QTextStream &errors);
bool updateOtherBoard(main_Application &program, QTextStream &errors);
bool endSelectedBoard(main_Application &program, qint64 processId, QTextStream &errors);
bool downloadFromOtherTab(QQuickWindow *window, main_Application &program, QTextStream &errors);
// Scrolls Device Updates to its last board's row.
bool showLastBoardRow(QQuickWindow *window, QTextStream &errors);

} // namespace TwoBoardsScene
