#pragma once

#include "keymapfile.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

class QKeyEvent;

// The one owner of what the user holds on the keyboard. Every key of the host that is down is kept by
// its native scan code (its place on the keyboard, which its press and its release share whatever the
// layout and the modifiers make of them), with what its press sent: guest keys held down, guest
// modifiers held up for it, the key map's key it plays. A release undoes exactly that, and a key that
// is not held sends nothing on its release.
//
// The left mouse button is held the same way: its press put a finger down (the touch layer's own, or the
// key map's fire finger in aim mode), which its release lifts. It is let go with the keys: a window that
// is hidden, minimised or left on another desktop while the button is down never hears that release (the
// server ends the button's grab with the window's mapping), and a window that lost the keyboard may not
// either; a release that comes after all lifts nothing more.
//
// The guest's keys are counted: a guest key is down while some held key holds it down and none holds
// it up, and a line goes to the guest only when that changes. So no release reaches the guest without
// its press, and a key that two host keys hold goes up with the last of them.
class KeyTracker
{
public:
    using KeyId = quint64;
    // The scan code; for a key event without one (made by a program), its Qt key.
    static KeyId keyId(const QKeyEvent *event);

    // A press begins: the key is held until its release or until everything is let go.
    void begin(KeyId key);
    bool isHeld(KeyId key) const { return m_presses.contains(key); }
    // Neither a key nor the button is held.
    bool isEmpty() const { return m_presses.isEmpty() && m_buttonFinger.isEmpty(); }

    // What the held key's press sends; nothing once the key is no longer held (everything was let go
    // while its press was being handled).
    void holdDown(KeyId key, int guestCode);
    void holdUp(KeyId key, int guestCode);
    void setMapped(KeyId key, const QString &name, const KeyMapItem &item, bool playing);

    bool guestDown(int guestCode) const;
    // Some held key has played this key-map key and not yet let it go.
    bool mapKeyPlaying(const QString &name) const;
    // The key-map keys held, in no particular order.
    QStringList mappedKeys() const;

    struct Mapped
    {
        QString name; // empty: the press played nothing of the key map
        KeyMapItem item;
        bool playing = false; // its release is for the key map to play
    };
    // The key's release: its guest keys are undone (in reverse order); the key-map key it played is
    // returned for the player (playing is false when another held key still plays the same key, which
    // then takes it over, or when the key map has let its fingers go since).
    Mapped release(KeyId key);
    // Everything held is let go: the guest's keys go up (newest press first), and the key map's keys
    // are no longer played (the player lifts its fingers itself). The button is let go too: the finger
    // its press put down is returned for the caller to lift (empty when the button is not held).
    QString releaseAll();
    // The key map let go of every finger: the releases of its keys are still taken, and play nothing.
    void forgetMapped();

    // The left button's press put down `finger`.
    void holdButton(const QString &finger) { m_buttonFinger = finger; }
    // The button's release, heard or lost: the finger its press put down (empty when none is held),
    // which is no longer held.
    QString releaseButton();

private:
    struct Step
    {
        int code;
        bool up; // held up rather than down
    };
    struct Press
    {
        QVector<Step> steps;
        Mapped mapped;
    };
    void change(int code, int downDelta, int upDelta);
    void undo(const Press &press);

    QHash<KeyId, Press> m_presses;
    QVector<KeyId> m_order; // held keys, oldest press first
    QHash<int, int> m_downHolds;
    QHash<int, int> m_upHolds;
    // The finger the left button holds down; its release lifts this one, whatever mode the key map is
    // in by then.
    QString m_buttonFinger;
};
