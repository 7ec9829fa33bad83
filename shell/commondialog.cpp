#include "commondialog.h"
#include "screenfit.h"
#include "ui_commondialog.h"

#include "dialogtype.h"
#include "foreigntext.h"

CommonDialog::CommonDialog(QString msg, int type, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint), ui(new Ui::CommonDialog), m_type(type)
{
    // Whatever the scale factor and screen, the dialog lies on the screen it opens on.
    ScreenFit::keepOnScreen(this);
    ui->setupUi(this);

    ui->operator_normal->hide();
    ui->operator_error->hide();
    ui->operator_cleardata->hide();
    ui->operator_memory->hide();
    // Messages may carry another party's text (a server's answer, a tool's error, a guest's name): as
    // plain text, never as markup.
    ForeignText::show(ui->dlg_msg, msg);
    // The message keeps clear of the dialog's edges: 24 pixels each side, and the room between the
    // title row and the buttons (four lines) in height.
    ui->dlg_msg->setGeometry(24, 40, width() - 48, 92);

    switch (static_cast<DialogType>(type)) {
    case DialogType::MemoryWarning:
        // "continue" goes on with the start (reject); "cancel" gives up (accept).
        ui->operator_memory->show();
        break;
    case DialogType::ErrorCode:
    case DialogType::Message:
        ui->btn_error_confirm->setText(tr("confirm"));
        ui->operator_error->show();
        break;
    case DialogType::ErrorCodeTutorial:
        ui->btn_error_confirm->setText(tr("tutorial"));
        ui->operator_error->show();
        break;
    case DialogType::Confirm:
        ui->operator_normal->show();
        break;
    case DialogType::ClearData:
        ui->operator_cleardata->show();
        break;
    default:
        // Any other kind has no row: only the close button (and Esc) end the dialog.
        break;
    }

    connect(ui->btn_normal_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btn_normal_confirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btn_error_confirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btn_clear_backup, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btn_clear_update, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btn_memory_continue, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btn_memory_cancel, &QPushButton::clicked, this, &QDialog::accept);
}

CommonDialog::~CommonDialog() = default;

void CommonDialog::on_dlg_close_clicked()
{
    // An error notice is acknowledged by closing it, so that the caller's error path runs.
    const auto kind = static_cast<DialogType>(m_type);
    if (kind == DialogType::ErrorCode || kind == DialogType::ErrorCodeTutorial)
        accept();
    else
        reject();
}
