// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers for GUI tests: answering modal message boxes and finding form widgets by object name.

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

// While it lives, answers every modal message box that the code under test opens and records what
// each one showed. It polls from a timer, which keeps running inside the box's own event loop, so a
// box opened by a synchronous call (QMessageBox::warning and friends) is answered before that call
// returns and is already recorded when the action that opened it returns.
class ModalAnswerer : public QObject {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QPointer<QWidget> parent;
        QMessageBox::StandardButton pressed = QMessageBox::NoButton;
        QString pressedText;
    };

    // `answer` is the button to press; NoButton presses the box's default button, or its escape
    // button, or its first button.
    explicit ModalAnswerer(QMessageBox::StandardButton answer = QMessageBox::NoButton, int pollMs = 10)
        : m_answer(answer)
    {
        m_timer.setInterval(pollMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }
    // Presses the button with this text (a box's own buttons, which are no standard ones).
    explicit ModalAnswerer(const QString& buttonText) : ModalAnswerer() { m_answerText = buttonText; }

    // Runs while a box is open, before it is answered: lets a test look at the state behind it.
    void setInspector(std::function<void(QMessageBox*)> inspector) { m_inspector = std::move(inspector); }

    const QList<Box>& boxes() const { return m_boxes; }
    int count() const { return m_boxes.size(); }
    void clear() { m_boxes.clear(); }

private:
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        Box seen;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        seen.parent = box->parentWidget();
        if (m_inspector)
            m_inspector(box);
        QAbstractButton* button = m_answer != QMessageBox::NoButton ? box->button(m_answer) : nullptr;
        for (QAbstractButton* own : box->buttons()) {
            if (!m_answerText.isEmpty() && own->text() == m_answerText)
                button = own;
        }
        if (button == nullptr)
            button = box->defaultButton();
        if (button == nullptr)
            button = box->escapeButton();
        if (button == nullptr && !box->buttons().isEmpty())
            button = box->buttons().constFirst();
        seen.pressed = button != nullptr ? box->standardButton(button) : QMessageBox::NoButton;
        seen.pressedText = button != nullptr ? button->text() : QString();
        m_boxes.append(seen);
        if (button != nullptr)
            button->click();
        else
            box->reject();
    }

    QTimer m_timer;
    QMessageBox::StandardButton m_answer;
    QString m_answerText;
    std::function<void(QMessageBox*)> m_inspector;
    QList<Box> m_boxes;
};

// The named child of `parent`, or null; tests QVERIFY the result.
template <typename T> T* namedChild(const QObject* parent, const char* objectName)
{
    return parent->findChild<T*>(QString::fromLatin1(objectName));
}
