/*
 * Decides whether a click on a menu row counts by combining two inputs. observe() records each
 * row's screen rectangle and stamps when it last changed place. The note* methods track where the
 * pointer is, whether the menu's window is following it, and which row it was last moved onto
 * (m_aimedRow). refusal() weighs these into a reason or none, and admitsClick, admitsPress and
 * pointsAt all ask it. reset() must run when the panel closes so that the next observe() is taken
 * as the opening.
 */
#include "Berthkeep/MenuBar/MenuLayoutShiftGuard.hpp"

#include <QWindow>

#include <algorithm>
#include <string>
#include <utility>

#include "BerthkeepShared/BerthkeepRuntimeIdentity.hpp"

namespace berthkeep {

// When no logger is passed, the live logger for the current bundle identifier is used.
MenuLayoutShiftGuard::MenuLayoutShiftGuard(std::shared_ptr<Clock> clock,
                                           Clock::Duration quietPeriod,
                                           std::optional<BerthkeepLogger> logger)
    : m_clock(std::move(clock))
    , m_quietPeriod(quietPeriod)
    , m_logger(logger.value_or(
          BerthkeepLogger::live(BerthkeepRuntimeIdentity::currentBundleIdentifier()))) {}

void MenuLayoutShiftGuard::observe(std::vector<Row> rows,
                                   const std::function<QPoint()>& pointerNow) {
    // No recorded rows means this is the first observe() since construction or reset(), the
    // panel's opening.
    const bool opening = !m_rows;
    // While no event follows the pointer, its place is polled; a place that differs from the last
    // known one means it moved unseen, so it no longer rests where the menu opened.
    if (!m_pointerFollowed && pointerNow) {
        const QPoint now = pointerNow();
        // Moved where no event followed it.
        m_restingSinceOpening = m_restingSinceOpening && m_pointer == now;
        m_pointer = now;
    }
    std::vector<PlacedRow> placed;
    placed.reserve(rows.size());
    bool aimedRowStayed = false;
    for (Row& row : rows) {
        std::optional<Clock::TimePoint> movedAt;
        bool stayed = true;
        // At opening every row keeps movedAt unset. Afterwards a new row, or one whose rectangle
        // changed, is stamped now, while one that kept its rectangle keeps its earlier stamp. E.g.
        // a row drawn at y=40 that reappears at y=64 gets movedAt = now.
        if (m_rows) {
            const PlacedRow* before = placedRow(row.key);
            stayed = before != nullptr && before->row.screenArea == row.screenArea;
            movedAt = stayed ? before->movedAt : std::optional(m_clock->now());
        }
        // Records whether the aimed row is still drawn in exactly the same place.
        aimedRowStayed = aimedRowStayed || (stayed && m_aimedRow == row.key);
        placed.push_back({std::move(row), movedAt});
    }
    m_rows = std::move(placed);
    // At opening the pointer counts as resting, and if events already follow it, the row under it
    // becomes the one it was brought onto.
    if (opening) {
        m_restingSinceOpening = true;
        if (m_pointerFollowed && m_pointer) {
            m_aimedRow = rowAt(*m_pointer);
        }
    } else if (!m_pointerFollowed && !aimedRowStayed) {
        // Away from the window, the pointer is not on a row that moved meanwhile.
        m_aimedRow.reset();
    }
}

// Linear search by key; if keys repeat, the first match wins.
const MenuLayoutShiftGuard::PlacedRow* MenuLayoutShiftGuard::placedRow(const QString& key) const {
    if (!m_rows) {
        return nullptr;
    }
    const auto found = std::find_if(m_rows->begin(), m_rows->end(),
                                    [&key](const PlacedRow& seen) { return seen.row.key == key; });
    return found != m_rows->end() ? &*found : nullptr;
}

// The first row, top to bottom, whose rectangle contains the point; none for a place between rows
// or while no rows are recorded.
std::optional<QString> MenuLayoutShiftGuard::rowAt(const QPoint& screenPosition) const {
    if (!m_rows) {
        return std::nullopt;
    }
    const auto found =
        std::find_if(m_rows->begin(), m_rows->end(), [&screenPosition](const PlacedRow& seen) {
            return seen.row.screenArea.contains(screenPosition);
        });
    return found != m_rows->end() ? std::optional(found->row.key) : std::nullopt;
}

// Forgets rows and pointer, so the next observe() is an opening and the pointer's place is unknown
// until an event arrives.
void MenuLayoutShiftGuard::reset() {
    m_rows.reset();
    m_pointer.reset();
    m_pointerFollowed = false;
    m_aimedRow.reset();
    m_menuWithdrawnAt.reset();
    m_restingSinceOpening = false;
    m_pointerCameAt.reset();
}

// While not followed, any event is taken as the pointer coming back. Once followed, only a motion
// to a new place re-aims, lifts a withdrawn-menu refusal and ends resting.
void MenuLayoutShiftGuard::notePointer(const QPoint& screenPosition, bool isMotion) {
    if (!m_pointerFollowed) {
        notePointerEntered(screenPosition);
        return;
    }
    // A press or release, or a motion event repeating the known place, is no move.
    const bool moved = isMotion && m_pointer != screenPosition;
    m_pointer = screenPosition;
    if (moved) {
        m_aimedRow = rowAt(screenPosition);
        m_menuWithdrawnAt.reset();
        m_restingSinceOpening = false;
    }
}

// Stops following and ends resting, but keeps the aimed row, so coming back onto it unmoved still
// counts.
void MenuLayoutShiftGuard::notePointerElsewhere(const QPoint& screenPosition) {
    notePointerLeft();
    m_pointer = screenPosition;
    m_restingSinceOpening = false;
}

// Acts only while the pointer is off the menu's window: dropping the aimed row makes a return
// without motion land on no row.
void MenuLayoutShiftGuard::notePressElsewhere() {
    if (!m_pointerFollowed) {
        m_aimedRow.reset();
        m_restingSinceOpening = false;
    }
}

void MenuLayoutShiftGuard::notePointerLeft() {
    m_pointerFollowed = false;
}

void MenuLayoutShiftGuard::notePointerEntered(const QPoint& screenPosition) {
    if (m_pointerFollowed) {
        return;
    }
    // Come back elsewhere, it moved where no event followed it; a row that
    // moved since the opening is not one it rested on.
    const std::optional<QString> under = rowAt(screenPosition);
    // Resting holds only if nothing else was heard since opening, the pointer is where it was (or
    // its place was never known), and the row under it kept its opening place (movedAt unset).
    const bool rested = m_restingSinceOpening && (!m_pointer || m_pointer == screenPosition) &&
                        under && !placedRow(*under)->movedAt;
    m_restingSinceOpening = false;
    if (rested) {
        m_aimedRow = under;
    } else if (under != m_aimedRow) {
        // A row the aimed one moved away from meanwhile was dropped by observe().
        m_aimedRow.reset();
    }
    m_pointer = screenPosition;
    m_pointerFollowed = true;
    // This arrival time is what a notMovedOnto refusal reports.
    m_pointerCameAt = m_clock->now();
}

void MenuLayoutShiftGuard::noteWindowEvent(QEvent::Type kind, const QPoint& screenPosition,
                                           const QWindow* source, const QWindow* ownWindow) {
    // A double click counts as a press.
    const bool press = kind == QEvent::MouseButtonPress || kind == QEvent::MouseButtonDblClick;
    // No source means a screen-wide press. A source other than the own window means motion
    // elsewhere, except enter and leave, which say nothing here.
    if (source == nullptr || source != ownWindow) {
        if (source != nullptr && kind != QEvent::Enter && kind != QEvent::Leave) {
            notePointerElsewhere(screenPosition);
        }
        if (press) {
            notePressElsewhere();
        }
        return;
    }
    switch (kind) {
    case QEvent::Enter:
        // An enter is taken only when its place lies inside the window's screen geometry.
        if (source->geometry().contains(screenPosition)) {
            notePointerEntered(screenPosition);
        }
        return;
    case QEvent::Leave:
        notePointerLeft();
        return;
    default:
        // Press, release, double click and wheel all land here; only MouseMove can be a move.
        notePointer(screenPosition, kind == QEvent::MouseMove);
        return;
    }
}

// After the wheel scrolls, the row now under the last known place becomes the aimed one, and a
// withdrawn-menu refusal is lifted.
void MenuLayoutShiftGuard::aimAtPointer() {
    if (m_pointer) {
        m_aimedRow = rowAt(*m_pointer);
        m_menuWithdrawnAt.reset();
    }
}

// Only a menu that covered the pointer matters. Then no row is aimed, and every click is refused
// as menuClosed until a motion or the wheel re-aims.
void MenuLayoutShiftGuard::noteMenuWithdrawn(const QRect& menuArea) {
    if (m_pointer && menuArea.contains(*m_pointer)) {
        m_aimedRow.reset();
        m_menuWithdrawnAt = m_clock->now();
    }
}

std::optional<MenuLayoutShiftGuard::Refusal>
MenuLayoutShiftGuard::refusal(const QString& key) const {
    // Order matters. A withdrawn menu refuses every row first. Then a moved row is refused within
    // the quiet period, and after it unless it is the aimed row. Last, any row other than the
    // aimed one is refused. E.g. with 500 ms, a row moved 300 ms ago is refused even if aimed; at
    // 600 ms it counts only if aimed.
    if (m_menuWithdrawnAt) {
        return Refusal{Refusal::Reason::menuClosed, *m_menuWithdrawnAt};
    }
    const PlacedRow* row = placedRow(key);
    const std::optional<Clock::TimePoint> movedAt = row != nullptr ? row->movedAt : std::nullopt;
    if (movedAt && (m_clock->now() - *movedAt < m_quietPeriod || m_aimedRow != key)) {
        return Refusal{Refusal::Reason::rowMoved, *movedAt};
    }
    if (m_aimedRow != key) {
        // If the pointer never came over the window, the time is now, so since_ms logs 0.
        return Refusal{Refusal::Reason::notMovedOnto, m_pointerCameAt.value_or(m_clock->now())};
    }
    return std::nullopt;
}

bool MenuLayoutShiftGuard::admitsPress(const QString& key) const {
    return !refusal(key);
}

// Hover is drawn only while events follow the pointer, it is over this row, and a click would
// count.
bool MenuLayoutShiftGuard::pointsAt(const QString& key) const {
    return m_pointerFollowed && m_pointer && rowAt(*m_pointer) == key && !refusal(key);
}

bool MenuLayoutShiftGuard::admitsClick(const QString& key, const QString& rowName) const {
    const std::optional<Refusal> refused = refusal(key);
    if (!refused) {
        return true;
    }
    // Indexed by the Reason value, so the entries must stay in rowMoved, menuClosed, notMovedOnto
    // order.
    static constexpr std::pair<const char*, const char*> told[] = {
        {"row_moved", "Click dropped: the row had just moved under the pointer"},
        {"menu_closed", "Click dropped: a drive's menu had just closed under the pointer"},
        {"not_moved_onto", "Click dropped: the pointer came onto the row without a move"},
    };
    const auto& [reason, message] = told[static_cast<int>(refused->reason)];
    // How long ago the refusing event happened: the row's move, the menu closing, or the pointer's
    // arrival.
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_clock->now() - refused->since);
    m_logger.notice(
        BerthkeepLogCategory::state, "menu.click.dropped", message,
        {{"row", rowName.toStdString()},
         {"reason", reason},
         {"since_ms", std::to_string(since.count())},
         {"quiet_period_ms",
          std::to_string(
              std::chrono::duration_cast<std::chrono::milliseconds>(m_quietPeriod).count())}});
    return false;
}

} // namespace berthkeep
