// SPDX-License-Identifier: GPL-3.0-or-later
#include "password.h"
#include "ui_password.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>

namespace {

// Runs a frameless modal sign-in dialog that compares the typed text with credentials handed in
// beforehand and reports a match through password_right. setCredentials has to come before login
// is pressed, since surePassword compares with whatever is stored at that moment. Closing goes
// through done(), which empties the fields. Size and place are computed from the screen's work
// area and applied again by paintEvent.
constexpr int kWideMarginScreen = 2500;
constexpr int kWideScreen = 1500;
constexpr int kWideMargin = 12;

} // namespace

QRect signInPictureRect(const QSize& dialogSize)
{
    const int w = dialogSize.width();
    const int h = dialogSize.height();
    // Fractions are cut off, not rounded: a 496 by 405 dialog gets x 215, y 62, width 82 and
    // height 112.
    return QRect(int(w / 2.3), w / 8, w / 6, int(h / 3.6));
}

SignInGeometry signInGeometry(const QSize& available)
{
    const int W = available.width();
    const int H = available.height();
    SignInGeometry g;
    g.wideMargins = W > kWideMarginScreen;
    int width = 0;
    int height = 0;
    if (W > kWideScreen) {
        width = int((3 * W / 4) / 2.9);
        height = 3 * H / 8;
    } else {
        width = int((3 * W / 4) / 2.5);
        height = int((3 * H / 4) / 1.7);
    }
    const int x = int(W / 2 - (W / 4) / 1.7);
    // Takes off half the height used on wide screens, which centres the dialog vertically there: H
    // = 1080 gives 540 - 202 = 338.
    const int y = H / 2 - 3 * H / 16;
    g.dialog = QRect(x, y, width, height);
    g.picture = signInPictureRect(g.dialog.size());
    return g;
}

password::password(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::password>())
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    ui->NameEdit->setFocus();
    ui->passWordEdit->setEchoMode(QLineEdit::Password);
    // No input method editor: what is typed is exactly what is compared.
    ui->NameEdit->setAttribute(Qt::WA_InputMethodEnabled, false);
    ui->passWordEdit->setAttribute(Qt::WA_InputMethodEnabled, false);
    setModal(true);
    picture.load(QStringLiteral(":/icon/icon/2.png"));
    connect(ui->login, &QPushButton::clicked, this, &password::surePassword);
}

// Defined here because the unique_ptr needs the complete Ui::password to delete it, and the header
// only declares that type.
password::~password() = default;

void password::setCredentials(const QString& user, const QString& pass)
{
    expectedUser = user;
    expectedPassword = pass;
}

void password::surePassword()
{
    if (ui->NameEdit->text() == expectedUser && ui->passWordEdit->text() == expectedPassword) {
        // Closed first, so whatever the signal opens is not covered by this modal dialog.
        close();
        // The dialog result is Rejected here just as after cancel, so this signal alone tells a
        // match.
        emit password_right();
        return;
    }
    if (!ui->NameEdit->text().isEmpty()) {
        QMessageBox::warning(this, tr("警告"), tr("你的用户名或密码错误，请重试"), QMessageBox::Yes);
        ui->passWordEdit->clear();
        ui->NameEdit->clear();
        ui->NameEdit->setFocus();
        return;
    }
    QMessageBox::information(this, QStringLiteral("Prompt"), QStringLiteral("Please enter the username first"),
                             QMessageBox::Yes);
}

// Connected by setupUi through its on_<object>_<signal> name; renaming the slot or the button
// breaks the link.
void password::on_cancel_clicked()
{
    close();
}

void password::done(int result)
{
    ui->NameEdit->clear();
    ui->passWordEdit->clear();
    QDialog::done(result);
    // Hiding alone would keep a dialog that is meant to go with its closing.
    if (testAttribute(Qt::WA_DeleteOnClose))
        deleteLater();
}

void password::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    // Size and place come back from the primary screen's work area at every paint.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const SignInGeometry g = signInGeometry(screen->availableGeometry().size());
        if (g.wideMargins)
            ui->verticalLayout_2->setContentsMargins(kWideMargin, kWideMargin, kWideMargin, kWideMargin);
        resize(g.dialog.size());
        move(g.dialog.topLeft());
    }
    QPainter painter(this);
    // Uses the real size rather than g.picture: a minimum size can hold resize back, and without a
    // screen there is no g.
    painter.drawPixmap(signInPictureRect(size()), picture);
}
