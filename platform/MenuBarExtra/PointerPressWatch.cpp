/*
 * Keeps one request for copies of pointer presses on the X root window for as long as any watch
 * lives, and passes each copied press on to every watch. The first watch to register asks the X
 * server for raw button presses and installs a native event filter; the last to go removes the
 * filter and clears the request. The filter matches raw press events by the extension's opcode,
 * drops wheel buttons, asks the server where the pointer is and tells each watch still registered.
 */
#include "platform/MenuBarExtra/PointerPressWatch.hpp"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace berthkeep {

namespace {

// xcb hands back replies allocated with malloc, so std::free releases them.
template <typename T> using XReply = std::unique_ptr<T, decltype(&std::free)>;

// Null without a QGuiApplication or off the X11 platform; every step below then fails quietly.
xcb_connection_t* x11Connection() {
    if (qGuiApp == nullptr) {
        return nullptr;
    }
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* connection) {
    // Uses the root of the first screen listed in the connection setup.
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// The copies of the presses, asked for once for every watch that lives: the
// program has one such request on the root window, which a second would
// replace and the first watch to end would take back.
class PressCopies final : public QAbstractNativeEventFilter {
public:
    static PressCopies& shared() {
        static PressCopies copies;
        return copies;
    }

    bool add(PointerPressWatch* watch) {
        // Only the first watch makes the request; if it fails the watch is not added and the
        // filter stays uninstalled.
        if (m_watches.empty() && !ask(true)) {
            return false;
        }
        if (m_watches.empty()) {
            QCoreApplication::instance()->installNativeEventFilter(this);
        }
        m_watches.push_back(watch);
        return true;
    }

    void remove(PointerPressWatch* watch) {
        std::erase(m_watches, watch);
        // Once the application object is gone, neither the filter nor the request is touched.
        if (m_watches.empty() && QCoreApplication::instance() != nullptr) {
            QCoreApplication::instance()->removeNativeEventFilter(this);
            ask(false);
        }
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_ge_generic_event_t*>(message);
        // Masking with 0x7f clears the flag for events sent by another client, so those match too.
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC || event->extension != m_opcode ||
            event->event_type != XCB_INPUT_RAW_BUTTON_PRESS) {
            return false;
        }
        // Buttons 4 to 7 turn the wheel.
        const uint32_t button =
            static_cast<const xcb_input_raw_button_press_event_t*>(message)->detail;
        xcb_connection_t* connection = x11Connection();
        // Returning true keeps Qt from handling the copy any further, wheel turns included.
        if ((button >= 4 && button <= 7) || connection == nullptr) {
            return true;
        }
        // The copy tells no place; the pointer is still there.
        const XReply<xcb_query_pointer_reply_t> pointer(
            xcb_query_pointer_reply(connection,
                                    xcb_query_pointer(connection, rootWindow(connection)), nullptr),
            &std::free);
        if (!pointer) {
            return true;
        }
        const QPoint at(pointer->root_x, pointer->root_y);
        // A watch told may end another.
        for (PointerPressWatch* watch : std::vector(m_watches)) {
            if (std::find(m_watches.begin(), m_watches.end(), watch) != m_watches.end()) {
                watch->notePressed(at);
            }
        }
        return true;
    }

private:
    bool ask(bool on) {
        xcb_connection_t* connection = x11Connection();
        if (connection == nullptr) {
            return false;
        }
        if (on) {
            const xcb_query_extension_reply_t* extension =
                xcb_get_extension_data(connection, &xcb_input_id);
            if (extension == nullptr || !extension->present) {
                return false;
            }
            // Kept to tell this extension's generic events apart at the check above.
            m_opcode = extension->major_opcode;
            // No lower version than Qt may have asked for on this connection:
            // the X server refuses one.
            const XReply<xcb_input_xi_query_version_reply_t> version(
                xcb_input_xi_query_version_reply(
                    connection, xcb_input_xi_query_version(connection, 2, 4), nullptr),
                &std::free);
            // The server answers with the version it supports; anything under 2 has no raw events.
            if (!version || version->major_version < 2) {
                return false;
            }
        }
        // The mask header with a length of 1 is followed by one 32-bit word; a zero word clears
        // the selection.
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } request{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                  on ? uint32_t{XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS} : 0u};
        // The checked request waits for the server's reply, so a refusal shows up here as an
        // error.
        const XReply<xcb_generic_error_t> error(
            xcb_request_check(connection,
                              xcb_input_xi_select_events_checked(connection, rootWindow(connection),
                                                                 1, &request.head)),
            &std::free);
        return !error;
    }

    std::vector<PointerPressWatch*> m_watches;
    uint8_t m_opcode = 0;
};

} // namespace

// m_pressed is declared before m_hears, so the callback is in place before add can register this
// watch.
PointerPressWatch::PointerPressWatch(std::function<void(const QPoint&)> pressed)
    : m_pressed(std::move(pressed))
    , m_hears(PressCopies::shared().add(this)) {}

PointerPressWatch::~PointerPressWatch() {
    // A watch whose add failed was never registered.
    if (m_hears) {
        PressCopies::shared().remove(this);
    }
}

} // namespace berthkeep
