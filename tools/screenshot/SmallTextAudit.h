#pragma once

#include <QStringList>

class QQuickItem;

// The texts shown under an item whose pixel size is below a limit, each as
// "<size> px: <text> (<object names up to the window>)", for a check of readability.
QStringList smallTexts(QQuickItem *root, double minimumPixelSize);
