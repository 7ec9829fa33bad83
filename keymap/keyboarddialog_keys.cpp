// The key-map editor's key fields: the key buttons and swipes, indexed by their keys, and the four fields
// of each pad; which key a field may take, and the notice when it may not.
#include "keyboarddialog.h"
#include "keybutton.h"
#include "keylineedit.h"
#include "keymaprules.h"
#include "padbutton.h"
#include "slidebutton.h"

namespace {

const int kNoticeMs = 2000;

int fieldIndex(const KeyLineEdit *field)
{
    static const QStringList names{QStringLiteral("edit_up"), QStringLiteral("edit_down"),
                                   QStringLiteral("edit_left"), QStringLiteral("edit_right")};
    return names.indexOf(field->objectName());
}

template <typename Map, typename Button> void dropEntriesOf(Map &index, Button *button)
{
    for (auto it = index.begin(); it != index.end();) {
        if (it.value() == button)
            it = index.erase(it);
        else
            ++it;
    }
}

} // namespace

// One row per kind of button with a typed key: the rule that checks its keys, its index, the pointer to
// the one last dropped, focused or left, its close signal, and where a button left without a key goes.
template <typename Button> struct KeyBoardDialog::KeyField
{
    KeyMapRules::Asker asker;
    QMap<QString, Button *> KeyBoardDialog::*index;
    QPointer<Button> KeyBoardDialog::*current;
    void (Button::*closed)(QString);
    // The index key of a button that leaves its field empty; null: the button goes.
    const char *keyless;
};

const KeyBoardDialog::KeyField<KeyButton> KeyBoardDialog::kKeyField{
    KeyMapRules::Asker::Key, &KeyBoardDialog::keyButtons, &KeyBoardDialog::currentKeyButton,
    &KeyButton::closeKeyButton, nullptr};
const KeyBoardDialog::KeyField<SlideButton> KeyBoardDialog::kSlideField{
    KeyMapRules::Asker::Slide, &KeyBoardDialog::slideButtons, &KeyBoardDialog::currentSlideButton,
    &SlideButton::closeSlideButton, "NULL"};

// A new button of the kind at an editor point, the current one of its kind, not shown and not indexed.
// Its signals are connected before anything can give it the focus, so its first focus-in is seen.
template <typename Button> Button *KeyBoardDialog::newField(const KeyField<Button> &field, const QPoint &at)
{
    auto *button = new Button(this);
    const KeyField<Button> *row = &field;
    connect(button, &Button::focusIn, this, [this, row](Button *b) { fieldFocusIn(*row, b); });
    connect(button, &Button::focusOut, this, [this, row](Button *b) { fieldFocusOut(*row, b); });
    connect(button, &Button::keyPress, this,
            [this, row](Button *b, const QString &key) { fieldCheck(*row, b, key); });
    connect(button, field.closed, this, [this, row, button](const QString &) { removeField(*row, button); });
    this->*field.current = button;
    button->moveCenter(at.x(), at.y());
    return button;
}

// Out of the index, signals cut, hidden and closed; closing deletes the button later (deferred), never
// inside the signal that asked for it.
template <typename Button> void KeyBoardDialog::removeField(const KeyField<Button> &field, Button *button)
{
    dropEntriesOf(this->*field.index, button);
    disconnect(button, nullptr, this, nullptr);
    button->hide();
    button->close();
}

template <typename Button> void KeyBoardDialog::removeAll(const KeyField<Button> &field)
{
    const QList<Button *> buttons = (this->*field.index).values();
    for (Button *button : buttons) {
        if ((this->*field.index).values().contains(button))
            removeField(field, button);
    }
}

template <typename Button> void KeyBoardDialog::fieldFocusIn(const KeyField<Button> &field, Button *button)
{
    this->*field.current = button;
    currentKeyText = button->keyText();
}

// A key another button holds empties the field; an accepted one drops the entry the button had when it
// got the focus: the button is indexed again when it leaves the field.
template <typename Button>
void KeyBoardDialog::fieldCheck(const KeyField<Button> &field, Button *button, const QString &key)
{
    if (conflicts(int(field.asker), key, button, -1)) {
        button->setKeyText(QString());
        showConflictNotice();
        return;
    }
    QMap<QString, Button *> &index = this->*field.index;
    const auto it = index.find(currentKeyText);
    if (it != index.end() && it.value() == button)
        index.erase(it);
    currentKeyText = key;
}

// A hot key cannot be mapped: the message, and the button goes. Otherwise the button is indexed under its
// key, or, without one, goes or waits under the row's keyless entry.
template <typename Button> void KeyBoardDialog::fieldFocusOut(const KeyField<Button> &field, Button *button)
{
    this->*field.current = button;
    QString key = button->keyText();
    if (KeyMapRules::isHotKey(key, shortcutTexts())) {
        showHotKeyMessage();
        removeField(field, button);
        return;
    }
    if (key.isEmpty()) {
        if (!field.keyless) {
            removeField(field, button);
            return;
        }
        key = QLatin1String(field.keyless);
    }
    dropEntriesOf(this->*field.index, button);
    (this->*field.index).insert(key, button);
    currentKeyText.clear();
}

template KeyButton *KeyBoardDialog::newField(const KeyField<KeyButton> &, const QPoint &);
template SlideButton *KeyBoardDialog::newField(const KeyField<SlideButton> &, const QPoint &);
template void KeyBoardDialog::removeField(const KeyField<SlideButton> &, SlideButton *);
template void KeyBoardDialog::removeAll(const KeyField<KeyButton> &);
template void KeyBoardDialog::removeAll(const KeyField<SlideButton> &);

void KeyBoardDialog::removeKeylessSlide()
{
    if (SlideButton *keyless = slideButtons.value(QLatin1String(kSlideField.keyless)))
        removeField(kSlideField, keyless);
}

void KeyBoardDialog::removeButtonsOn(const QStringList &keys)
{
    for (const QString &key : keys) {
        if (key.isEmpty())
            continue;
        if (KeyButton *button = keyButtons.value(key))
            removeField(kKeyField, button);
    }
}

void KeyBoardDialog::showConflictNotice()
{
    const QRect g = geometry();
    conflictTip.ensureSized();
    conflictTip.showFor(QPoint(g.x() + (g.width() - conflictTip.width()) / 2,
                               g.y() + (g.height() - conflictTip.height()) / 2),
                        kNoticeMs);
}

bool KeyBoardDialog::conflicts(int asker, const QString &key, QObject *self, int field) const
{
    KeyMapRules::EditorKeys keys;
    keys.padShown = !positionButton->isHidden();
    keys.padKeys = positionButton->keys();
    keys.sensorShown = !sensorButton->isHidden();
    keys.sensorKeys = sensorButton->keys();
    for (auto it = keyButtons.constBegin(); it != keyButtons.constEnd(); ++it)
        keys.keyButtons.insert(it.key(), it.value());
    for (auto it = slideButtons.constBegin(); it != slideButtons.constEnd(); ++it)
        keys.slideButtons.insert(it.key(), it.value());
    return KeyMapRules::conflicts(keys, static_cast<KeyMapRules::Asker>(asker), key, self, field);
}

void KeyBoardDialog::padCheck(PadButton *pad, KeyLineEdit *field, const QString &key)
{
    const auto asker = pad == positionButton ? KeyMapRules::Asker::Pad : KeyMapRules::Asker::Sensor;
    if (conflicts(int(asker), key, nullptr, fieldIndex(field))) {
        field->setText(QString());
        showConflictNotice();
    }
}

void KeyBoardDialog::sensorFocusOut()
{
    const QStringList keys = sensorButton->keys();
    for (const QString &key : keys) {
        if (!key.isEmpty())
            return;
    }
    sensorButton->hide();
}
