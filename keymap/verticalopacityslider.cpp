/*
 * Builds a fixed-size vertical slider running from 0 to 99, with a percentage label under it, and
 * passes the user's moves on as sliderMoved. A drag arrives through QSlider::sliderMoved and a
 * press on the groove through reportGroovePresses. Both end in sliderMovedSlot, which relays the
 * value and rewrites the label. setValue works the other way: it moves the handle and the label
 * while the slider's signals are blocked.
 */
#include "verticalopacityslider.h"

#include "opacitysliderpress.h"

#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

verticalOpacitySlider::verticalOpacitySlider(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("verticalOpacitySlider"));
    resize(55, 170);
    // Without this attribute a plain QWidget does not paint the background set by its style sheet.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "QWidget#verticalOpacitySlider { background: rgb(53, 57, 64); margin: 0px; padding: 0px; }"));

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    m_slider = new QSlider(Qt::Vertical, this);
    m_slider->setObjectName(QStringLiteral("OpacitySlider"));
    // With this range the label never reads more than 99%.
    m_slider->setRange(0, 99);
    m_slider->setPageStep(10);
    m_slider->setValue(50);
    m_slider->setMinimumSize(16, 140);
    m_slider->setLayoutDirection(Qt::LeftToRight);
    m_slider->setStyleSheet(QStringLiteral(
        "QSlider { margin-top: 16px; }"
        "QSlider::groove:vertical { width: 4px; background: rgb(53, 57, 64); }"
        "QSlider::add-page:vertical { background: white; width: 4px; }"
        "QSlider::sub-page:vertical { background: rgb(122, 125, 141); width: 4px; }"
        "QSlider::handle:vertical { background: white; height: 16px; margin: 0 -6px; border-radius: 8px; }"));
    layout->addWidget(m_slider, 0, Qt::AlignTop | Qt::AlignHCenter);

    m_labelValue = new QLabel(this);
    m_labelValue->setObjectName(QStringLiteral("label_value"));
    m_labelValue->setText(tr("50%"));
    m_labelValue->setMinimumSize(55, 30);
    m_labelValue->setStyleSheet(QStringLiteral(
        "font-size: 12px; font-family: \"微软雅黑\"; color: rgb(122, 125, 141); margin-top: 8px;"));
    m_labelValue->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_labelValue, 0, Qt::AlignBottom | Qt::AlignLeft);

    connect(m_slider, &QSlider::sliderMoved, this, &verticalOpacitySlider::sliderMovedSlot);
    // A press on the groove changes the value without QSlider::sliderMoved, which fires only while
    // the handle is dragged, so such presses are routed to the same slot.
    reportGroovePresses(m_slider, [this](int value) { sliderMovedSlot(value); });
}

verticalOpacitySlider::~verticalOpacitySlider() = default;

void verticalOpacitySlider::setValue(int value)
{
    // With the slider's signals blocked, a value the owner sets itself does not come back out as a
    // signal. For example, setValue(73) puts the handle at 73 and the label at "73%".
    const QSignalBlocker blocker(m_slider);
    m_slider->setValue(value);
    m_labelValue->setText(QString::number(value) + QLatin1Char('%'));
}

int verticalOpacitySlider::value() const
{
    return m_slider->value();
}

void verticalOpacitySlider::sliderMovedSlot(int value)
{
    // The signal is emitted before the label is rewritten.
    emit sliderMoved(value);
    m_labelValue->setText(QString::number(value) + QLatin1Char('%'));
}
