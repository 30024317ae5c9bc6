// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QLineEdit;

// The small up/down arrows beside the update-interval box. They step the number in
// their buddy box within [minimum, maximum]; typing in the box stays free.
class UpDown : public QWidget
{
    Q_OBJECT

public:
    UpDown(QLineEdit *buddy, QWidget *parent = nullptr);

    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    void setMinimum(int minimum) { m_minimum = minimum; }
    void setMaximum(int maximum) { m_maximum = maximum; }

    void stepBy(int step);
    // A number below the lower bound moves up to it, as a step would move it.
    void raiseToMinimum();

private:
    QLineEdit *m_buddy;
    int m_minimum = 1;
    int m_maximum = 999;
};
