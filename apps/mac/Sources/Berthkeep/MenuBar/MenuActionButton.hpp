#pragma once

#include <QAbstractButton>

#include <functional>

namespace berthkeep {

// A full-width plain row of the utility section: no bezel, filled with the
// accent colour under the pointer, ringed while it has the keyboard focus,
// faded when disabled. Return or space activates it like a click. A click on a
// disabled row does nothing.
class MenuActionButton final : public QAbstractButton {
public:
    MenuActionButton(const QString& title, bool isEnabled, std::function<void()> action,
                     QWidget* parent = nullptr);

    // A state update changes the row in place.
    void setTitle(const QString& title);
    void setAction(std::function<void()> action);
    // Asked at each click of the pointer; false: the row does nothing. A key
    // (or an assistive tool's press) acts on the focused row without asking.
    void setGate(std::function<bool(const MenuActionButton&)> gate);
    // Asked whether the row under the pointer is drawn so; false: it is drawn
    // as any other row.
    void setHoverGate(std::function<bool(const MenuActionButton&)> gate);

    bool isHovered() const;
    // Drops the hover of a row that a layout change moved away from under a
    // still pointer, which sends no leave event.
    void refreshHover();
    // Draws the row again when the hover gate's answer changed.
    void showHover();
    QColor titleColor() const;
    QColor hoverBackground() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    void setHovered(bool hovered);

    std::function<void()> m_action;
    std::function<bool(const MenuActionButton&)> m_gate;
    std::function<bool(const MenuActionButton&)> m_hoverGate;
    // Under the pointer, as Qt's enter and leave events tell.
    bool m_hovered = false;
    // As last drawn.
    bool m_hoverShown = false;
    bool m_releasedByPointer = false;
};

} // namespace berthkeep
