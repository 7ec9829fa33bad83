#include "foreigntext.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

namespace ForeignText {

void show(QLabel *label, const QString &text)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

void plain(QMessageBox *box)
{
    box->setTextFormat(Qt::PlainText);
}

QString toolTip(const QString &text)
{
    // A tooltip reads its text as markup when Qt::mightBeRichText says so; a text that does not look
    // like markup shows as it is already.
    if (!Qt::mightBeRichText(text))
        return text;
    // Markup then, with the text escaped inside it: what shows is the text itself.
    return QStringLiteral("<qt>") + Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) +
           QStringLiteral("</qt>");
}

QString cut(const QString &text, int maxChars)
{
    QString shown = text.left(qMax(0, maxChars) + 1);
    for (QChar &c : shown)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    if (shown.size() <= maxChars)
        return shown;
    int keep = qMax(0, maxChars - 1);
    if (keep > 0 && shown.at(keep - 1).isHighSurrogate())
        --keep;
    return shown.left(keep) + QChar(0x2026);
}

} // namespace ForeignText
