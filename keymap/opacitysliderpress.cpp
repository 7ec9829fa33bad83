#include "opacitysliderpress.h"

#include <QEvent>
#include <QMouseEvent>
#include <QSlider>

namespace {

// Knows whether the left button is down on the slider: only then is a change of value the mouse's.
class PressWatcher : public QObject
{
public:
    explicit PressWatcher(QSlider *slider) : QObject(slider) { slider->installEventFilter(this); }

    bool pressed = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            pressed = true;
        else if (event->type() == QEvent::MouseButtonRelease &&
                 static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            pressed = false;
        return false;
    }
};

} // namespace

void reportGroovePresses(QSlider *slider, std::function<void(int)> moved)
{
    auto *watcher = new PressWatcher(slider);
    QObject::connect(slider, &QSlider::valueChanged, watcher, [slider, watcher, moved](int value) {
        // A drag of the handle has reported through sliderMoved already.
        if (watcher->pressed && !slider->isSliderDown())
            moved(value);
    });
}
