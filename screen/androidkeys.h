#pragma once

#include <QChar>

// Android reads a key press through its own keyboard layout, the US one of its generic key character
// map, whatever layout the host's user types on. A character typed on the host therefore goes to the
// guest as the key, and the Shift, that type it on that layout.
namespace AndroidKeys {

constexpr int kLeftShift = 42;
constexpr int kRightShift = 54;
constexpr int kRightAlt = 100;

struct Key
{
    int code = 0; // Linux input key code; 0 when no key of the layout types the character
    bool shift = false;
};

// The key (and whether Shift is held with it) that types `c` on Android's US layout: the printable
// ASCII characters and the blank; any other character has none.
Key forCharacter(QChar c);

} // namespace AndroidKeys
