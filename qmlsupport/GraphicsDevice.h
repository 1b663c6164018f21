#pragma once

#include <QObject>

// What rasterizes OpenGL on this machine. Without a graphics card (or on a virtual
// display) a software rasterizer such as Mesa's llvmpipe fills every pixel on the
// processor, where multisampled pictures cost several times a plain one.
class GraphicsDevice : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool softwareOpenGL READ softwareOpenGL CONSTANT)

public:
    explicit GraphicsDevice(QObject *parent = nullptr);

    // True when OpenGL is rasterized on the processor; false with a graphics card and
    // where there is no OpenGL at all. Asked of the system once, on the GUI thread.
    bool softwareOpenGL() const;
};
