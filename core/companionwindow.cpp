/*
 * Marks top-level widgets as companion windows with a dynamic property and the no-focus flags,
 * then finds them again from their native window.
 */
#include "companionwindow.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace {

const char *const kCompanion = "orvCompanionWindow";

} // namespace

namespace CompanionWindow {

void make(QWidget *window)
{
    if (!window)
        return;
    window->setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setFocusPolicy(Qt::NoFocus);
    window->setProperty(kCompanion, true);
}

bool isCompanion(const QWindow *window)
{
    if (!window)
        return false;
    // A linear search over top-level widgets. A window that belongs to none of them counts as no
    // companion.
    for (const QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() == window)
            return widget->property(kCompanion).toBool();
    }
    return false;
}

} // namespace CompanionWindow
