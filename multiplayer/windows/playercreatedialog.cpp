/*
 * A dialog that asks for an entry to copy from, offered in a combo box, and for how many copies to
 * create. The count field only accepts 1 to 10, through a validator built from CountPattern. The
 * validator lets the field be emptied while typing, so both editingFinished and losing focus put
 * "1" back. After that, count() reads the restored value instead of an empty field.
 */
#include "playercreatedialog.h"
#include "ui_playercreatedialog.h"

#include <QEvent>
#include <QListView>
#include <QRegularExpressionValidator>

namespace OrvMulti {

// With QRegularExpressionValidator the pattern must match the whole text, so "7" and "10" are
// accepted, while "0" and "11" are refused.
const char *const playerCreateDialog::CountPattern = "[1-9]|10";

playerCreateDialog::playerCreateDialog(const QStringList &sources, QWidget *parent)
    : BaseDialog(parent), ui(std::make_unique<Ui::playerCreateDialog>())
{
    ui->setupUi(this);
    fitTitle(ui->label_title);
    validator = new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(CountPattern)), this);
    ui->lineEdit_creat_number->setValidator(validator);
    ui->lineEdit_creat_number->setText(QStringLiteral("1"));
    connect(ui->lineEdit_creat_number, &QLineEdit::editingFinished, this,
            &playerCreateDialog::editingFinishedSlot);
    // The filter catches focus loss as well. An empty field is then restored even when
    // editingFinished is not emitted for text the validator does not accept.
    ui->lineEdit_creat_number->installEventFilter(this);
    ui->comboBox_copyobject->addItems(sources);
    // A list view as the popup, so that the popup takes the combo box's style sheet.
    ui->comboBox_copyobject->setView(new QListView(ui->comboBox_copyobject));
    connect(ui->pushButton_return, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->pushButton_ok, &QPushButton::clicked, this, &QDialog::accept);
}

playerCreateDialog::~playerCreateDialog() = default;

QString playerCreateDialog::source() const
{
    return ui->comboBox_copyobject->currentText();
}

int playerCreateDialog::count() const
{
    // toInt gives 0 for empty text, which the field can still hold while it has focus.
    return ui->lineEdit_creat_number->text().toInt();
}

void playerCreateDialog::restoreEmptyCount()
{
    if (ui->lineEdit_creat_number->text().isEmpty())
        ui->lineEdit_creat_number->setText(QStringLiteral("1"));
}

void playerCreateDialog::editingFinishedSlot()
{
    restoreEmptyCount();
}

bool playerCreateDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->lineEdit_creat_number && event->type() == QEvent::FocusOut)
        restoreEmptyCount();
    // The base class decides, so the focus-out event still reaches the line edit after the count
    // is restored.
    return BaseDialog::eventFilter(watched, event);
}

} // namespace OrvMulti
