#pragma once

#include <QEvent>
#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>

class QWindow;

namespace berthkeep {

class PointerPressWatch;

// Reports where the window system puts the pointer, from the mouse events it
// hands to any window of the program: the menu panel and a card's menu alike.
// Only events to windows count: the enter and leave events Qt makes up for
// widgets that move under a still pointer say nothing of the pointer, and an
// offscreen window's enter event carries a place of its own. Each is reported
// before the window hands it on, so a press can be kept from every widget.
// Every press on the screen is reported too, with no window, whichever window
// gets it (another program's included), before the window that gets it hears
// of it. Watches from its construction to its destruction. Main thread only.
class MenuPointerWatcher final : public QObject {
public:
    // kind: QEvent::MouseMove, a press, double click or release, QEvent::Wheel,
    // QEvent::Enter when the pointer came over the window, or QEvent::Leave
    // when it left the window (no place then). True keeps the event from the
    // window's widgets. A press heard from the whole screen has no window.
    using Report = std::function<bool(const QWindow* window, const QPoint& screenPosition,
                                      QEvent::Type kind, Qt::MouseButton button)>;

    explicit MenuPointerWatcher(Report report, QObject* parent = nullptr);
    ~MenuPointerWatcher() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Report m_report;
    std::unique_ptr<PointerPressWatch> m_pressWatch;
};

} // namespace berthkeep
