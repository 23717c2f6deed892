#include "Berthkeep/MenuBar/MenuLayoutShiftGuard.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "BerthkeepShared/BerthkeepRuntimeIdentity.hpp"

namespace berthkeep {

MenuLayoutShiftGuard::MenuLayoutShiftGuard(std::shared_ptr<Clock> clock,
                                           Clock::Duration quietPeriod,
                                           std::optional<BerthkeepLogger> logger)
    : m_clock(std::move(clock))
    , m_quietPeriod(quietPeriod)
    , m_logger(logger.value_or(
          BerthkeepLogger::live(BerthkeepRuntimeIdentity::currentBundleIdentifier()))) {}

void MenuLayoutShiftGuard::observe(std::vector<Row> rows,
                                   const std::function<QPoint()>& pointerNow) {
    if (!m_pointerFollowed && pointerNow) {
        m_pointer = pointerNow();
    }
    std::vector<PlacedRow> placed;
    placed.reserve(rows.size());
    bool aimedRowStayed = false;
    for (Row& row : rows) {
        std::optional<Clock::TimePoint> movedAt;
        bool stayed = true;
        if (m_rows) {
            const PlacedRow* before = placedRow(row.key);
            stayed = before != nullptr && before->row.screenArea == row.screenArea;
            movedAt = stayed ? before->movedAt : std::optional(m_clock->now());
        }
        aimedRowStayed = aimedRowStayed || (stayed && m_aimedRow == row.key);
        placed.push_back({std::move(row), movedAt});
    }
    m_rows = std::move(placed);
    // Away from the window, the pointer is not on a row that moved meanwhile.
    if (!m_pointerFollowed && !aimedRowStayed) {
        m_aimedRow.reset();
    }
}

const MenuLayoutShiftGuard::PlacedRow* MenuLayoutShiftGuard::placedRow(const QString& key) const {
    if (!m_rows) {
        return nullptr;
    }
    const auto found = std::find_if(m_rows->begin(), m_rows->end(),
                                    [&key](const PlacedRow& seen) { return seen.row.key == key; });
    return found != m_rows->end() ? &*found : nullptr;
}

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

void MenuLayoutShiftGuard::reset() {
    m_rows.reset();
    m_pointer.reset();
    m_pointerFollowed = false;
    m_aimedRow.reset();
    m_menuWithdrawnAt.reset();
}

void MenuLayoutShiftGuard::notePointer(const QPoint& screenPosition, bool isMotion) {
    if (!m_pointerFollowed) {
        notePointerEntered(screenPosition);
        return;
    }
    const bool moved = isMotion && m_pointer != screenPosition;
    m_pointer = screenPosition;
    if (moved) {
        m_aimedRow = rowAt(screenPosition);
        m_menuWithdrawnAt.reset();
    }
}

void MenuLayoutShiftGuard::notePointerElsewhere(const QPoint& screenPosition) {
    notePointerLeft();
    m_pointer = screenPosition;
}

void MenuLayoutShiftGuard::notePointerLeft() {
    m_pointerFollowed = false;
}

void MenuLayoutShiftGuard::notePointerEntered(const QPoint& screenPosition) {
    if (m_pointerFollowed) {
        return;
    }
    // A row the aimed one moved away from meanwhile was dropped by observe().
    if (rowAt(screenPosition) != m_aimedRow) {
        m_aimedRow.reset();
    }
    m_pointer = screenPosition;
    m_pointerFollowed = true;
}

void MenuLayoutShiftGuard::noteWindowEvent(QEvent::Type kind, const QPoint& screenPosition,
                                           bool overOwnWindow, const QRect& ownWindowArea) {
    if (!overOwnWindow) {
        if (kind != QEvent::Enter && kind != QEvent::Leave) {
            notePointerElsewhere(screenPosition);
        }
        return;
    }
    switch (kind) {
    case QEvent::Enter:
        if (ownWindowArea.contains(screenPosition)) {
            notePointerEntered(screenPosition);
        }
        return;
    case QEvent::Leave:
        notePointerLeft();
        return;
    default:
        notePointer(screenPosition, kind == QEvent::MouseMove);
        return;
    }
}

void MenuLayoutShiftGuard::aimAtPointer() {
    if (m_pointer) {
        m_aimedRow = rowAt(*m_pointer);
        m_menuWithdrawnAt.reset();
    }
}

void MenuLayoutShiftGuard::noteMenuWithdrawn(const QRect& menuArea) {
    if (m_pointer && menuArea.contains(*m_pointer)) {
        m_aimedRow.reset();
        m_menuWithdrawnAt = m_clock->now();
    }
}

std::optional<Clock::TimePoint> MenuLayoutShiftGuard::refusedSince(const QString& key) const {
    if (m_menuWithdrawnAt) {
        return m_menuWithdrawnAt;
    }
    const PlacedRow* row = placedRow(key);
    const std::optional<Clock::TimePoint> movedAt = row != nullptr ? row->movedAt : std::nullopt;
    if (movedAt && (m_clock->now() - *movedAt < m_quietPeriod || m_aimedRow != key)) {
        return movedAt;
    }
    return std::nullopt;
}

bool MenuLayoutShiftGuard::admitsPress(const QString& key) const {
    return !refusedSince(key);
}

bool MenuLayoutShiftGuard::pointsAt(const QString& key) const {
    return m_pointerFollowed && m_pointer && rowAt(*m_pointer) == key && !refusedSince(key);
}

bool MenuLayoutShiftGuard::admitsClick(const QString& key, const QString& rowName) const {
    const std::optional<Clock::TimePoint> refused = refusedSince(key);
    if (!refused) {
        return true;
    }
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_clock->now() - *refused);
    m_logger.notice(
        BerthkeepLogCategory::state, "menu.click.dropped",
        m_menuWithdrawnAt ? "Click dropped: a drive's menu had just closed under the pointer"
                          : "Click dropped: the row had just moved under the pointer",
        {{"row", rowName.toStdString()},
         {"reason", m_menuWithdrawnAt ? "menu_closed" : "row_moved"},
         {"since_ms", std::to_string(since.count())},
         {"quiet_period_ms",
          std::to_string(
              std::chrono::duration_cast<std::chrono::milliseconds>(m_quietPeriod).count())}});
    return false;
}

} // namespace berthkeep
