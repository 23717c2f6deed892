#include "platform/MenuBarExtra/PointerPressWatch.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include <xcb/xcb.h>

namespace berthkeep {

namespace {

xcb_connection_t* x11Connection() {
    if (qGuiApp == nullptr) {
        return nullptr;
    }
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

} // namespace

PointerPressWatch::PointerPressWatch(std::function<void(const QPoint&)> pressed)
    : m_pressed(std::move(pressed)) {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        return;
    }
    // Synchronous, so each press waits for this program to let it go on.
    const xcb_void_cookie_t cookie = xcb_grab_button_checked(
        connection, 0, rootWindow(connection), XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_SYNC,
        XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_BUTTON_INDEX_ANY, XCB_MOD_MASK_ANY);
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(connection, cookie), &std::free);
    m_grabbed = !error;
    if (m_grabbed) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

PointerPressWatch::~PointerPressWatch() {
    if (!m_grabbed) {
        return;
    }
    QCoreApplication::instance()->removeNativeEventFilter(this);
    if (xcb_connection_t* connection = x11Connection()) {
        xcb_ungrab_button(connection, XCB_BUTTON_INDEX_ANY, rootWindow(connection),
                          XCB_MOD_MASK_ANY);
        // A press caught as the watch ends goes on too.
        xcb_allow_events(connection, XCB_ALLOW_REPLAY_POINTER, XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
}

bool PointerPressWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_BUTTON_PRESS) {
        return false;
    }
    const auto* press = static_cast<const xcb_button_press_event_t*>(message);
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr || press->event != rootWindow(connection)) {
        return false;
    }
    // On to the window beneath before anything else: the pointer waits.
    xcb_allow_events(connection, XCB_ALLOW_REPLAY_POINTER, press->time);
    xcb_flush(connection);
    // Scrolling is no press.
    if (press->detail <= 3) {
        m_pressed(QPoint(press->root_x, press->root_y));
    }
    return true;
}

} // namespace berthkeep
