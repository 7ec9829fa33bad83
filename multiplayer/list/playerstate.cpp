/*
 * Runs each player row's lifecycle as a state machine: a PlayerContext keeps its own copy of the
 * row's record and one PlayerState object, and fire() looks up a trigger in fixed tables and then
 * replaces the state with a new object from makePlayerState. Emulator status words become triggers
 * through statusTrigger; "STOP" and "ERROR" are not applied at once but handed back as a delayed
 * stop, which applyDelayedStop applies only if no newer word came in between. States that run a
 * delete, backup, restore or copy ignore status triggers; the copy, backup and restore states hold
 * a BusyMark that writes a busy word into a shared segment keyed by the machine name for as long
 * as they live. Painting and clicks pass from the context to its state, so each state decides
 * which buttons are live.
 */
#include "playerstate.h"

#include "desktopshortcut.h"
#include "instanceactions.h"
#include "instancelifecycle.h"
#include "managervboxtool.h"
#include "orvplayermodel.h"
#include "playerpainter.h"
#include "playertool.h"
#include "sharedsegment.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPainter>

namespace OrvMulti {

// One flag for all rows. recreateLinkIfPending in a state that keeps the base behaviour clears it
// and makes the shortcut; the backup and restore states clear it without making one.
bool linkPending = false;

namespace {

using K = PlayerStateKind;
using T = PlayerTrigger;

const char *const kFirstVm = "Orvanta_0";
const char *const kBusyWord = "RUNNING";
const char *const kFreeWord = "STOP";
// The size used to create the segment when attaching to an existing one fails.
constexpr int kBusySegmentSize = 255;

// States whose background operation must not be disturbed: status words and copy requests leave
// them alone (the state object has to outlive the operation, and its busy mark has to hold).
bool runsOperation(K kind)
{
    return kind == K::Deleting || kind == K::Backuping || kind == K::Restoring || kind == K::BeingCopied;
}

struct Transition
{
    K from;
    T trigger;
    K to;
};

// Triggers that apply from every state but the ones running an operation.
struct AnyTransition
{
    T trigger;
    K to;
};

// Searched first, in order; the first entry matching both the state and the trigger wins. A pair
// that is in neither table is refused: for example, StartClicked while Running returns false.
const Transition kTransitions[] = {
    {K::Stop, T::StartClicked, K::Starting},
    {K::Running, T::CloseClicked, K::ClosingDown},
    {K::Stop, T::WaitToStart, K::WaittingStart},
    {K::WaittingStart, T::StartPlayerNow, K::Starting},
    {K::Stop, T::DeleteConfirmed, K::Deleting},
    {K::Deleting, T::DeleteFailed, K::Stop},
    {K::Stop, T::BackupChosen, K::Backuping},
    {K::Stop, T::RestoreChosen, K::Restoring},
    {K::Backuping, T::BackupRestoreEnded, K::Stop},
    {K::Restoring, T::BackupRestoreEnded, K::Stop},
    {K::Stop, T::CopyRequested, K::BeingCopied},
    {K::BeingCopied, T::CopyFinished, K::Stop},
    {K::WaittingforCreating, T::BeginToCreate, K::Creating},
    {K::Creating, T::FinishSucceed, K::Stop},
};

// Matched by trigger alone, from any state that runsOperation does not exclude, including the
// waiting and creating states and the target state itself. StatusRunning while Running still
// builds a new Running object.
const AnyTransition kStatusTransitions[] = {
    {T::StatusRunning, K::Running},     {T::StatusStarting, K::Starting},
    {T::StatusExiting, K::ClosingDown}, {T::StatusWaiting, K::WaittingStart},
    {T::DelayedStop, K::Stop},
};

QColor grey()
{
    return QColor(140, 140, 140);
}
QColor blue()
{
    return QColor(0, 144, 255);
}

// Grey for Stop, BeingCopied, WaittingStart, Backuping and Restoring; blue for every other kind.
QColor wordColour(K kind)
{
    switch (kind) {
    case K::Stop:
    case K::BeingCopied:
    case K::WaittingStart:
    case K::Backuping:
    case K::Restoring:
        return grey();
    default:
        return blue();
    }
}

} // namespace

// Returns untranslated source text marked for the "QObject" context; paintStateLabel translates it
// in that same context. BeingCopied reads as "stop" and WaittingStart as "starting". The empty
// string is reached only for a value outside the enum.
const char *PlayerState::word() const
{
    switch (kind()) {
    case K::Stop:
    case K::BeingCopied:
        return QT_TRANSLATE_NOOP("QObject", "stop");
    case K::Running:
        return QT_TRANSLATE_NOOP("QObject", "running");
    case K::Starting:
    case K::WaittingStart:
        return QT_TRANSLATE_NOOP("QObject", "starting");
    case K::ClosingDown:
        return QT_TRANSLATE_NOOP("QObject", "closing");
    case K::WaittingforCreating:
        return QT_TRANSLATE_NOOP("QObject", "waitting");
    case K::Creating:
        return QT_TRANSLATE_NOOP("QObject", "creating");
    case K::Deleting:
        return QT_TRANSLATE_NOOP("QObject", "deleting");
    case K::Backuping:
        return QT_TRANSLATE_NOOP("QObject", "backuping");
    case K::Restoring:
        return QT_TRANSLATE_NOOP("QObject", "restoring");
    }
    return "";
}

// Specific pairs come before the generic status table, so a listed pair takes precedence. For
// example, Deleting with StatusRunning finds no specific pair, runsOperation refuses it, and the
// function returns false; Stop with DelayedStop gives Stop.
bool nextPlayerState(PlayerStateKind from, PlayerTrigger trigger, PlayerStateKind *to)
{
    for (const Transition &t : kTransitions) {
        if (t.from == from && t.trigger == trigger) {
            *to = t.to;
            return true;
        }
    }
    if (runsOperation(from))
        return false;
    for (const AnyTransition &t : kStatusTransitions) {
        if (t.trigger == trigger) {
            *to = t.to;
            return true;
        }
    }
    return false;
}

// Matching is exact and case-sensitive. "STOP" and "ERROR" both give DelayedStop. An unknown word
// returns false and leaves *trigger unset.
bool statusTrigger(const QString &word, PlayerTrigger *trigger)
{
    static const struct
    {
        const char *word;
        PlayerTrigger trigger;
    } words[] = {
        {"RUNNING", T::StatusRunning}, {"STARTING", T::StatusStarting}, {"EXITING", T::StatusExiting},
        {"WAITING", T::StatusWaiting}, {"STOP", T::DelayedStop},        {"ERROR", T::DelayedStop},
    };
    for (const auto &entry : words) {
        if (word == QLatin1String(entry.word)) {
            *trigger = entry.trigger;
            return true;
        }
    }
    return false;
}

// ---- RefreshAction ----

RefreshAction::RefreshAction()
{
    // The timer starts at construction and ticks every kIntervalMs for as long as the object
    // lives.
    connect(&timer, &QTimer::timeout, this, &RefreshAction::changeValue);
    timer.start(kIntervalMs);
}

void RefreshAction::changeValue()
{
    // The frame wraps back to 0 after kFrames - 1, and a null counter is left alone. The signal
    // covers columns 0 to 3 of the row so the view repaints the progress picture.
    if (counter)
        *counter = (*counter + 1) % kFrames;
    emit DataChanged(row, 0, row, 3);
}

// ---- the busy mark ----

BusyMark::BusyMark(const QString &vm) : owner(vm), segment(new SharedSegment)
{
    // With no machine name, nothing is keyed, locked or written.
    if (vm.isEmpty())
        return;
    segment->setKey(vm);
    // Another user's segment is neither written nor removed.
    const QString foreign = SharedSegment::foreignSegmentProblem(vm);
    if (!foreign.isEmpty()) {
        qInfo().noquote() << QStringLiteral("busy mark of ") + vm + QStringLiteral(" not set: ") + foreign;
        return;
    }
    // Hold the owner lock as the emulator does, so that its start sees a live owner, not a leftover. The
    // segment of an emulator that holds the lock itself is its own: its words are left alone.
    if (!owner.tryLock()) {
        qInfo().noquote() << QStringLiteral("busy mark of ") + vm +
                                 QStringLiteral(" not set: its emulator holds the instance");
        return;
    }
    // Joins an existing segment first and creates one only when that fails; if both fail, no word
    // is written.
    if (segment->attach() || segment->create(kBusySegmentSize))
        segment->writeText(QLatin1String(kBusyWord));
}

BusyMark::~BusyMark()
{
    // STOP is written only into a segment this mark attached to, so a segment it never joined
    // keeps its words.
    if (segment->isAttached())
        segment->writeText(QLatin1String(kFreeWord));
    segment->detach();
    owner.unlock();
}

// ---- PlayerState ----

PlayerState::PlayerState(PlayerPainter *painter) : painter(painter) {}

PlayerState::~PlayerState() = default;

void PlayerState::attach(PlayerContext *owner)
{
    // The context is not owned; it owns this state and deletes it.
    context = owner;
}

void PlayerState::paintCheckBox(QPainter *p, const QRect &rect)
{
    // A state that is not attached yet, or has no painter, draws nothing.
    if (painter && context)
        painter->drawCheckBox(p, rect, context->playerRecord().selected);
}

void PlayerState::paintTitle(QPainter *p, const QRect &rect, int editState)
{
    // The title is always white; the edit icon is drawn disabled whenever editIconLive() is false,
    // whatever editState the caller gives.
    if (painter && context)
        painter->drawTitle(p, rect, QColor(255, 255, 255), context->playerRecord().title,
                           editIconLive() ? editState : PlayerPainter::Disabled);
}

void PlayerState::paintStateLabel(QPainter *p, const QRect &rect)
{
    if (painter)
        painter->drawStateLabel(p, rect, wordColour(kind()), QCoreApplication::translate("QObject", word()));
}

void PlayerState::createDesktopLink()
{
    if (!context)
        return;
    const PlayerRecord &record = context->playerRecord();
    // The shortcut, named after the title, starts the emulator with "-vm=<machine>" and
    // "-title=<title>".
    createDesktopShortcut(record.title, PlayerTool::instance().emulatorPath(), QString(),
                          {QStringLiteral("-vm=") + record.vm, QStringLiteral("-title=") + record.title},
                          record.title);
}

void PlayerState::recreateLinkIfPending()
{
    if (!linkPending)
        return;
    // The flag is cleared before the shortcut is made, so one pending request makes at most one
    // shortcut.
    linkPending = false;
    createDesktopLink();
}

bool PlayerState::runBackupOrRestore(const QString &)
{
    // Only the backup and restore states override this; every other state refuses.
    return false;
}

// ---- Stop, Running, BeingCopied ----

bool PlayerStopState::broken() const
{
    // A stopped row is broken while its record carries a problem text, as the list loader sets for
    // damaged or unfinished journal entries.
    return context && !context->playerRecord().problem.isEmpty();
}

bool PlayerStopState::editIconLive() const
{
    return !broken();
}

void PlayerStopState::paintStateLabel(QPainter *p, const QRect &rect)
{
    if (!broken()) {
        PlayerState::paintStateLabel(p, rect);
        return;
    }
    if (painter)
        painter->drawStateLabel(p, rect, QColor(230, 70, 70),
                                QCoreApplication::translate("QObject", "broken"));
}

void PlayerStopState::paintAction(QPainter *p, const QRect &rect, int backupState, int deleteState,
                                  int shortcutState, int buttonState)
{
    if (!painter || !context)
        return;
    // The first machine's delete is always drawn disabled, matching the refusals in fire() and
    // runDelete().
    const bool first = context->playerRecord().vm == QLatin1String(kFirstVm);
    if (broken()) {
        // Only the delete stays live: the instance can neither start, be backed up nor be restored now.
        painter->drawActions(p, rect, QColor(190, 190, 190), PlayerPainter::Disabled,
                             first ? PlayerPainter::Disabled : deleteState, PlayerPainter::Disabled, true,
                             PlayerPainter::Disabled, QCoreApplication::translate("QObject", "start"));
        return;
    }
    painter->drawActions(p, rect, QColor(255, 255, 255), backupState,
                         first ? PlayerPainter::Disabled : deleteState, shortcutState, true, buttonState,
                         QCoreApplication::translate("QObject", "start"));
}

void PlayerStopState::createDesktopLink()
{
    if (!broken())
        PlayerState::createDesktopLink();
}

void PlayerStopState::queueForStart()
{
    // Moves to WaittingStart; a broken row stays as it is.
    if (!broken())
        context->fire(T::WaitToStart);
}

namespace {
// Starts the emulator for the row's own machine. The row carries its machine name: a lookup by title
// would start another row's machine when two rows share a title.
bool startRowMachine(const PlayerRecord &record)
{
    // An empty machine name fails without calling the tool.
    return !record.vm.isEmpty() && PlayerTool::instance().startPlayer(record.vm, record.title);
}
} // namespace

void PlayerStopState::onActionClicked()
{
    // The state changes only when the tool reports a start; a failed start leaves the row stopped.
    if (!broken() && startRowMachine(context->playerRecord()))
        context->fire(T::StartClicked);
}

void PlayerRunningState::paintAction(QPainter *p, const QRect &rect, int, int, int shortcutState,
                                     int buttonState)
{
    if (painter)
        painter->drawActions(p, rect, blue(), PlayerPainter::Disabled, PlayerPainter::Disabled, shortcutState,
                             true, buttonState, QCoreApplication::translate("QObject", "close"));
}

void PlayerRunningState::onActionClicked()
{
    // As with starting, the row moves to ClosingDown only if the tool accepted the stop.
    if (PlayerTool::instance().stopPlayer(context->playerRecord().vm))
        context->fire(T::CloseClicked);
}

void PlayerBeingCopiedState::paintAction(QPainter *p, const QRect &rect, int, int, int shortcutState, int)
{
    // While the copy runs, only the shortcut button follows the caller's state; the start button
    // is drawn but disabled.
    if (painter)
        painter->drawActions(p, rect, QColor(190, 190, 190), PlayerPainter::Disabled, PlayerPainter::Disabled,
                             shortcutState, true, PlayerPainter::Disabled,
                             QCoreApplication::translate("QObject", "start"));
}

void PlayerBeingCopiedState::attach(PlayerContext *owner)
{
    PlayerState::attach(owner);
    // The mark lives as long as this state object and releases its word when fire() replaces the
    // state.
    mark.reset(new BusyMark(owner->playerRecord().vm));
}

// ---- the busy states ----

void PlayerWaittingState::paintAction(QPainter *p, const QRect &rect, int, int, int, int)
{
    if (!context)
        return;
    // The row is found by its context: titles may repeat, and new rows have no machine name yet.
    OrvPlayerModel *model = context->playerModel();
    const int row = model ? model->rowOfContext(context) : -1;
    // A row not found falls back to row 0. The counter points into the context's own record, so
    // each tick of the timer advances the progress frame that is drawn here.
    action.row = row < 0 ? 0 : row;
    action.counter = &context->playerRecord().progress;
    if (painter)
        painter->drawProgress(p, rect, context->playerRecord().progress);
}

void PlayerWaittingState::onEnter()
{
    // Connected once for each state object; since every transition builds a new object, the
    // connection and timer end with the state.
    if (context && context->playerModel())
        QObject::connect(&action, &RefreshAction::DataChanged, context->playerModel(),
                         &OrvPlayerModel::DataChangedSlot);
}

void PlayerWaittingStartState::startNow()
{
    // Moves to Starting only once the tool has started the row's machine; otherwise it stays
    // waiting.
    if (startRowMachine(context->playerRecord()))
        context->fire(T::StartPlayerNow);
}

bool PlayerDeletingState::runDelete()
{
    // A copy: the rest of the delete works on fixed name and title values.
    const PlayerRecord record = context->playerRecord();
    if (record.vm == QLatin1String(kFirstVm) || record.vm.isEmpty())
        return false;
    // Nothing of the instance goes, its shortcut neither, while its emulator runs.
    InstanceLifecycle::OwnerLock owner(record.vm);
    if (!owner.tryLock()) {
        VBoxTool::instance().setLastError(
            owner.problem().isEmpty()
                ? QCoreApplication::translate("OrvMulti::InstanceActions",
                                              "The emulator of %1 is running; close it and try again. "
                                              "Nothing was changed.")
                      .arg(record.vm)
                : QCoreApplication::translate("OrvMulti::InstanceActions",
                                              "The instance locks cannot be used: %1. Nothing was changed.")
                      .arg(owner.problem()));
        return false;
    }
    // A delete that is refused (it cannot be written down first, say) leaves the instance whole, and its
    // shortcut with it; one the tool left half done stays open, and the next start finishes it.
    const bool deleted =
        InstanceActions::instance().deleteInstance(record.vm, record.title) != VBoxTool::DeleteFailed;
    QString open;
    // After a failed delete, the shortcut step still runs when the journal holds an open "delete"
    // for the machine, but false is returned; with no such entry, it returns at once.
    if (!deleted && !(InstanceLifecycle::hasOpenAction(record.vm, &open) && open == QLatin1String("delete")))
        return false;
    // Only the manager's own shortcut of this machine goes; a file of the same name that the user made
    // stays.
    if (isOwnDesktopShortcut(record.title, record.vm, PlayerTool::instance().emulatorPath()))
        removeDesktopShortcut(record.title);
    else if (desktopShortcutExists(record.title))
        qInfo().noquote() << QStringLiteral("PlayerState : the shortcut ") + record.title +
                                 QStringLiteral(" is not the manager's for ") + record.vm +
                                 QStringLiteral("; it is kept");
    return deleted;
}

void PlayerBackupRestoreState::recreateLinkIfPending()
{
    // Clears the pending request without making a shortcut.
    linkPending = false;
}

void PlayerBackupRestoreState::attach(PlayerContext *owner)
{
    PlayerState::attach(owner);
    mark.reset(new BusyMark(owner->playerRecord().vm));
}

bool PlayerBackupingState::runBackupOrRestore(const QString &path)
{
    // Exports the machine to path; only a Success result counts.
    return VBoxTool::instance().exportVm(path, context->playerRecord().vm) == VBoxTool::Success;
}

bool PlayerRestoringState::runBackupOrRestore(const QString &path)
{
    const PlayerRecord record = context->playerRecord();
    // The restore goes through InstanceActions with the record's machine name and title; only
    // Success counts.
    return InstanceActions::instance().restore(path, record.vm, record.title) == VBoxTool::Success;
}

// The caller owns the new object (PlayerContext deletes it). A value outside the enum gives null.
PlayerState *makePlayerState(PlayerStateKind kind, PlayerPainter *painter)
{
    switch (kind) {
    case K::Stop:
        return new PlayerStopState(painter);
    case K::Running:
        return new PlayerRunningState(painter);
    case K::BeingCopied:
        return new PlayerBeingCopiedState(painter);
    case K::Starting:
        return new PlayerStartingState(painter);
    case K::WaittingStart:
        return new PlayerWaittingStartState(painter);
    case K::ClosingDown:
        return new PlayerClosingDownState(painter);
    case K::WaittingforCreating:
        return new PlayerWaittingforCreatingState(painter);
    case K::Creating:
        return new PlayerCreatingState(painter);
    case K::Deleting:
        return new PlayerDeletingState(painter);
    case K::Backuping:
        return new PlayerBackupingState(painter);
    case K::Restoring:
        return new PlayerRestoringState(painter);
    }
    return nullptr;
}

// ---- PlayerContext ----

PlayerContext::PlayerContext(PlayerState *initial, const PlayerRecord &copy, OrvPlayerModel *owner)
    : state(initial), record(copy), model(owner)
{
    // The copy's own context pointer is cleared, so it does not point to the context the source
    // record carried.
    record.context = nullptr;
    if (state) {
        state->attach(this);
        // onEnter runs after attach, so the state can reach its context and model.
        state->onEnter();
    }
}

PlayerContext::~PlayerContext()
{
    clearState();
}

void PlayerContext::setState(PlayerState *next)
{
    // The old state is deleted before the new one is attached, so its busy mark writes STOP before
    // the next state exists.
    delete state;
    state = next;
    if (state) {
        state->attach(this);
        state->onEnter();
    }
}

void PlayerContext::clearState()
{
    delete state;
    state = nullptr;
}

PlayerStateKind PlayerContext::currentKind() const
{
    // A context without a state reads as Stop.
    return state ? state->kind() : PlayerStateKind::Stop;
}

bool PlayerContext::fire(PlayerTrigger trigger)
{
    if (!state)
        return false;
    PlayerStateKind to;
    if (!nextPlayerState(state->kind(), trigger, &to))
        return false;
    // The first machine never enters Deleting; this is checked after the table has accepted the
    // pair.
    if (trigger == T::DeleteConfirmed && record.vm == QLatin1String(kFirstVm))
        return false;
    // Each new state takes the global painter as it is at that moment; if none is set, the state
    // draws nothing.
    setState(makePlayerState(to, PlayerPainter::instance()));
    return true;
}

quint64 PlayerContext::onStatusWord(const QString &word, bool *delayedStop)
{
    *delayedStop = false;
    // Every word advances the serial, even an unknown one. For example, "STOP" returns 5 with
    // *delayedStop set; a later "RUNNING" makes the serial 6, so applyDelayedStop(5) is refused.
    ++serial;
    PlayerTrigger trigger;
    if (!statusTrigger(word, &trigger))
        return serial;
    if (trigger == T::DelayedStop)
        *delayedStop = true;
    else
        fire(trigger);
    return serial;
}

bool PlayerContext::applyDelayedStop(quint64 expected)
{
    if (expected != serial)
        return false;
    // fire() can still refuse, as it does while a delete, backup, restore or copy runs.
    return fire(T::DelayedStop);
}

bool PlayerContext::isBusyWithOperation() const
{
    return state && runsOperation(state->kind());
}

void PlayerContext::paintCheckBox(QPainter *p, const QRect &r)
{
    if (state)
        state->paintCheckBox(p, r);
}

void PlayerContext::paintTitle(QPainter *p, const QRect &r, int editState)
{
    if (state)
        state->paintTitle(p, r, editState);
}

void PlayerContext::paintStateLabel(QPainter *p, const QRect &r)
{
    if (state)
        state->paintStateLabel(p, r);
}

void PlayerContext::paintAction(QPainter *p, const QRect &r, int backupState, int deleteState,
                                int shortcutState, int buttonState)
{
    if (state)
        state->paintAction(p, r, backupState, deleteState, shortcutState, buttonState);
}

bool PlayerContext::runDelete()
{
    // Without a state, delete and backup or restore report false, and the other calls do nothing.
    return state ? state->runDelete() : false;
}

void PlayerContext::createDesktopLink()
{
    if (state)
        state->createDesktopLink();
}

void PlayerContext::recreateLinkIfPending()
{
    if (state)
        state->recreateLinkIfPending();
}

void PlayerContext::queueForStart()
{
    if (state)
        state->queueForStart();
}

void PlayerContext::startNow()
{
    if (state)
        state->startNow();
}

void PlayerContext::onActionClicked()
{
    if (state)
        state->onActionClicked();
}

bool PlayerContext::runBackupOrRestore(const QString &path)
{
    return state ? state->runBackupOrRestore(path) : false;
}

} // namespace OrvMulti
