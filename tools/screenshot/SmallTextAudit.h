#pragma once

#include <QStringList>

class QQuickItem;

// The texts shown under an item whose pixel size is below a limit, each as
// "<size> px: <text> (<object names up to the window>)", for a check of readability.
// A text that shrinks to fit counts with its smallest size, and a tool tip of a shown
// item counts although it only appears on hovering.
QStringList smallTexts(QQuickItem *root, double minimumPixelSize);
