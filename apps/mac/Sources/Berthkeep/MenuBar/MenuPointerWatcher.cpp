/*
 * Forwards pointer events to the report callback, whose result decides whether the event is
 * swallowed. As an application-wide event filter, it passes on every mouse, wheel, enter and leave
 * event sent to a window object. A PointerPressWatch feeds screen-wide presses to the same
 * callback with no window and no button.
 */
#include "Berthkeep/MenuBar/MenuPointerWatcher.hpp"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

#include <utility>

#include "platform/MenuBarExtra/PointerPressWatch.hpp"

namespace berthkeep {

MenuPointerWatcher::MenuPointerWatcher(Report report, QObject* parent)
    : QObject(parent)
    , m_report(std::move(report))
    , m_pressWatch(std::make_unique<PointerPressWatch>([this](const QPoint& screenPosition) {
        m_report(nullptr, screenPosition, QEvent::MouseButtonPress, Qt::NoButton);
    })) {
    // Filtering at the application level sees events to every window, a card's menu included.
    QCoreApplication::instance()->installEventFilter(this);
}

MenuPointerWatcher::~MenuPointerWatcher() = default;

bool MenuPointerWatcher::eventFilter(QObject* watched, QEvent* event) {
    // Events to widgets pass through untouched; only window objects are reported.
    if (!watched->isWindowType()) {
        return false;
    }
    const auto* window = static_cast<const QWindow*>(watched);
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        return m_report(window, mouse->globalPosition().toPoint(), event->type(), mouse->button());
    }
    case QEvent::Wheel:
        return m_report(window, static_cast<QWheelEvent*>(event)->globalPosition().toPoint(),
                        event->type(), Qt::NoButton);
    case QEvent::Enter:
        return m_report(window, static_cast<QEnterEvent*>(event)->globalPosition().toPoint(),
                        event->type(), Qt::NoButton);
    case QEvent::Leave:
        // A leave carries no position, so an empty point is reported.
        return m_report(window, QPoint(), event->type(), Qt::NoButton);
    default:
        return false;
    }
}

} // namespace berthkeep
