/*
 * Builds a feedback form and a small pop-up of help entries, both laid out in code with fixed
 * geometry and style sheets. FeedbackDialog checks its two fields against their placeholder texts,
 * lets FeedbackRequest classify the contact and build a form-encoded body, and posts it through
 * its CheckedFetchRunner. replyFinished then shows one message with the outcome and emits
 * feedbackSent. FeedbackPopuMenu sizes itself to its widest entry, and each click closes it before
 * opening a web page or running the feedback form modally.
 */
#include "feedbackdialog.h"

#include "commondialog.h"
#include "dialogtype.h"
#include "reportbuilder.h"
#include "serverconfig.h"
#include "vboxerrordialog.h"

#include <QDebug>
#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTextEdit>
#include <QUrl>

const char *const FeedbackPopuMenu::kFaqUrl = "https://www.halvora.example/question/question.html";
const char *const FeedbackPopuMenu::kForumUrl = "https://forum.halvora.example/";

namespace {
const char *const kDialogStyle = "QDialog{ background: #343841; border: 1px solid #111518; }";
const char *const kReturnStyle =
    "QPushButton{ background: transparent url(:/images/fun_dialog_return.png); border: none; }"
    "QPushButton:hover{ background: transparent url(:/images/fun_dialog_return_hover.png); }";
const char *const kFieldStyle =
    "border: none; background: #2d3037; color: #7a7d8b; font: 16px; padding: 10px;";
const char *const kSubmitStyle =
    "QPushButton{ background: #0190ff; border-radius: 2px; color: white; font: 18px \"黑体\"; border: none; }"
    "QPushButton:hover{ background: #44aeff; } QPushButton:pressed{ background: #007ae7; }";
const char *const kEntryStyle =
    "QPushButton{ border: none; background: transparent; color: #7a7d8d; font: 16px \"黑体\"; "
    "text-align: left; padding-left: 13px; } QPushButton:hover{ color: #ffffff; }";
// The longest answer read: the API server's verdict is a few bytes.
constexpr qint64 kMaxAnswerBytes = 4096;
} // namespace

FeedbackDialog::FeedbackDialog(QWidget *parent) : FuncBaseDialog(parent, 30, 43, 20, 44)
{
    setObjectName(QStringLiteral("FeedbackDialog"));
    resize(740, 680);
    setStyleSheet(QLatin1String(kDialogStyle));
    setWindowTitle(QStringLiteral("Dialog"));
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("btn_close"));
    m_close->setGeometry(30, 20, 13, 22);
    m_close->setStyleSheet(QLatin1String(kReturnStyle));
    auto *title = new QLabel(tr("feedback"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setGeometry(60, 20, 620, 20);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: white; font: 20px \"黑体\"; background: transparent;"));
    auto *line = new QWidget(this);
    line->setObjectName(QStringLiteral("line"));
    line->setGeometry(1, 60, 738, 1);
    line->setStyleSheet(QStringLiteral("background: #3d4248;"));
    m_content = new QTextEdit(this);
    m_content->setObjectName(QStringLiteral("text_content"));
    m_content->setGeometry(20, 80, 700, 200);
    m_content->setStyleSheet(QLatin1String(kFieldStyle));
    // Pasted markup arrives as plain text, so the posted body holds only what the user sees.
    m_content->setAcceptRichText(false);
    m_information = new QLineEdit(this);
    m_information->setObjectName(QStringLiteral("text_information"));
    m_information->setGeometry(20, 290, 700, 64);
    m_information->setStyleSheet(QLatin1String(kFieldStyle));
    m_submit = new QPushButton(tr("commit"), this);
    m_submit->setObjectName(QStringLiteral("btn_submit"));
    m_submit->setGeometry(20, 384, 700, 44);
    m_submit->setStyleSheet(QLatin1String(kSubmitStyle));

    // The validator is parented to the line edit, which owns and deletes it; typed contact text
    // must fit FeedbackRequest's pattern.
    m_information->setValidator(new QRegularExpressionValidator(
        QRegularExpression(FeedbackRequest::validatorPattern()), m_information));
    // The placeholders are real field text rather than placeholder hints, so the event filter and
    // the submit checks compare against these same translated strings.
    m_content->setPlainText(tr("feedback_content_init"));
    m_information->setText(tr("feedback_information_init"));
    m_content->installEventFilter(this);
    m_information->installEventFilter(this);
    // connectSlotsByName wires on_btn_close_clicked and on_btn_submit_clicked through the object
    // names btn_close and btn_submit set above; renaming either button silently drops its slot.
    connect(&m_posts, &CheckedFetchRunner::finished, this, &FeedbackDialog::replyFinished);
    QMetaObject::connectSlotsByName(this);
}

FeedbackDialog::~FeedbackDialog()
{
    // A post that finishes after the dialog has gone must reach none of its handlers.
    disconnect(&m_posts, nullptr, this, nullptr);
}

// Focusing a field that holds its placeholder empties it, and leaving it empty puts the
// placeholder back, so at submit a field holds either user text or exactly its placeholder.
bool FeedbackDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content) {
        const QString initial = tr("feedback_content_init");
        if (event->type() == QEvent::FocusIn && m_content->toPlainText() == initial)
            m_content->clear();
        else if (event->type() == QEvent::FocusOut && m_content->toPlainText().isEmpty())
            m_content->setPlainText(initial);
    } else if (watched == m_information) {
        const QString initial = tr("feedback_information_init");
        if (event->type() == QEvent::FocusIn && m_information->text() == initial)
            m_information->clear();
        else if (event->type() == QEvent::FocusOut && m_information->text().isEmpty())
            m_information->setText(initial);
    }
    // The event is never consumed here; the base class still decides.
    return FuncBaseDialog::eventFilter(watched, event);
}

void FeedbackDialog::showMessage(const QString &text)
{
    // Runs a nested event loop until the user dismisses the message.
    CommonDialog dialog(text, static_cast<int>(DialogType::Message), this);
    dialog.exec();
}

void FeedbackDialog::on_btn_close_clicked()
{
    close();
}

void FeedbackDialog::on_btn_submit_clicked()
{
    const QString text = m_content->toPlainText();
    const QString contact = m_information->text();
    // An empty or unchanged field counts as missing; a text of only spaces passes this check.
    if (text.isEmpty() || text == tr("feedback_content_init")) {
        showMessage(tr("please_check"));
        return;
    }
    if (contact.isEmpty() || contact == tr("feedback_information_init")) {
        showMessage(tr("please_check_contact_info"));
        return;
    }
    // A contact that fits none of the known kinds gets the same message as an empty field.
    const FeedbackRequest::ContactKind kind = FeedbackRequest::contactKind(contact);
    if (kind == FeedbackRequest::NoContact) {
        showMessage(tr("please_check_contact_info"));
        return;
    }
    // The kind travels as an int and is cast back in sendFeedback.
    sendFeedback(kind);
}

void FeedbackDialog::sendFeedback(int kind)
{
    // The fields are read again here, and this public method does no checks of its own, so direct
    // callers must check first.
    const QByteArray body =
        FeedbackRequest::body(m_content->toPlainText(), m_information->text(),
                              static_cast<FeedbackRequest::ContactKind>(kind), ReportIdentity::current());
    CheckedFetchRunner::Request request;
    request.url = ServerConfig::baseApiUrl();
    request.server = QUrl(ServerConfig::apiServer());
    request.body = body;
    request.postType = QByteArrayLiteral("application/x-www-form-urlencoded");
    // No more than 4096 bytes of the answer are read.
    request.bodyLimit = kMaxAnswerBytes;
    // A server that never answers, or answers too slowly, ends as a failed post after the configured wait.
    request.timeoutMs = ServerConfig::replyTimeoutMs();
    // Returns at once; the outcome arrives later through the finished signal into replyFinished.
    m_posts.post(request);
}

// The post id is ignored, so two quick submits each produce their own message.
void FeedbackDialog::replyFinished(int, const CheckedFetchRunner::Outcome &outcome)
{
    const bool ok = outcome.ok();
    // Logs, for example, "Feedback   : post failed: " followed by the outcome's reason.
    qInfo().noquote() << QStringLiteral("Feedback   : post ") +
                             (ok ? QStringLiteral("sent") : QStringLiteral("failed: ") + outcome.why());
    // The message runs its own loop; this dialog may be closed meanwhile, never destroyed (the caller's
    // exec has not returned yet).
    if (ok) {
        showMessage(tr("send successfully"));
        // Only success closes the form; a failure keeps both texts for another try.
        close();
    } else {
        showMessage(tr("send failed"));
    }
    // Emitted only after the outcome message has been dismissed.
    emit feedbackSent(ok);
}

FeedbackPopuMenu::FeedbackPopuMenu(QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setObjectName(QStringLiteral("FeedbackPopuMenu"));
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    // Each entry gives the object name, the untranslated text marked for translation so tr can
    // find it, and the button's top and height.
    const struct
    {
        const char *name;
        const char *text;
        int y;
        int h;
    } entries[] = {{"pushButton_FAQ", QT_TR_NOOP("常见问题"), 7, 35},
                   {"pushButton_feendback", QT_TR_NOOP("反馈建议"), 43, 35},
                   {"pushButton_qq", QT_TR_NOOP("客服 QQ"), 79, 34},
                   {"pushButton_bbs", QT_TR_NOOP("交流论坛"), 115, 34}};
    QPushButton *buttons[4];
    // 93 pixels wide, or as wide as the longest entry needs (13 pixels of room on either side of it):
    // the English texts are longer than the ones the pop-up was drawn for.
    int width = 93;
    for (int i = 0; i < 4; ++i) {
        buttons[i] = new QPushButton(tr(entries[i].text), this);
        buttons[i]->setObjectName(QLatin1String(entries[i].name));
        buttons[i]->setStyleSheet(QLatin1String(kEntryStyle));
        buttons[i]->setFocusPolicy(Qt::NoFocus);
        // Polishing applies the style sheet's font first, so the width is measured with the font
        // the button will draw with.
        buttons[i]->ensurePolished();
        // Example: a text 100 pixels wide gives 100 + 26 + 2 = 128, above 93, so the pop-up
        // becomes 128 wide; the 2 covers the one-pixel inset on each side of every button.
        width = qMax(width, buttons[i]->fontMetrics().horizontalAdvance(buttons[i]->text()) + 2 * 13 + 2);
    }
    resize(width, 152);
    setMinimumSize(width, 78);
    // The maximum height matches the background's 187 pixels, while the pop-up opens at 152.
    setMaximumSize(width, 187);
    setWindowOpacity(1.0);
    auto *background = new QWidget(this);
    background->setObjectName(QStringLiteral("widget"));
    background->setGeometry(0, 0, width, 187);
    background->setAttribute(Qt::WA_StyledBackground);
    background->setStyleSheet(QStringLiteral(
        "#widget{ border-image: url(:/images/popup_menu_background); background-color: transparent; }"));
    // Created after the buttons, the background would cover them; lowering it puts it beneath
    // every sibling.
    background->lower();
    for (int i = 0; i < 4; ++i)
        buttons[i]->setGeometry(1, entries[i].y, width - 2, entries[i].h);
    // The one-pixel separators fall exactly between entries: the first entry spans 7 to 42 and the
    // second starts at 43.
    for (const auto &sep :
         {std::make_pair("label_2", 42), std::make_pair("label_3", 78), std::make_pair("label_4", 114)}) {
        auto *label = new QLabel(this);
        label->setObjectName(QLatin1String(sep.first));
        label->setGeometry(1, sep.second, width - 2, 1);
        label->setStyleSheet(QStringLiteral("background: #3d4248;"));
    }
    connect(buttons[0], &QPushButton::clicked, this, &FeedbackPopuMenu::faqBtnClick);
    connect(buttons[1], &QPushButton::clicked, this, &FeedbackPopuMenu::feedbackBtnClick);
    connect(buttons[2], &QPushButton::clicked, this, &FeedbackPopuMenu::qqBtnClick);
    connect(buttons[3], &QPushButton::clicked, this, &FeedbackPopuMenu::bbsBtnClick);
}

void FeedbackPopuMenu::faqBtnClick(bool)
{
    // Each entry closes the pop-up before acting, so it does not stay open over the browser or the
    // form.
    close();
    QDesktopServices::openUrl(QUrl(QLatin1String(kFaqUrl)));
}

void FeedbackPopuMenu::feedbackBtnClick(bool)
{
    close();
    // Parentless and modal: this slot returns only once the form is closed.
    FeedbackDialog dialog(nullptr);
    dialog.exec();
}

void FeedbackPopuMenu::qqBtnClick()
{
    close();
    // The service chat entry opens the address shared with VBoxErrorDialog.
    QDesktopServices::openUrl(QUrl(QLatin1String(VBoxErrorDialog::kServiceUrl)));
}

void FeedbackPopuMenu::bbsBtnClick(bool)
{
    close();
    QDesktopServices::openUrl(QUrl(QLatin1String(kForumUrl)));
}
