/*
 * Hands the toolkit's own X display to X11Display when running under X.
 */
#include "toolkitxconnection.h"

#include "x11display.h"

#include <QX11Info>

void shareToolkitXConnection()
{
    if (QX11Info::isPlatformX11() && QX11Info::display())
        X11Display::useConnection(QX11Info::display());
}
