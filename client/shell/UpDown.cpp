// SPDX-License-Identifier: MIT
#include "UpDown.h"

#include "ShellRules.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

// Builds two auto-repeating arrow buttons that share stepBy(), which rewrites the buddy box's
// text; raiseToMinimum() goes the same way with a step of zero.
UpDown::UpDown(QLineEdit *buddy, QWidget *parent) : QWidget(parent), m_buddy(buddy)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const auto &[arrow, step] : {std::pair{Qt::UpArrow, 1}, std::pair{Qt::DownArrow, -1}}) {
        auto *button = new QToolButton(this);
        button->setArrowType(arrow);
        button->setAutoRepeat(true);
        button->setFixedSize(17, 11);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this, [this, s = step] { stepBy(s); });
        layout->addWidget(button);
    }
}

void UpDown::stepBy(int step)
{
    const QString text = StepInterval(m_buddy->text(), step, m_minimum, m_maximum);
    // A step that leaves the text as it was, such as one at a bound, sends no signal.
    if (text != m_buddy->text()) {
        m_buddy->setText(text);
        // Stepping counts as typing: the bound settings value follows.
        emit m_buddy->textEdited(text);
    }
}

void UpDown::raiseToMinimum()
{
    bool ok = false;
    const int current = m_buddy->text().trimmed().toInt(&ok);
    // Text that is not a whole number stays as typed. With a minimum of 10, "5" is stepped by zero
    // and "12" is left alone.
    if (ok && current < m_minimum)
        stepBy(0);
}
