#pragma once

#include <QString>

class QLabel;
class QMessageBox;

// Texts that came from the guest, a web page or a network service (file names, alerts, a server's
// answer, a tool's output) are shown as they are: never read as markup. A QLabel or a tooltip given
// a text that looks like HTML would lay it out as rich text, and rich text loads the pictures it names
// from host paths (`<img src="/dev/zero">` reads without end in the GUI thread).
namespace ForeignText {

// At most this many characters of a foreign text are shown in a message or a notice.
constexpr int kMaxShownChars = 300;

// Sets `label` to show `text` as plain text.
void show(QLabel *label, const QString &text);
// Makes `box` show its text as plain text (its text is set by the caller).
void plain(QMessageBox *box);
// A tooltip that shows `text` literally (a tooltip decides on its own whether its text is markup): the
// text itself where it does not look like markup (an empty text still clears a tooltip), else the
// text escaped inside markup, line ends kept.
QString toolTip(const QString &text);
// `text` with line ends and other control characters as blanks, cut to `maxChars` characters (the cut
// marked with "…"), never splitting a surrogate pair.
QString cut(const QString &text, int maxChars = kMaxShownChars);

} // namespace ForeignText
