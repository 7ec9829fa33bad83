#pragma once

#include <QObject>
#include <QPoint>

class QTimer;
class QWidget;

// Moves a widget around its place on a timer and back: the window's shake.
class WindowShake : public QObject
{
    Q_OBJECT

public:
    explicit WindowShake(QObject *parent = nullptr);
    // Nothing while a shake runs; else 4 x times moves, 40 ms apart, ending where the widget stood.
    void shake(QWidget *widget, int times, int amplitude);
    bool isShaking() const;

private slots:
    void startShake();

private:
    QWidget *m_widget = nullptr;
    int m_times = 0;
    int m_amplitude = 0;
    int m_step = 0;
    QPoint m_origin;
    QTimer *m_timer = nullptr;
};
