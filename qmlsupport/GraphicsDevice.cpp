/*
 * Asks the system once whether OpenGL is drawn by a software rasterizer. It makes a throwaway
 * context on an offscreen surface and matches the renderer string against known software renderer
 * names, then keeps the answer for the rest of the program.
 */
#include "GraphicsDevice.h"

#include <QByteArray>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <array>

namespace {

// The renderer names of the software rasterizers of Mesa and of Windows.
bool isSoftwareRenderer(const QByteArray &renderer)
{
    // Matching is by lower-cased substring, so a renderer string with more text around a known
    // name still counts.
    const QByteArray name = renderer.toLower();
    constexpr std::array software{"llvmpipe", "softpipe", "software rasterizer", "swrast", "gdi generic"};
    for (const char *known : software)
        if (name.contains(known))
            return true;
    return false;
}

bool probeSoftwareOpenGL()
{
    QOpenGLContext context;
    if (!context.create())
        return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    // With no context or no current surface there is no renderer to ask, and the answer is false,
    // as with no OpenGL.
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return false;
    const auto *renderer = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    const bool software = renderer && isSoftwareRenderer(QByteArray(renderer));
    context.doneCurrent();
    return software;
}

} // namespace

GraphicsDevice::GraphicsDevice(QObject *parent)
    : QObject(parent)
{
}

bool GraphicsDevice::softwareOpenGL() const
{
    // A function-local static, so the probe runs on the first call only, and every instance shares
    // its answer.
    static const bool software = probeSoftwareOpenGL();
    return software;
}
