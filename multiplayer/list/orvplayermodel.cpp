/*
 * Holds the player rows as heap PlayerRecords, each owning a PlayerContext that keeps the row's
 * state. Views get each record through Qt::UserRole as a copy whose context pointer still points
 * at the shared context. Status words, copy marks and clicks go to the row's context, and the row
 * is then repainted. Delete, backup and restore run the context's work on the operations pool and
 * report back through operationDone. Because that connection is queued, onOperationDone finds the
 * row again by its context on the model's thread. busyCount counts the backups and restores in
 * flight.
 */
#include "orvplayermodel.h"

#include "managervboxtool.h"
#include "playerpainter.h"

#include <QColor>
#include <QFont>
#include <QThreadPool>
#include <QTimer>

namespace OrvMulti {

namespace {
// startDelete refuses the row of this machine.
const char *const kFirstVm = "Orvanta_0";
enum OperationKind
{
    DeleteOperation = 0,
    BackupOperation = 1,
    RestoreOperation = 2
};
} // namespace

OrvPlayerModel::OrvPlayerModel(QObject *parent) : QAbstractTableModel(parent)
{
    qRegisterMetaType<PlayerRecord>("PlayerRecord");
    // operationDone is emitted from pool threads. Queuing it makes onOperationDone run on the
    // model's thread, where the rows may be changed.
    connect(this, &OrvPlayerModel::operationDone, this, &OrvPlayerModel::onOperationDone,
            Qt::QueuedConnection);
}

OrvPlayerModel::~OrvPlayerModel()
{
    // A worker still running reads its row and reports to this model: both must outlive it.
    operations.waitForDone();
    for (PlayerRecord *record : records) {
        delete record->context;
        delete record;
    }
}

int OrvPlayerModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : records.size();
}

int OrvPlayerModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant OrvPlayerModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= records.size())
        return QVariant();
    const PlayerRecord *record = records.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // An empty display text leaves each cell's drawing to the delegate.
        return QString(QLatin1String(""));
    case Qt::FontRole:
        return index.column() == 2 ? QVariant(PlayerPainter::cellFont()) : QVariant(QString());
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        return QColor(Qt::white);
    case Qt::UserRole:
        // The view gets a copy, so changes must go through setData. The copy's context pointer is
        // the live one.
        return QVariant::fromValue(*record);
    case Qt::ToolTipRole:
        // A broken instance says why on every cell of its row.
        if (!record->problem.isEmpty())
            return record->problem;
        return record->notice.isEmpty() ? QVariant() : QVariant(record->notice);
    default:
        return QVariant();
    }
}

bool OrvPlayerModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= records.size())
        return false;
    PlayerRecord *record = records.at(index.row());
    if (index.column() == 1 && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        record->title = value.toString();
        if (record->context) {
            record->context->setRecordTitle(record->title);
            // Only an edit recreates a pending shortcut. A Qt::DisplayRole write just updates the
            // title.
            if (role == Qt::EditRole)
                record->context->recreateLinkIfPending();
        }
        emit dataChanged(index, index);
        return true;
    }
    if (index.column() == 0 && role == Qt::UserRole) {
        record->selected = value.toBool();
        if (record->context)
            record->context->setRecordSelected(record->selected);
        emit dataChanged(index, index);
        return true;
    }
    return false;
}

Qt::ItemFlags OrvPlayerModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return QAbstractTableModel::flags(index);
    if (index.column() == 1)
        return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

void OrvPlayerModel::addRecords(const QList<PlayerRecord> &list, PlayerStateKind initial)
{
    QList<PlayerRecord> withContexts;
    for (PlayerRecord record : list) {
        // Each row gets a new context in state `initial`, built from a copy of its record.
        record.context = new PlayerContext(makePlayerState(initial, PlayerPainter::instance()), record, this);
        withContexts << record;
    }
    addRecords(withContexts);
}

void OrvPlayerModel::addRecords(const QList<PlayerRecord> &list)
{
    // Rows are appended under a full model reset, so views rebuild every row.
    beginResetModel();
    for (const PlayerRecord &record : list)
        records << new PlayerRecord(record);
    endResetModel();
}

void OrvPlayerModel::removeRecord(int row)
{
    if (row < 0 || row >= records.size())
        return;
    beginResetModel();
    // The context's state is cleared before the context is deleted.
    PlayerRecord *record = records.takeAt(row);
    if (record->context) {
        record->context->clearState();
        delete record->context;
    }
    delete record;
    endResetModel();
}

void OrvPlayerModel::setAllSelected(bool selected)
{
    beginResetModel();
    for (PlayerRecord *record : records) {
        record->selected = selected;
        if (record->context)
            record->context->setRecordSelected(selected);
    }
    endResetModel();
}

void OrvPlayerModel::setRowVm(int row, const QString &vm)
{
    if (row < 0 || row >= records.size())
        return;
    // No dataChanged is emitted here, so views repaint the row only on a later signal.
    records.at(row)->vm = vm;
    if (records.at(row)->context)
        records.at(row)->context->setRecordVm(vm);
}

// Returns the first matching row, or -1. contextAt(-1) returns null, so callers need no separate
// check.
int OrvPlayerModel::rowOfVm(const QString &vm) const
{
    for (int i = 0; i < records.size(); ++i) {
        if (records.at(i)->vm == vm)
            return i;
    }
    return -1;
}

int OrvPlayerModel::rowOfTitle(const QString &title) const
{
    for (int i = 0; i < records.size(); ++i) {
        if (records.at(i)->title == title)
            return i;
    }
    return -1;
}

int OrvPlayerModel::rowOfContext(const PlayerContext *context) const
{
    for (int i = 0; i < records.size(); ++i) {
        if (records.at(i)->context == context)
            return i;
    }
    return -1;
}

PlayerContext *OrvPlayerModel::contextAt(int row) const
{
    return row >= 0 && row < records.size() ? records.at(row)->context : nullptr;
}

void OrvPlayerModel::repaintRow(int row)
{
    if (row >= 0 && row < records.size())
        emit dataChanged(index(row, 0), index(row, kColumns - 1));
}

bool OrvPlayerModel::applyStatusWord(const QString &vm, const QString &word)
{
    if (vm.isEmpty())
        return false;
    const int row = rowOfVm(vm);
    PlayerContext *context = contextAt(row);
    if (!context)
        return false;
    bool delayedStop = false;
    // The serial returned for this word is handed back to applyDelayedStop when the timer fires.
    const quint64 serial = context->onStatusWord(word, &delayedStop);
    repaintRow(row);
    if (delayedStop) {
        // The timer looks the row up again by vm, because rows may be removed or reordered before
        // it fires. If the machine's row is gone, nothing happens.
        QTimer::singleShot(kDelayedStopMs, this, [this, vm, serial] {
            const int now = rowOfVm(vm);
            PlayerContext *current = contextAt(now);
            if (current && current->applyDelayedStop(serial))
                repaintRow(now);
        });
    }
    return true;
}

bool OrvPlayerModel::markCopySource(const QString &title)
{
    const int row = rowOfTitle(title);
    PlayerContext *context = contextAt(row);
    // False when no row has this title, or when the row's context does not take the copy trigger.
    if (!context || !context->fire(PlayerTrigger::CopyRequested))
        return false;
    repaintRow(row);
    return true;
}

bool OrvPlayerModel::startDelete(int row)
{
    PlayerContext *context = contextAt(row);
    // Only a stopped row may be deleted, and never the row of the first machine.
    if (!context || context->currentKind() != PlayerStateKind::Stop ||
        context->playerRecord().vm == QLatin1String(kFirstVm))
        return false;
    if (!context->fire(PlayerTrigger::DeleteConfirmed))
        return false;
    repaintRow(row);
    // The row's state stays current until the result is back: status words leave it alone.
    operations.start([this, context] {
        const bool ok = context->runDelete();
        // The reason of a refusal (the instance's emulator runs), or after a delete where the user's files
        // in its shares were kept, travels with the result.
        emit operationDone(reinterpret_cast<quintptr>(context), DeleteOperation, ok,
                           VBoxTool::instance().lastError());
    });
    return true;
}

bool OrvPlayerModel::startBackupOrRestore(int row, bool backup, const QString &path)
{
    PlayerContext *context = contextAt(row);
    if (!context || context->currentKind() != PlayerStateKind::Stop)
        return false;
    if (!context->fire(backup ? PlayerTrigger::BackupChosen : PlayerTrigger::RestoreChosen))
        return false;
    // busyCount counts only backups and restores. onOperationDone lowers it even when the row has
    // vanished.
    ++busyCount;
    repaintRow(row);
    operations.start([this, context, path, backup] {
        const bool ok = context->runBackupOrRestore(path);
        // The tool's error text belongs to this thread: it travels with the result.
        emit operationDone(reinterpret_cast<quintptr>(context), backup ? BackupOperation : RestoreOperation,
                           ok, ok ? QString() : VBoxTool::instance().lastError());
    });
    return true;
}

void OrvPlayerModel::onOperationDone(quintptr contextId, int kind, bool ok, const QString &detail)
{
    // A row removed in the meantime gives -1 and a null context.
    const int row = rowOfContext(reinterpret_cast<const PlayerContext *>(contextId));
    PlayerContext *context = contextAt(row);
    if (kind != DeleteOperation)
        --busyCount;
    if (!context)
        return;
    if (kind == DeleteOperation) {
        m_lastResultText = detail;
        // The title is copied before removeRecord deletes the context.
        const QString title = context->playerRecord().title;
        if (ok) {
            // removeSignal goes out while the row still exists. deleteResult follows with the same
            // row number, which after a success names a row that is already removed.
            emit removeSignal(row);
            removeRecord(row);
        } else {
            context->fire(PlayerTrigger::DeleteFailed);
            repaintRow(row);
        }
        emit deleteResult(row, title, ok);
        return;
    }
    m_lastResultText = detail;
    context->fire(PlayerTrigger::BackupRestoreEnded);
    repaintRow(row);
    emit backupOrRestoreResult(row, kind == BackupOperation, ok);
}

void OrvPlayerModel::DataChangedSlot(int top, int left, int bottom, int right)
{
    if (top < 0 || top >= records.size())
        return;
    // The bottom is clamped to the last row. For example, with 5 rows, DataChangedSlot(3, 0, 9, 3)
    // reports rows 3 to 4.
    emit dataChanged(index(top, left), index(qMin(bottom, records.size() - 1), right));
}

void OrvPlayerModel::startOrCloseSlot(const QModelIndex &index)
{
    if (PlayerContext *context = contextAt(index.row())) {
        // The context decides from its own state whether the click starts or closes.
        context->onActionClicked();
        repaintRow(index.row());
    }
}

void OrvPlayerModel::createLinkSlot(const QModelIndex &index)
{
    if (PlayerContext *context = contextAt(index.row()))
        context->createDesktopLink();
}

void OrvPlayerModel::StartPlayerNowSlot(int row)
{
    if (PlayerContext *context = contextAt(row)) {
        context->startNow();
        repaintRow(row);
    }
}

void OrvPlayerModel::WaitToStartSlot(int row)
{
    if (PlayerContext *context = contextAt(row)) {
        context->queueForStart();
        repaintRow(row);
    }
}

} // namespace OrvMulti
