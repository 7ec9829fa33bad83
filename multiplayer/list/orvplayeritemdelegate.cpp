/*
 * Draws and drives the four columns of a player row. paint hands each column to the row's
 * PlayerContext together with the pointer states of its icons. editorEvent turns mouse events into
 * those states, into selection toggles, tool tips and the action signals. Renaming is started by
 * the pointer: a left press on the pencil sets editRequested and oldTitle, and createEditor
 * requires them. setModelData checks the new title and renames through InstanceActions before the
 * model takes it, and closeEditorSlot clears the request. All rows share one set of pointer-state
 * fields.
 */
#include "orvplayeritemdelegate.h"

#include "desktopshortcut.h"
#include "instanceactions.h"
#include "managervboxtool.h"
#include "msgdialog.h"
#include "orvlineedit.h"
#include "playerpainter.h"
#include "playerstate.h"
#include "playertool.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QToolTip>

namespace OrvMulti {

namespace {

// Reads the row's PlayerRecord, a copy, from Qt::UserRole and copies it out when `record` is
// given. Returns null when the index carries no record.
PlayerContext *contextOf(const QModelIndex &index, PlayerRecord *record = nullptr)
{
    const QVariant value = index.data(Qt::UserRole);
    if (!value.canConvert<PlayerRecord>())
        return nullptr;
    const PlayerRecord r = value.value<PlayerRecord>();
    if (record)
        *record = r;
    return r.context;
}

// States in which the title may be edited and the shortcut icon answers.
bool isSettled(const PlayerContext *context)
{
    if (!context)
        return false;
    // A row with no current state, or one whose record reports a problem, is never settled.
    if (!context->currentState() || !context->playerRecord().problem.isEmpty())
        return false;
    const PlayerStateKind kind = context->currentKind();
    return kind == PlayerStateKind::Stop || kind == PlayerStateKind::Running ||
           kind == PlayerStateKind::BeingCopied;
}

// The pencil icon's rectangle, placed after the title as drawTitle places it.
QRect editRect(const QRect &rect, const QString &title)
{
    const QFontMetrics metrics(PlayerPainter::cellFont());
    // The title is elided as it is drawn, so the pencil follows the visible text and not the full
    // title.
    const QString elided = metrics.elidedText(title, Qt::ElideRight, rect.right() - rect.left() - 49);
    return PlayerPainter::editRect(rect, metrics.horizontalAdvance(elided));
}

} // namespace

OrvPlayerItemDelegate::OrvPlayerItemDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
    connect(this, &QAbstractItemDelegate::closeEditor, this, &OrvPlayerItemDelegate::closeEditorSlot);
}

QRect OrvPlayerItemDelegate::cellRect(const QRect &cell)
{
    // Drawing and hit tests both use the cell moved down by ItemTopMargin, so a press lands on
    // what was drawn.
    return cell.adjusted(0, ItemTopMargin, 0, 0);
}

void OrvPlayerItemDelegate::resetPointerStates()
{
    // These fields are shared by every row. Resetting them on each mouse event keeps a hover or
    // press from one row from being drawn on another.
    editIconState = backupIconState = deleteIconState = shortcutIconState = buttonState = PointerNormal;
}

void OrvPlayerItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    QStyleOptionViewItem itemOption(option);
    initStyleOption(&itemOption, index);
    // Dropping the focus state stops the style from drawing a focus frame over the custom cell.
    itemOption.state &= ~QStyle::State_HasFocus;
    // The base paint draws only the background and selection, because the model's display text is
    // an empty string. The context draws the rest on top.
    QStyledItemDelegate::paint(painter, itemOption, index);
    PlayerContext *context = contextOf(index);
    if (!context)
        return;
    const QRect rect = cellRect(option.rect);
    switch (index.column()) {
    case 0:
        context->paintCheckBox(painter, rect);
        break;
    case 1:
        context->paintTitle(painter, rect, editIconState);
        break;
    case 2:
        context->paintStateLabel(painter, rect);
        break;
    case 3:
        context->paintAction(painter, rect, backupIconState, deleteIconState, shortcutIconState, buttonState);
        break;
    default:
        break;
    }
}

bool OrvPlayerItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                        const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const bool isMouse = event->type() == QEvent::MouseButtonPress ||
                         event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseMove ||
                         event->type() == QEvent::MouseButtonDblClick;
    if (!isMouse)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto *mouse = static_cast<QMouseEvent *>(event);
    // The pointer position is kept in a member for the hit tests below.
    mousePos = mouse->pos();
    const QRect rect = cellRect(option.rect);
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool leftPress = press && mouse->button() == Qt::LeftButton;

    if (index.column() == 0) {
        // A left press inside the cell flips `selected` through the model's setData with
        // Qt::UserRole, which is the role column 0 accepts.
        if (leftPress && rect.contains(mousePos)) {
            const QVariant value = index.data(Qt::UserRole);
            if (value.canConvert<PlayerRecord>())
                model->setData(index, !value.value<PlayerRecord>().selected, Qt::UserRole);
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

    if (index.column() == 1) {
        // Only the pointer currently over the pencil may leave it hovered or pressed.
        resetPointerStates();
        PlayerRecord record;
        PlayerContext *context = contextOf(index, &record);
        if (!context)
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        if (editRect(rect, record.title).contains(mousePos)) {
            if (leftPress) {
                // Returning false leaves the event to the view's own handling. createEditor later
                // opens an editor only while editRequested is set and the row is settled.
                editRequested = true;
                oldTitle = record.title;
                editIconState = PointerPressed;
                return false;
            }
            // Presses of other buttons on the pencil are consumed here.
            if (press)
                return true;
            if (event->type() == QEvent::MouseButtonRelease) {
                editIconState = PointerNormal;
            } else if (event->type() == QEvent::MouseMove) {
                editIconState = PointerHovered;
                if (isSettled(context)) {
                    // The tool tip shows until the pointer leaves the icon.
                    QToolTip::showText(mouse->globalPos(), tr("edit name"));
                    return false;
                }
            }
        }
        // Any event outside the pencil, or a hover over an unsettled row, clears the tool tip.
        QToolTip::hideText();
        return false;
    }

    if (index.column() == 3) {
        resetPointerStates();
        PlayerRecord record;
        PlayerContext *context = contextOf(index, &record);
        // The two arrays are parallel: index 0 is backup, 1 is delete, 2 is shortcut and 3 is the
        // start/close button. If two rectangles overlapped, the first one in this order would win.
        int *states[] = {&backupIconState, &deleteIconState, &shortcutIconState, &buttonState};
        const QRect rects[] = {PlayerPainter::backupRect(rect), PlayerPainter::deleteRect(rect),
                               PlayerPainter::shortcutRect(rect), PlayerPainter::buttonRect(rect)};
        int hit = -1;
        for (int i = 0; i < 4 && hit < 0; ++i)
            if (rects[i].contains(mousePos))
                hit = i;
        // Every mouse event in the action column is consumed, even one that misses all four
        // rectangles.
        if (hit < 0) {
            QToolTip::hideText();
            return true;
        }
        if (leftPress) {
            *states[hit] = PointerPressed;
            switch (hit) {
            case 0:
                emit backupOrRestoreData(index);
                break;
            case 1:
                emit deleteData(index);
                break;
            case 2:
                emit createLink(index);
                break;
            default:
                emit startOrClose(index);
                break;
            }
        } else if (press) {
            return true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            *states[hit] = PointerNormal;
        } else if (event->type() == QEvent::MouseMove) {
            *states[hit] = PointerHovered;
            // The shortcut tip needs a settled row, while the backup tip shows in any state.
            // Hovering over delete or the button shows no tip.
            if (hit == 2 && isSettled(context))
                QToolTip::showText(mouse->globalPos(), tr("create shortcut"));
            else if (hit == 0)
                QToolTip::showText(mouse->globalPos(), tr("backup or restore"));
            // The tool tip shows until the pointer leaves the item.
            return true;
        }
        QToolTip::hideText();
        return true;
    }

    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

QWidget *OrvPlayerItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                             const QModelIndex &index) const
{
    // Returning null keeps the view from editing. Every column except the title, and any title
    // edit not started from the pencil, is refused.
    if (index.column() != 1 || !editRequested || !isSettled(contextOf(index)))
        return nullptr;
    auto *editor = new OrvLineEdit(parent);
    editor->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // TitleMaxLength caps what can be typed, so no longer title reaches setModelData.
    editor->setMaxLength(TitleMaxLength);
    return editor;
}

void OrvPlayerItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *line = qobject_cast<OrvLineEdit *>(editor);
    PlayerRecord record;
    if (index.column() != 1 || !line || !contextOf(index, &record))
        return;
    line->setText(record.title);
    // The text starts unselected, so the first key typed does not replace the whole title.
    line->deselect();
}

void OrvPlayerItemDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                 const QModelIndex &index) const
{
    if (index.column() != 1)
        return;
    // From the item's own rectangle, not the one drawing uses (moved down by the items' top margin):
    // the editor's text then stands where the title is drawn.
    const QRect &r = option.rect;
    // The offsets are taken from option.rect. For example, a cell spanning (0,0) to (299,79) gives
    // an editor from (0,20) to (249,69).
    editor->setGeometry(QRect(QPoint(r.left(), r.top() + 20), QPoint(r.right() - 50, r.bottom() - 10)));
}

void OrvPlayerItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                         const QModelIndex &index) const
{
    auto *line = qobject_cast<OrvLineEdit *>(editor);
    if (index.column() != 1 || !line)
        return;
    // A message below runs its own event loop, in which the editor loses the focus and would commit
    // again.
    if (committing)
        return;
    // The flag is restored on every return below, including after a message dialog has run.
    const QScopedValueRollback<bool> guard(committing, true);
    const QString text = line->text();
    QWidget *parent = editor->window();
    // An empty title is refused: the old title is put back and the user is told.
    if (text.isEmpty()) {
        line->setText(oldTitle);
        MsgDialog::run(MsgDialog::Notice, tr("player name can not be empty"), parent);
        return;
    }
    // An unchanged title renames nothing and leaves the model untouched.
    if (text == oldTitle)
        return;
    // A title that another machine already has counts as a duplicate only when the line edit
    // records more than one change. The translated reserved title is refused in every case.
    if ((!VBoxTool::instance().findVmByTitle(text).isEmpty() && line->changeCount() > 1) ||
        text == QObject::tr("the original palyer")) {
        line->setText(oldTitle);
        MsgDialog::run(MsgDialog::Notice, tr("player name is already existing"), parent);
        return;
    }
    // With at most one change recorded by the line edit, the old text is put back and nothing is
    // renamed.
    if (line->changeCount() <= 1) {
        line->setText(oldTitle);
        return;
    }
    // The rename is done on disk before the model is told. On failure the row keeps the old title
    // and shows the tool's last error.
    if (!InstanceActions::instance().rename(text, oldTitle)) {
        // The list file keeps the old title (a full disk, say): so does the row, and the user is told.
        line->setText(oldTitle);
        MsgDialog::run(MsgDialog::Notice, VBoxTool::instance().lastError(), parent);
        return;
    }
    // Only the manager's own shortcut of this row's machine moves to the new title; a file of the old
    // title that the user made stays where it is.
    const QString vm = index.data(Qt::UserRole).value<PlayerRecord>().vm;
    // linkPending is set and the old shortcut removed before the model takes the new title.
    if (isOwnDesktopShortcut(oldTitle, vm, PlayerTool::instance().emulatorPath())) {
        linkPending = true;
        removeDesktopShortcut(oldTitle);
    }
    // The base class writes the editor's text with Qt::EditRole. The model's setData then sets the
    // title and calls recreateLinkIfPending for that role.
    QStyledItemDelegate::setModelData(editor, model, index);
}

void OrvPlayerItemDelegate::closeEditorSlot()
{
    // Clearing the flag after every editor closes means the next editor again needs a press on the
    // pencil.
    editRequested = false;
}

} // namespace OrvMulti
