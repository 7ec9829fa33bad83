#include "renderhost.h"

#include "androidgeometry.h"
#include "global.h"
#include "logtags.h"
#include "nativepixels.h"
#include "renderlibrary.h"
#include "settingmodel.h"
#include "vboxtool.h"

#include <QCoreApplication>
#include <QDebug>

namespace {

// The render library places its child window in the X server's pixels, the window's layout counts
// logical ones: with a scale factor the picture would fill only a part of its area.
QRect nativeView(const AndroidDisplayInfo &info)
{
    return NativePixels::toNative(QRect(info.viewPos, info.viewSize), info.pixelRatio);
}

int setupChild(const AndroidDisplayInfo &info)
{
    const QRect view = nativeView(info);
    return RenderLibrary::instance().setupSubWindow(info.winId, view.x(), view.y(), view.width(),
                                                    view.height(), static_cast<float>(info.rotation));
}

} // namespace

int RenderHost::load()
{
    return RenderLibrary::instance().load(SettingModel::instance()->performance()->renderMode(),
                                          QCoreApplication::applicationDirPath());
}

int RenderHost::start(const AndroidDisplayInfo &info)
{
    qInfo() << ORV_LOG_ANDROID "initOpenGL";
    // The network start-up of the Windows socket library has no counterpart here (code 1201 never
    // arises on this platform).
    const int loaded = load();
    if (loaded != 1)
        return loaded;
    RenderLibrary &render = RenderLibrary::instance();
    if (render.hookForChangeDllName)
        render.hookForChangeDllName();
    if (Global::streamMode == QLatin1String("pipe")) {
        const QByteArray pipeName = VBoxTool::instance().uuid().toLatin1();
        render.setPipename(pipeName.constData());
    }
    if (render.initLibrary && render.initLibrary() == 0) {
        qCritical() << ORV_LOG_ANDROID "GL_InitLibrary failed";
        return 1302;
    }
    render.setStreamMode(3);
    render.setVmIp("127.0.0.1");
    // The process id that the machine carries as its emu_id property; 0 when none was published.
    render.initOpenGLRenderer(info.orientedSize.width(), info.orientedSize.height(), Global::vmPort.toInt());
    render.setCallbackRotation(&RenderLibrary::rotationCallback);
    if (render.setFpsCallback)
        render.setFpsCallback(&RenderLibrary::frameCallback);
    if (render.setViewport)
        render.setViewport(info.orientedSize.width(), info.orientedSize.height());
    render.removeSubWindow();
    if (setupChild(info) == 0) {
        qCritical() << ORV_LOG_ANDROID "AndroVM_FrameBuffer_setupSubWindow failed";
        return 1303;
    }
    render.repaintOpenGLDisplay();
    m_ready = true;
    return 1;
}

void RenderHost::stop()
{
    RenderLibrary &render = RenderLibrary::instance();
    // Only a renderer that start set up is stopped; after a failed start-up there is none.
    if (m_ready && render.isLoaded() && render.stopOpenGLRenderer)
        render.stopOpenGLRenderer();
    m_ready = false;
}

void RenderHost::place(const AndroidDisplayInfo &info)
{
    if (!m_ready)
        return;
    RenderLibrary &render = RenderLibrary::instance();
    if (render.setViewport)
        render.setViewport(info.orientedSize.width(), info.orientedSize.height());
    render.removeSubWindow();
    setupChild(info);
    render.repaintOpenGLDisplay();
}

void RenderHost::setupSubWindow(const AndroidDisplayInfo &info)
{
    if (!m_ready)
        return;
    RenderLibrary &render = RenderLibrary::instance();
    render.removeSubWindow();
    setupChild(info);
}

void RenderHost::rebind(AndroidDisplayInfo &info, quintptr id)
{
    if (id == info.winId)
        return;
    qInfo().noquote() << QStringLiteral(ORV_LOG_ANDROID "native window changed, the picture is bound to 0x%1")
                             .arg(id, 0, 16);
    info.winId = id;
    setupSubWindow(info);
    repaint();
}

void RenderHost::repaint()
{
    if (m_ready)
        RenderLibrary::instance().repaintOpenGLDisplay();
}

int RenderHost::takeFrameRate()
{
    return RenderLibrary::instance().takeFrameCount();
}
