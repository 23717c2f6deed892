#pragma once

#include <QEvent>
#include <QPoint>
#include <QRect>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "BerthkeepShared/BerthkeepLogger.hpp"
#include "BerthkeepShared/Clock.hpp"

class QWindow;

namespace berthkeep {

// Keeps a click from landing on whatever slid under the pointer. It is told
// where the menu's rows sit on screen whenever they may have moved, and where
// the window system puts the pointer. A click counts on a row the pointer was
// brought onto by a motion over the menu's own window, or on the row the
// pointer has rested on since the menu opened: a pointer that comes to lie
// over a row without such a motion (a window over it went away, the row came
// under it) is on no row, however long the user waits, until it moves. A
// pointer that left the menu's window and is over it again on the row it was
// brought onto, that row not moved meanwhile, is still on that row, wherever
// it went in between; not once a press went to another window meanwhile: the
// user clicked that window, and the click that follows is that window's too.
// A row the pointer reached while the rows moved counts once it has held still
// for the quiet period. A card's menu that closes under the pointer because
// its card changed leaves the pointer on no row it was brought onto. Each
// click dropped is logged once, naming the row. Main thread only.
class MenuLayoutShiftGuard {
public:
    static constexpr std::chrono::milliseconds defaultQuietPeriod{500};

    // One row as drawn: what it is and where it sits on screen.
    struct Row {
        QString key;
        QRect screenArea;
        bool operator==(const Row&) const = default;
    };

    explicit MenuLayoutShiftGuard(std::shared_ptr<Clock> clock,
                                  Clock::Duration quietPeriod = defaultQuietPeriod,
                                  std::optional<BerthkeepLogger> logger = std::nullopt);

    Clock::Duration quietPeriod() const { return m_quietPeriod; }

    // The rows as they now sit, top to bottom; the first call after reset()
    // takes them as they are, the panel's starting point, and where the
    // pointer rests then as where it was brought. While no event
    // follows the pointer, `pointerNow` is asked where it is, which is no move.
    void observe(std::vector<Row> rows, const std::function<QPoint()>& pointerNow = {});
    // The panel closed: the rows it shows when it opens again are no shift,
    // and where the pointer is is not known until an event says.
    void reset();
    // Where a window system's mouse event over the menu's own window puts the
    // pointer. Only a motion to a new place while the window follows the
    // pointer is a move: the events that a window or a row coming under a
    // still pointer brings carry the place it had. The first event after the
    // pointer was elsewhere is its coming back, as notePointerEntered(): so is
    // the motion a window system makes up before a press where it last saw
    // the pointer elsewhere. A press is no move: it only tells where the
    // pointer is.
    void notePointer(const QPoint& screenPosition, bool isMotion);
    // A motion over another window of the program (a card's menu, the settings
    // window): the pointer is off the menu's window there.
    void notePointerElsewhere(const QPoint& screenPosition);
    // The pointer left the menu's window: no event follows it out there.
    void notePointerLeft();
    // The pointer is over the menu's window again: on the row it rested on
    // since the opening, if it did; else still on the row it was brought onto
    // only over that row, and while that row has not moved.
    void notePointerEntered(const QPoint& screenPosition);
    // What a window system's event says of the pointer: an enter, a leave, a
    // motion, a press or a release through a window of the program (`source`:
    // the menu's own window `ownWindow`, its area on screen telling whether an
    // enter came in, since an offscreen window shown away from the pointer
    // says it came in all the same), or a press heard from the whole screen
    // (no source), whichever window got it. Over another window, whatever
    // lies beneath, the pointer is on no row. A press or a turn of the wheel
    // over the own window is its caller's, who knows what it does there.
    void noteWindowEvent(QEvent::Type kind, const QPoint& screenPosition, const QWindow* source,
                         const QWindow* ownWindow);
    // A press went to a window other than the menu's, if the pointer was off
    // the menu's window: the pointer that comes back over the menu without a
    // motion is on no row, not the one it was brought onto before either.
    void notePressElsewhere();
    // The wheel scrolled the rows: the row it scrolled under the pointer counts
    // as brought onto.
    void aimAtPointer();
    // A card's menu that covered this area closed because its card changed.
    void noteMenuWithdrawn(const QRect& menuArea);
    // Whether a click on the row with this key counts; `rowName` is what the
    // log calls it when it does not.
    bool admitsClick(const QString& key, const QString& rowName) const;
    // The same for a press that makes the row do nothing (another button, a
    // disabled row) but would give it the focus; never logged.
    bool admitsPress(const QString& key) const;
    // Whether the pointer, over the menu's window, is on this row and a click
    // there counts: what the row shows as under the pointer.
    bool pointsAt(const QString& key) const;

private:
    struct PlacedRow {
        Row row;
        // Unset: where it sat when the panel opened.
        std::optional<Clock::TimePoint> movedAt;
    };

    // Null for a row not drawn, or while the panel is closed.
    const PlacedRow* placedRow(const QString& key) const;
    std::optional<QString> rowAt(const QPoint& screenPosition) const;
    // Why a click on the row with this key does not count now, and since when.
    struct Refusal {
        enum class Reason { rowMoved, menuClosed, notMovedOnto } reason;
        Clock::TimePoint since;
    };
    std::optional<Refusal> refusal(const QString& key) const;

    std::shared_ptr<Clock> m_clock;
    Clock::Duration m_quietPeriod;
    BerthkeepLogger m_logger;
    std::optional<std::vector<PlacedRow>> m_rows;
    std::optional<QPoint> m_pointer;
    // Whether the menu's window hears where the pointer goes: it stops when
    // the pointer leaves it, or is over another window.
    bool m_pointerFollowed = false;
    // The row the pointer was last brought onto; none for a place between the
    // rows, or for a card's menu that vanished from under it.
    std::optional<QString> m_aimedRow;
    // Whether the pointer has stood where it was when the menu opened, heard
    // of nowhere else since; and when it last came over the menu's window.
    bool m_restingSinceOpening = false;
    std::optional<Clock::TimePoint> m_pointerCameAt;
    std::optional<Clock::TimePoint> m_menuWithdrawnAt;
};

} // namespace berthkeep
