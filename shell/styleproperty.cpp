#include "styleproperty.h"

#include <QMetaObject>
#include <QStyle>
#include <QVariant>
#include <QWidget>

void setStyleProperty(QWidget *widget, const char *name, bool value)
{
    // A property the class declares (QWidget's "maximized", say) would not take the value.
    Q_ASSERT(widget->metaObject()->indexOfProperty(name) < 0);
    const QVariant current = widget->property(name);
    if (current.isValid() && current.toBool() == value)
        return;
    widget->setProperty(name, value);
    QStyle *style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
    widget->update();
}
