#pragma once

#include <QSet>
#include <QString>

// What an Android text field makes of the key lines: Android reads each key press through its generic
// US key character map, with the meta state of the keys the input service holds down. A press with Ctrl,
// Alt, AltGr or Meta down is a shortcut and types nothing; Shift gives the key's shifted character.
// Caps Lock is not a meta state of injected keys.
class GuestKeyboard
{
public:
    // A KBDPR line's key: the character typed, or an empty text when the press types none.
    QString press(int code);
    // A KBDRL line's key; false when the key was not down (a release without its press).
    bool release(int code);

private:
    QSet<int> m_down;
};
