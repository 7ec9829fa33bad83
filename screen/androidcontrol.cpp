#include "androidcontrol.h"

#include <QDebug>

AndroidControl::AndroidControl(QObject *parent) : QObject(parent)
{
    registerDialogType();
    connect(&m_window, &OrvWindow::quitApp, this, &AndroidControl::quitApp, Qt::QueuedConnection);
    connect(&m_window, &AndroidWindow::scheduleChanged, this, &AndroidControl::scheduleChanged);
    connect(&m_window, &AndroidWindow::showDialog, this, &AndroidControl::showDialog);
    connect(&m_window, &AndroidWindow::bosskey_click, this, &AndroidControl::bosskey_click);
}

void AndroidControl::showAndroid(QPoint point)
{
    qDebug() << " android control " << point;
    // The start-up window had the landscape shape, and its place may come from a run at another scale:
    // the Android window starts wholly on the screen.
    const QPoint placed = m_window.onScreenPosition(point);
    if (placed != point)
        qInfo() << "Android    : placed at" << placed << "to lie on the screen, not at" << point;
    m_window.move(placed);
    m_window.show();
}

void AndroidControl::init()
{
    m_window.init();
}

void AndroidControl::stopRender()
{
    m_window.stopRender();
}
