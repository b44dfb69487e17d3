// Answers a modal window the way a user would: a timer waits for the first
// visible modal widget that satisfies a predicate and runs an action on it.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace qvtest {

// Runs action on the first visible modal widget that satisfies pred; gives
// up (rejecting every modal widget) after half a minute of looking, so a
// broken test cannot hang (a bound on a hang only: on a loaded machine a
// window may take seconds to show).
inline void WhenModal(std::function<bool(QWidget*)> pred, std::function<void(QWidget*)> action)
{
    auto* timer = new QTimer;
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, ticks, pred, action] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible() && pred(w)) {
            timer->stop();
            timer->deleteLater();
            action(w);
            return;
        }
        if (++*ticks > 3000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "the expected modal window never showed";
            while (QWidget* m = QApplication::activeModalWidget())
                if (auto* d = qobject_cast<QDialog*>(m))
                    d->reject();
                else
                    m->close();
        }
    });
    timer->start(10);
}

} // namespace qvtest
