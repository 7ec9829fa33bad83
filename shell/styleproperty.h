#pragma once

class QWidget;

// Sets a widget's dynamic property that the style sheet over it selects on (for example
// `#btn_max[maximized="true"]`) and has the style read the sheet for that widget anew: a style sheet
// does not watch properties. Only the widget's own cached rules are dropped, and nothing happens when
// the property already has the value.
void setStyleProperty(QWidget *widget, const char *name, bool value);
