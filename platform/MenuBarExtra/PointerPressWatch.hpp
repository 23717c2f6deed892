#pragma once

#include <QAbstractNativeEventFilter>
#include <QPoint>

#include <functional>

namespace berthkeep {

// Hears of every press of a pointer button on the X server's screen, over
// whatever window, while it lives: a window that holds no pointer grab hears
// of no press elsewhere. It holds a passive grab of the buttons on the root
// window and lets each press go on at once to the window beneath, as if it had
// not been there. Where another program holds that grab (a window manager),
// or off X11, it hears nothing. Main thread only.
class PointerPressWatch final : public QAbstractNativeEventFilter {
public:
    explicit PointerPressWatch(std::function<void(const QPoint& screenPosition)> pressed);
    ~PointerPressWatch() override;
    PointerPressWatch(const PointerPressWatch&) = delete;
    PointerPressWatch& operator=(const PointerPressWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void(const QPoint&)> m_pressed;
    bool m_grabbed = false;
};

} // namespace berthkeep
