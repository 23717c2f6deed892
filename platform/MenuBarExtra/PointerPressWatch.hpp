#pragma once

#include <QPoint>

#include <functional>

namespace berthkeep {

// Hears of every press of a pointer button on the X server's screen, over
// whatever window, while it lives, and holds none back: the X server sends a
// copy of each press (an XInput 2 raw event, asked for on the root window)
// beside the press itself, whoever gets that. The copy comes in line with the
// program's other window-system events, so a press is heard before what it
// brings about (a window it closes, the pointer over another). Scrolling is
// no press. Off X11, or where the X server has no XInput 2, it hears nothing.
// Main thread only.
class PointerPressWatch final {
public:
    explicit PointerPressWatch(std::function<void(const QPoint& screenPosition)> pressed);
    ~PointerPressWatch();
    PointerPressWatch(const PointerPressWatch&) = delete;
    PointerPressWatch& operator=(const PointerPressWatch&) = delete;

    // Whether presses are heard here at all.
    bool hears() const { return m_hears; }
    void notePressed(const QPoint& screenPosition) const { m_pressed(screenPosition); }

private:
    std::function<void(const QPoint&)> m_pressed;
    bool m_hears = false;
};

} // namespace berthkeep
