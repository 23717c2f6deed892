#include "Berthkeep/Settings/WindowCloseShortcuts.hpp"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

#include <optional>
#include <utility>

namespace berthkeep {

namespace {

// Watches the key presses that reach the window: those its controls leave
// unused come up to it, whether or not the window is the active one, which a
// desktop without a window manager may never make it. Only a fresh press
// closes: a key held since before the window took the focus (the one that
// closed it last, stuck or not) repeats into it as it opens. X11 repeats a
// key as a release and a press of the same moment, which Qt does not always
// mark as a repeat.
class WindowCloseKeys final : public QObject {
public:
    explicit WindowCloseKeys(QWidget* window)
        : QObject(window)
        , m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            m_lastRelease = {key->key(), key->timestamp()};
        } else if (watched == m_window && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
            const bool repeat =
                key->isAutoRepeat() || m_lastRelease == std::pair(key->key(), key->timestamp());
            if (!repeat && ((key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) ||
                            (key->key() == Qt::Key_W && modifiers == Qt::ControlModifier))) {
                m_window->close();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_window;
    // The key last let go of, and when.
    std::optional<std::pair<int, quint64>> m_lastRelease;
};

} // namespace

void addWindowCloseShortcuts(QWidget* window) {
    window->installEventFilter(new WindowCloseKeys(window));
}

} // namespace berthkeep
