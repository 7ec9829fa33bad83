#include "rasterwidgets.h"

#include <QCoreApplication>

namespace Platform {

void useRasterWidgetsOnly()
{
    // Top-level widgets get plain raster windows, not the raster-or-OpenGL kind whose visual is chosen
    // through the OpenGL driver.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
}

} // namespace Platform
