/*
 * Records each held host key and counts the guest's keys. begin opens a press record; holdDown and
 * holdUp log its steps and adjust the counts, and change sends a line to the guest only when a
 * key's counted state flips. release and releaseAll replay a press's steps backwards, and a
 * released press hands its key-map key over to another held press that maps the same key.
 */
#include "keytracker.h"

#include "vinputconnection.h"

#include <QKeyEvent>

KeyTracker::KeyId KeyTracker::keyId(const QKeyEvent *event)
{
    const quint32 scan = event->nativeScanCode();
    if (scan != 0)
        return scan;
    // Bit 32 keeps a Qt key apart from any 32-bit scan code: no scan code and Qt::Key_A (0x41)
    // give 0x100000041.
    return (KeyId(1) << 32) | static_cast<quint32>(event->key());
}

void KeyTracker::begin(KeyId key)
{
    // A repeated press keeps the first record, its steps and its place in m_order.
    if (m_presses.contains(key))
        return;
    m_presses.insert(key, Press());
    m_order.append(key);
}

bool KeyTracker::guestDown(int guestCode) const
{
    return m_downHolds.value(guestCode) > 0 && m_upHolds.value(guestCode) == 0;
}

void KeyTracker::change(int code, int downDelta, int upDelta)
{
    const bool before = guestDown(code);
    const int down = m_downHolds.value(code) + downDelta;
    const int up = m_upHolds.value(code) + upDelta;
    if (down > 0)
        m_downHolds.insert(code, down);
    else
        m_downHolds.remove(code);
    if (up > 0)
        m_upHolds.insert(code, up);
    else
        m_upHolds.remove(code);
    const bool after = guestDown(code);
    // Two host keys holding code 42 down: counts 0→1 send the press, 1→2 nothing, 2→1 nothing, 1→0
    // the release; a step holding 42 up while it is down sends a release too.
    if (before != after)
        VInputConnection::instance().SendMouseOrKeyEvent(after ? VInputKeyPress : VInputKeyRelease, code);
}

void KeyTracker::holdDown(KeyId key, int guestCode)
{
    auto it = m_presses.find(key);
    // The key was let go while its press was handled: nothing is counted or sent.
    if (it == m_presses.end())
        return;
    it->steps.append({guestCode, false});
    change(guestCode, 1, 0);
}

void KeyTracker::holdUp(KeyId key, int guestCode)
{
    auto it = m_presses.find(key);
    if (it == m_presses.end())
        return;
    it->steps.append({guestCode, true});
    change(guestCode, 0, 1);
}

void KeyTracker::setMapped(KeyId key, const QString &name, const KeyMapItem &item, bool playing)
{
    auto it = m_presses.find(key);
    if (it != m_presses.end())
        it->mapped = {name, item, playing};
}

bool KeyTracker::mapKeyPlaying(const QString &name) const
{
    for (const Press &press : m_presses) {
        if (press.mapped.playing && press.mapped.name == name)
            return true;
    }
    return false;
}

QStringList KeyTracker::mappedKeys() const
{
    QStringList names;
    for (const Press &press : m_presses) {
        if (press.mapped.playing)
            names << press.mapped.name;
    }
    return names;
}

void KeyTracker::undo(const Press &press)
{
    // Newest step first, so the guest sees the press undone in reverse.
    for (int i = press.steps.size() - 1; i >= 0; --i) {
        const Step &step = press.steps.at(i);
        change(step.code, step.up ? 0 : -1, step.up ? -1 : 0);
    }
}

KeyTracker::Mapped KeyTracker::release(KeyId key)
{
    auto it = m_presses.find(key);
    if (it == m_presses.end())
        return {};
    const Press press = *it;
    m_presses.erase(it);
    m_order.removeOne(key);
    undo(press);
    Mapped mapped = press.mapped;
    if (mapped.playing) {
        // Another key still down on the same key-map key keeps its finger; its release ends it.
        for (Press &other : m_presses) {
            // Only the first other press found takes the finger over; this release plays nothing.
            if (other.mapped.name == mapped.name) {
                other.mapped.playing = true;
                mapped.playing = false;
                break;
            }
        }
    }
    return mapped;
}

QString KeyTracker::releaseAll()
{
    while (!m_order.isEmpty()) {
        const KeyId key = m_order.takeLast();
        undo(m_presses.take(key));
    }
    m_presses.clear();
    return releaseButton();
}

void KeyTracker::forgetMapped()
{
    for (Press &press : m_presses)
        press.mapped = Mapped();
}

QString KeyTracker::releaseButton()
{
    QString finger;
    // The swap empties m_buttonFinger, so a second release returns nothing.
    finger.swap(m_buttonFinger);
    return finger;
}
