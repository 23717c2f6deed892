#include "Berthkeep/MenuBar/MenuPointerWatcher.hpp"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <utility>

namespace berthkeep {

MenuPointerWatcher::MenuPointerWatcher(Report report, QObject* parent)
    : QObject(parent)
    , m_report(std::move(report)) {
    QCoreApplication::instance()->installEventFilter(this);
}

bool MenuPointerWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWindowType()) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        m_report(static_cast<QMouseEvent*>(event)->globalPosition().toPoint(), event->type());
        break;
    case QEvent::Wheel:
        m_report(static_cast<QWheelEvent*>(event)->globalPosition().toPoint(), event->type());
        break;
    default:
        break;
    }
    return false;
}

} // namespace berthkeep
