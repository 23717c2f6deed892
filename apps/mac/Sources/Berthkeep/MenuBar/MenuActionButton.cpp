/*
 * A full-width menu row button that paints its own rounded hover fill, focus ring and elided
 * title, and runs its action when clicked. Hover comes from enter and leave events, then passes an
 * optional hover gate; m_hoverShown keeps what was last painted, so showHover repaints only when
 * the gate's answer has changed. A pointer release sets m_releasedByPointer for the length of the
 * base handler, so only pointer clicks ask the click gate before the action runs.
 */
#include "Berthkeep/MenuBar/MenuActionButton.hpp"

#include <QCursor>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>

#include <cmath>

#include "Berthkeep/MenuBar/MenuBarLayout.hpp"
#include "Berthkeep/MenuBar/MenuBarPalette.hpp"
#include "Berthkeep/MenuBar/MenuBarTypography.hpp"

namespace berthkeep {

namespace {

// Title inset on each side, counted twice in both size hints.
constexpr int kSidePadding = 6;
constexpr qreal kDisabledOpacity = 0.45;

// One shape serves the fill, the focus ring and the hit test, so a press in a rounded corner
// outside it is no hit.
QPainterPath rowShape(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, MenuBarLayout::utilityHoverCornerRadius,
                        MenuBarLayout::utilityHoverCornerRadius);
    return path;
}

} // namespace

MenuActionButton::MenuActionButton(const QString& title, bool isEnabled,
                                   std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_action(std::move(action)) {
    setTitle(title);
    setFont(MenuBarTypography::utilityAction());
    setEnabled(isEnabled);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // m_releasedByPointer is true only inside mouseReleaseEvent, so click() from a key or an
        // assistive tool skips the gate.
        if (m_releasedByPointer && m_gate && !m_gate(*this)) {
            return;
        }
        // A copy: the action may hand back a state that replaces this row's.
        if (const auto action = m_action) {
            action();
        }
    });
}

void MenuActionButton::setTitle(const QString& title) {
    // A state update that brings the same title leaves text and accessible name untouched.
    if (title != text()) {
        setText(title);
        setAccessibleName(title);
    }
}

void MenuActionButton::setAction(std::function<void()> action) {
    m_action = std::move(action);
}

void MenuActionButton::setGate(std::function<bool(const MenuActionButton&)> gate) {
    m_gate = std::move(gate);
}

void MenuActionButton::setHoverGate(std::function<bool(const MenuActionButton&)> gate) {
    m_hoverGate = std::move(gate);
    // Repaints at once if the new gate changes whether the row shows as hovered.
    showHover();
}

bool MenuActionButton::isHovered() const {
    // No gate counts as yes: the pointer being inside the row is then enough.
    return m_hovered && (!m_hoverGate || m_hoverGate(*this));
}

void MenuActionButton::showHover() {
    // Compared with the hover last painted, not the last computed, so a gate whose answer flips
    // back before a paint costs nothing.
    if (isHovered() != m_hoverShown) {
        update();
    }
}

QColor MenuActionButton::titleColor() const {
    if (!isEnabled()) {
        return MenuBarPalette::secondary(palette());
    }
    if (isHovered()) {
        return MenuBarPalette::menuHoverForeground(palette());
    }
    return MenuBarPalette::primary(palette());
}

QColor MenuActionButton::hoverBackground() const {
    return isEnabled() && isHovered() ? MenuBarPalette::menuHoverFill(palette())
                                      : QColor(Qt::transparent);
}

QSize MenuActionButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up so fractional metrics never clip: a 40.3 advance gives 41 plus 12 of padding, a
    // width of 53.
    const int textHeight = static_cast<int>(std::ceil(metrics.height()));
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 2 * kSidePadding,
            std::max(MenuBarLayout::utilityRowMinHeight, textHeight)};
}

QSize MenuActionButton::minimumSizeHint() const {
    // Only the padding is required: a narrow row keeps its height and elides its title.
    return {2 * kSidePadding, sizeHint().height()};
}

void MenuActionButton::paintEvent(QPaintEvent*) {
    // Recorded as this paint draws it, which is what showHover compares against.
    m_hoverShown = isHovered();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(kDisabledOpacity);
    }
    const QColor background = hoverBackground();
    if (background.alpha() > 0) {
        painter.fillPath(rowShape(rect()), background);
    }
    if (hasFocus()) {
        // Inset by one pixel so the two-pixel pen stays inside the widget.
        painter.strokePath(rowShape(QRectF(rect()).adjusted(1, 1, -1, -1)),
                           QPen(palette().color(QPalette::Highlight), 2.0));
    }
    painter.setPen(titleColor());
    const QRect textArea = rect().adjusted(kSidePadding, 0, -kSidePadding, 0);
    const QString title = fontMetrics().elidedText(text(), Qt::ElideRight, textArea.width());
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, title);
}

void MenuActionButton::enterEvent(QEnterEvent* event) {
    // A disabled row entered stays unhovered until the pointer enters again after it is enabled.
    setHovered(isEnabled());
    QAbstractButton::enterEvent(event);
}

void MenuActionButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void MenuActionButton::changeEvent(QEvent* event) {
    // Dropping hover on disable keeps a later re-enable from showing a stale fill under a still
    // pointer.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        setHovered(false);
    }
    QAbstractButton::changeEvent(event);
}

void MenuActionButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Only a row the user can see acts.
        if (isEnabled() && !visibleRegion().isEmpty()) {
            click();
        }
        // Return and Enter never reach the base class, even when the row is disabled or hidden.
        return;
    }
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        event->ignore(); // the menu moves between its rows and cards
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void MenuActionButton::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    // Repaint draws or erases the focus ring.
    update();
}

void MenuActionButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    update();
}

void MenuActionButton::refreshHover() {
    // Uses the global cursor position, since a moved widget gets no leave event.
    if (m_hovered && !rect().contains(mapFromGlobal(QCursor::pos()))) {
        setHovered(false);
    }
}

void MenuActionButton::moveEvent(QMoveEvent* event) {
    QAbstractButton::moveEvent(event);
    refreshHover();
}

void MenuActionButton::mouseReleaseEvent(QMouseEvent* event) {
    // The base release emits clicked, so the flag is set throughout that emission and restored
    // afterwards.
    const QScopedValueRollback byPointer(m_releasedByPointer, true);
    QAbstractButton::mouseReleaseEvent(event);
}

bool MenuActionButton::hitButton(const QPoint& position) const {
    return rowShape(rect()).contains(position);
}

void MenuActionButton::setHovered(bool hovered) {
    if (m_hovered != hovered) {
        m_hovered = hovered;
        update();
    }
}

} // namespace berthkeep
