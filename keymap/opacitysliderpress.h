#pragma once

#include <functional>

class QSlider;

// A press of the mouse on an opacity slider's groove (beside its handle) moves the handle by the page
// step, and keeps moving it while the button is held; the value it lands on is reported to `moved`
// like a drag of the handle, so that what the slider shows is what is applied. A drag of the handle
// reports through QSlider::sliderMoved; the keyboard and setValue report nothing.
void reportGroovePresses(QSlider *slider, std::function<void(int)> moved);
