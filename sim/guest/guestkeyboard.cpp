#include "guestkeyboard.h"

#include <QHash>

namespace {

// Linux key code -> the plain and the shifted character of the US layout (written from the layout's
// picture, not from the emulator's table).
const QHash<int, QPair<QChar, QChar>> &usLayout()
{
    static const QHash<int, QPair<QChar, QChar>> layout = [] {
        QHash<int, QPair<QChar, QChar>> map;
        const auto row = [&map](int first, const char *plain, const char *shifted) {
            for (int i = 0; plain[i]; ++i)
                map.insert(first + i, {QLatin1Char(plain[i]), QLatin1Char(shifted[i])});
        };
        row(2, "1234567890-=", "!@#$%^&*()_+");
        row(16, "qwertyuiop[]", "QWERTYUIOP{}");
        row(30, "asdfghjkl;'`", "ASDFGHJKL:\"~");
        row(43, "\\zxcvbnm,./", "|ZXCVBNM<>?");
        map.insert(57, {QLatin1Char(' '), QLatin1Char(' ')});
        return map;
    }();
    return layout;
}

} // namespace

QString GuestKeyboard::press(int code)
{
    const bool repeat = m_down.contains(code);
    m_down.insert(code);
    if (repeat)
        return QString();
    // Ctrl, Alt, AltGr, Meta.
    for (int chord : {29, 97, 56, 100, 125, 126}) {
        if (m_down.contains(chord))
            return QString();
    }
    const auto it = usLayout().constFind(code);
    if (it == usLayout().constEnd())
        return QString();
    const bool shift = m_down.contains(42) || m_down.contains(54);
    return QString(shift ? it->second : it->first);
}

bool GuestKeyboard::release(int code)
{
    return m_down.remove(code);
}
