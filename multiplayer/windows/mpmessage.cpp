#include "mpmessage.h"

#include "foreigntext.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>

namespace OrvMulti {

void showMessage(const QString &text, QWidget *parent)
{
    // The text is logged too, so that a message nobody saw is still on record.
    qInfo().noquote() << QStringLiteral("message : ") + text;
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok, parent);
    // A message may carry a tool's or a guest's text: never read as markup.
    ForeignText::plain(&box);
    box.exec();
}

} // namespace OrvMulti
