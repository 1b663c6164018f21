#pragma once

#include <QString>

class QApplication;

// Runs the program as halvora-lab's main does (its log file on the logging thread, the
// single-instance guard, the termination signals, the main window in the program's own
// event loop) with the soak tour (SoakTour) on top, until the window is closed from
// outside; returns the event loop's exit code. timeScale stretches the steps' time
// limits for a slow build.
int runSoakProgram(QApplication &application, const QString &picture, double timeScale);
