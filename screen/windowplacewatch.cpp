#include "windowplacewatch.h"

#include "nativepixels.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// Changes come in bursts (a frame made, placed, mapped and stacked): they are looked at once, this long
// after the first, when a window manager has usually finished with them.
constexpr int kSettleMs = 100;

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};

xcb_connection_t *toolkitConnection()
{
    return QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
}

xcb_window_t nativeWindow(QWidget *window)
{
    if (!window || !window->testAttribute(Qt::WA_WState_Created))
        return 0;
    return static_cast<xcb_window_t>(window->winId());
}

} // namespace

WindowPlaceWatch::WindowPlaceWatch(QObject *parent) : QObject(parent)
{
    xcb_connection_t *connection = toolkitConnection();
    if (!connection)
        return;
    const xcb_window_t root = static_cast<xcb_window_t>(QX11Info::appRootWindow());
    const std::unique_ptr<xcb_get_window_attributes_reply_t, FreeReply> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr));
    if (!attributes)
        return;
    m_toolkitWatchesRoot = attributes->your_event_mask & XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // The toolkit's own events on the root stay selected beside this one.
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    m_root = root;
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(kSettleMs);
    connect(m_settle, &QTimer::timeout, this, &WindowPlaceWatch::desktopChanged);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowPlaceWatch::~WindowPlaceWatch()
{
    if (m_root && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool WindowPlaceWatch::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    if (!m_root || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    xcb_window_t reportedOn = 0;
    switch (event->response_type & ~0x80) {
    case XCB_CONFIGURE_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        reportedOn = e->window == e->event ? 0 : e->event;
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_map_notify_event_t *>(event);
        reportedOn = e->window == e->event ? 0 : e->event;
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_unmap_notify_event_t *>(event);
        reportedOn = e->window == e->event ? 0 : e->event;
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        reportedOn = e->window == e->event ? 0 : e->event;
        break;
    }
    default:
        return false;
    }
    if (reportedOn != m_root)
        return false;
    if (!m_settle->isActive())
        m_settle->start();
    // Reported on the root only because this watch asked: the toolkit would take a child's geometry for
    // the root's own.
    return !m_toolkitWatchesRoot;
}

bool WindowPlaceWatch::serverPosition(QWidget *window, QPoint *position)
{
    xcb_connection_t *connection = toolkitConnection();
    const xcb_window_t id = nativeWindow(window);
    if (!connection || !id)
        return false;
    const xcb_window_t root = static_cast<xcb_window_t>(QX11Info::appRootWindow());
    const std::unique_ptr<xcb_translate_coordinates_reply_t, FreeReply> reply(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, root, 0, 0), nullptr));
    if (!reply)
        return false;
    *position = QPoint(reply->dst_x, reply->dst_y);
    return true;
}

void WindowPlaceWatch::tellToolkit(QWidget *window)
{
    xcb_connection_t *connection = toolkitConnection();
    const xcb_window_t id = nativeWindow(window);
    QPoint at;
    if (!connection || !id || !serverPosition(window, &at))
        return;
    // A window that no manager reparented hears of every move from the server itself.
    const std::unique_ptr<xcb_query_tree_reply_t, FreeReply> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr));
    if (!tree || tree->parent == tree->root)
        return;
    // Only the place is told: the size the toolkit asked for last may still be on its way to the server.
    const QRect size = NativePixels::toNative(QRect(QPoint(), window->size()), window->devicePixelRatioF());
    xcb_configure_notify_event_t report = {};
    report.response_type = XCB_CONFIGURE_NOTIFY;
    report.event = id;
    report.window = id;
    report.above_sibling = XCB_NONE;
    report.x = static_cast<int16_t>(at.x());
    report.y = static_cast<int16_t>(at.y());
    report.width = static_cast<uint16_t>(size.width());
    report.height = static_cast<uint16_t>(size.height());
    report.border_width = 0;
    report.override_redirect = 0;
    xcb_send_event(connection, 0, id, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&report));
    xcb_flush(connection);
}
