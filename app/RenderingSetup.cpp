#include "RenderingSetup.h"

#include <QByteArray>

namespace halvora::startup {

void prepareRendering()
{
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    qputenv("QSG_USE_SIMPLE_ANIMATION_DRIVER", "1");
    // Also where the environment asks for another loop: the threaded one crashes.
    qputenv("QSG_RENDER_LOOP", "basic");
}

} // namespace halvora::startup
