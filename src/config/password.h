// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

namespace Ui {
class password;
}

// Where the sign-in dialog sits on a screen whose available area is `available`, and where its
// picture goes inside it.
struct SignInGeometry {
    QRect dialog;     // screen coordinates
    QRect picture;    // dialog coordinates, from the size of `dialog`
    bool wideMargins; // the inner layout takes margins of 12 on very wide screens
};

SignInGeometry signInGeometry(const QSize& available);

// The picture's rectangle for a dialog of the given size; its top follows the width, not the height.
QRect signInPictureRect(const QSize& dialogSize);

// Asks for the user name and password that a device reported and compares them locally; emits
// password_right only when both match. The expected values are never shown, logged or stored.
class password : public QDialog {
    Q_OBJECT

public:
    explicit password(QWidget* parent = nullptr);
    ~password() override;

    // The credentials that must be typed; the last call wins.
    void setCredentials(const QString& user, const QString& pass);

signals:
    void password_right();

private slots:
    void surePassword();
    void on_cancel_clicked();

public slots:
    // Closing the dialog, whatever the outcome, empties both fields: nothing typed stays behind.
    void done(int result) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<Ui::password> ui;
    QString expectedUser;
    QString expectedPassword;
    QPixmap picture;
};
