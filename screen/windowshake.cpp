/*
 * Shakes a widget on a repeating 40 ms timer. shake records where the widget stands and starts the
 * timer. Each tick of startShake moves the widget one corner further round a square above and to
 * the left of that spot, coming back to it every fourth step. After 4 x times steps the timer
 * stops.
 */
#include "windowshake.h"

#include <QTimer>
#include <QWidget>

namespace {

// One move every 40 ms.
constexpr int kShakeStepMs = 40;

} // namespace

WindowShake::WindowShake(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &WindowShake::startShake);
}

bool WindowShake::isShaking() const
{
    return m_timer->isActive();
}

void WindowShake::shake(QWidget *widget, int times, int amplitude)
{
    if (m_timer->isActive() || !widget)
        return;
    m_widget = widget;
    m_times = times;
    m_amplitude = amplitude;
    m_step = 0;
    m_origin = widget->pos();
    m_timer->start(kShakeStepMs);
}

void WindowShake::startShake()
{
    // With times 2, eight ticks move the widget and the ninth stops the timer; isShaking is false
    // from then on.
    if (m_step >= 4 * m_times || !m_widget) {
        m_timer->stop();
        return;
    }
    ++m_step;
    switch (m_step % 4) {
    case 1:
        m_widget->move(m_origin.x(), m_origin.y() - m_amplitude);
        break;
    case 2:
        m_widget->move(m_origin.x() - m_amplitude, m_origin.y() - m_amplitude);
        break;
    case 3:
        m_widget->move(m_origin.x() - m_amplitude, m_origin.y());
        break;
    default:
        m_widget->move(m_origin);
        break;
    }
}
