#pragma once

#include <QEvent>
#include <QObject>
#include <QPoint>

#include <functional>

namespace berthkeep {

// Reports where the window system puts the pointer, from the mouse events it
// hands to any window of the program: the menu panel and a card's menu alike.
// Only events to windows count: the enter and leave events Qt makes up for
// widgets that move under a still pointer say nothing of the pointer, and an
// offscreen window's enter event carries a place of its own. Watches from its
// construction to its destruction. Main thread only.
class MenuPointerWatcher final : public QObject {
public:
    // kind: QEvent::MouseMove, a press or release, or QEvent::Wheel.
    using Report = std::function<void(const QPoint& screenPosition, QEvent::Type kind)>;

    explicit MenuPointerWatcher(Report report, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Report m_report;
};

} // namespace berthkeep
