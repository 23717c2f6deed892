/*
 * A card widget for one drive group: a status dot coloured by the group's most urgent row, a title
 * and a detail line, painted as a rounded card with a focus ring. The constructor and setContent
 * both derive the one-drive action and the Mount All/Eject All choices from the per-drive action
 * map, then call showContent. replaceContextMenuItems rebuilds the card's QActions only when the
 * offered choices change. The popup menu has no parent and is tracked through a QPointer;
 * closeMenu runs before items are replaced, on hide and on destruction. Chosen items call back
 * with the action kind and the drive or group id.
 */
#include "Berthkeep/MenuBar/DriveGroupCard.hpp"

#include <QAction>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "Berthkeep/MenuBar/DriveStatusIndicator.hpp"
#include "Berthkeep/MenuBar/MenuBarLayout.hpp"
#include "Berthkeep/MenuBar/MenuBarText.hpp"
#include "Berthkeep/MenuBar/MenuBarTypography.hpp"

namespace berthkeep {

namespace {

// Faded title for calm statuses and for the simplified layout.
constexpr qreal kQuietTitleOpacity = 0.82;
constexpr int kTextSpacing = 2;
// Width hint of the expanding spacer that closes the row after the texts.
constexpr int kMinimumTrailingSpace = 8;

std::vector<DriveGroupActionKind>
groupActionsFor(const std::vector<DriveRowState>& drives,
                const std::map<std::string, DriveAction>& actionByDriveID) {
    // A one-row group offers its drive's own action instead, so group actions need at least two
    // rows.
    if (drives.size() < 2) {
        return {};
    }
    bool anyMount = false;
    bool anyEject = false;
    for (const DriveRowState& row : drives) {
        const auto found = actionByDriveID.find(row.id);
        // Rows with no action or a disabled one add nothing; a group whose actions are all
        // disabled offers no group action.
        if (found == actionByDriveID.end() || !found->second.isEnabled) {
            continue;
        }
        (found->second.kind == DriveAction::Kind::mount ? anyMount : anyEject) = true;
    }
    // Fixed order, Mount All before Eject All: a disk with one mountable and one ejectable volume
    // gets both, in that order.
    std::vector<DriveGroupActionKind> kinds;
    if (anyMount) {
        kinds.push_back(DriveGroupActionKind::mountAll);
    }
    if (anyEject) {
        kinds.push_back(DriveGroupActionKind::ejectAll);
    }
    return kinds;
}

std::optional<DriveAction>
singleDriveActionFor(const std::vector<DriveRowState>& drives,
                     const std::map<std::string, DriveAction>& actionByDriveID) {
    // Only one-row groups get this; the action is kept even when disabled, and
    // replaceContextMenuItems checks isEnabled.
    if (drives.size() != 1) {
        return std::nullopt;
    }
    const auto found = actionByDriveID.find(drives.front().id);
    return found == actionByDriveID.end() ? std::nullopt : std::optional(found->second);
}

} // namespace

DriveGroupCard::DriveGroupCard(DriveGroupState group, std::vector<DriveRowState> drives,
                               const std::map<std::string, DriveAction>& actionByDriveID,
                               bool prefersSimplifiedRows, bool isEnabled,
                               DriveListSection::ActionCallback onAction,
                               DriveListSection::GroupActionCallback onGroupAction, QWidget* parent)
    : QWidget(parent)
    , m_group(std::move(group))
    , m_drives(std::move(drives))
    , m_prefersSimplifiedRows(prefersSimplifiedRows)
    , m_isEnabled(isEnabled)
    , m_singleDriveAction(singleDriveActionFor(m_drives, actionByDriveID))
    , m_groupActions(groupActionsFor(m_drives, actionByDriveID))
    , m_onAction(std::move(onAction))
    , m_onGroupAction(std::move(onGroupAction)) {
    // Tab focus makes the Return/Enter/Space path of keyPressEvent reachable from the keyboard.
    setFocusPolicy(Qt::TabFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(
        MenuBarLayout::driveGroupHorizontalPadding, MenuBarLayout::driveGroupVerticalPadding,
        MenuBarLayout::driveGroupHorizontalPadding, MenuBarLayout::driveGroupVerticalPadding);
    row->setSpacing(MenuBarLayout::driveIndicatorSpacing);
    // A starting colour only; showContent below sets the one for the rows' status.
    m_indicator = new DriveStatusIndicator(&MenuBarPalette::safeIndicator, this);
    row->addWidget(m_indicator, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(kTextSpacing);
    // The colour is a callback, so the title takes titleColor at each paint rather than once.
    m_title = new MenuBarText(
        {}, MenuBarTypography::driveName(), [this](const QPalette&) { return titleColor(); }, 1,
        this);
    texts->addWidget(m_title);
    m_detail =
        new MenuBarText({}, MenuBarTypography::driveMeta(), &MenuBarPalette::driveMeta, 1, this);
    texts->addWidget(m_detail);
    row->addLayout(texts);
    row->addSpacerItem(
        new QSpacerItem(kMinimumTrailingSpace, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    // Both calls need the child widgets created above.
    showContent();
    replaceContextMenuItems();
}

DriveGroupCard::~DriveGroupCard() {
    closeMenu();
}

bool DriveGroupCard::setContent(DriveGroupState group, std::vector<DriveRowState> drives,
                                const std::map<std::string, DriveAction>& actionByDriveID,
                                bool prefersSimplifiedRows, bool isEnabled) {
    // Derived before the comparison, so a changed action map with unchanged rows still counts as a
    // change.
    auto singleDriveAction = singleDriveActionFor(drives, actionByDriveID);
    auto groupActions = groupActionsFor(drives, actionByDriveID);
    // All equal: nothing is touched and false is returned.
    if (group == m_group && drives == m_drives &&
        prefersSimplifiedRows == m_prefersSimplifiedRows && isEnabled == m_isEnabled &&
        singleDriveAction == m_singleDriveAction && groupActions == m_groupActions) {
        return false;
    }
    // Titles and row texts can change without rebuilding the menu. Only what the items depend on
    // forces a rebuild, which closes an open menu: enabling, the offered actions, or the group id
    // that group items capture.
    const bool itemsChanged = isEnabled != m_isEnabled ||
                              singleDriveAction != m_singleDriveAction ||
                              groupActions != m_groupActions || group.id != m_group.id;
    m_group = std::move(group);
    m_drives = std::move(drives);
    m_prefersSimplifiedRows = prefersSimplifiedRows;
    m_isEnabled = isEnabled;
    m_singleDriveAction = std::move(singleDriveAction);
    m_groupActions = std::move(groupActions);
    showContent();
    if (itemsChanged) {
        replaceContextMenuItems();
    }
    // Fill and stroke depend on the simplified flag, so the card itself repaints too.
    update();
    return true;
}

void DriveGroupCard::showContent() {
    // The simplified layout hides the dot.
    m_indicator->setVisible(!m_prefersSimplifiedRows);
    m_indicator->setColor(
        DriveListSection::indicatorColor(DriveListSection::aggregateStatus(m_drives)));
    const QString title = QString::fromStdString(summaryTitle());
    const QString detail = QString::fromStdString(summaryDetail());
    m_title->setText(title);
    m_title->update(); // its colour follows the status
    m_detail->setText(detail);
    // An empty detail takes no line, so the card shrinks to its title.
    m_detail->setVisible(!detail.isEmpty());
    // The accessible name joins both lines with a comma, or is the title alone.
    setAccessibleName(detail.isEmpty() ? title : title + ", " + detail);
}

std::string DriveGroupCard::summaryTitle() const {
    // An explicit group title wins, then the first row's name; "Drive" appears only for a group
    // with no rows.
    if (m_group.title) {
        return *m_group.title;
    }
    return m_drives.empty() ? "Drive" : m_drives.front().name;
}

std::optional<DriveRowState> DriveGroupCard::summaryDrive() const {
    // min_element keeps the first of equal minima, so the earliest row wins ties; a lower
    // sortPriority ranks first.
    const auto most = std::min_element(m_drives.begin(), m_drives.end(),
                                       [](const DriveRowState& a, const DriveRowState& b) {
                                           return sortPriority(a.status) < sortPriority(b.status);
                                       });
    return most == m_drives.end() ? std::nullopt : std::optional(*most);
}

std::string DriveGroupCard::summaryDetail() const {
    // The simplified layout shows no detail line.
    if (m_prefersSimplifiedRows) {
        return {};
    }
    const bool anyShown =
        std::any_of(m_drives.begin(), m_drives.end(), [](const DriveRowState& row) {
            return row.statusVisibility != DriveStatusVisibility::hidden;
        });
    const std::string volumes = std::to_string(m_drives.size()) + " volumes";
    // No row shows a status: a lone volume gets no detail, and a group of two or more shows only
    // "N volumes".
    if (!anyShown) {
        return m_drives.size() >= 2 ? volumes : std::string();
    }
    if (m_drives.size() >= 2) {
        // Dereferencing is sound here because the group has at least two rows.
        const DriveRowState most = *summaryDrive();
        const auto countOf = [this](DriveStatus first, DriveStatus second) {
            return std::count_if(m_drives.begin(), m_drives.end(), [&](const DriveRowState& row) {
                return row.status == first || row.status == second;
            });
        };
        // "Not mounted" outranks "Safe", but is not all there is to say when
        // some volumes are up: the disk is not yet safe to pull.
        const auto up = countOf(DriveStatus::safe, DriveStatus::connected);
        // Example: volumes notMounted, safe and safe, with notMounted the most urgent, give "3
        // volumes · 2 mounted, 1 not mounted".
        if (most.status == DriveStatus::notMounted && up > 0) {
            return volumes + " \u00B7 " + std::to_string(up) + " mounted, " +
                   std::to_string(countOf(DriveStatus::notMounted, DriveStatus::notMounted)) +
                   " not mounted";
        }
        // Otherwise the most urgent row's own detail follows the volume count.
        return volumes + " \u00B7 " + most.statusDetail();
    }
    // A single row shows its own detail, with no volume count.
    return m_drives.empty() ? std::string() : m_drives.front().statusDetail();
}

QColor DriveGroupCard::titleColor() const {
    const QColor quiet =
        MenuBarPalette::withOpacity(MenuBarPalette::primary(palette()), kQuietTitleOpacity);
    // The simplified layout always uses the faded title, whatever the rows' status.
    if (m_prefersSimplifiedRows) {
        return quiet;
    }
    // Ejecting and mounting take the full primary colour and busy takes the busy colour. The calm
    // statuses fall through to the faded title.
    switch (DriveListSection::aggregateStatus(m_drives)) {
    case DriveStatus::ejecting:
    case DriveStatus::mounting:
        return MenuBarPalette::primary(palette());
    case DriveStatus::busy:
        return DriveListSection::statusColor(DriveStatus::busy)(palette());
    case DriveStatus::connected:
    case DriveStatus::safe:
    case DriveStatus::notMounted:
    case DriveStatus::excluded:
        break;
    }
    return quiet;
}

// The card owns the items; a menu shows them while it is open. Changed items
// close that menu rather than leave stale choices in it.
void DriveGroupCard::replaceContextMenuItems() {
    // Closed first, so an open menu never offers actions that are about to be deleted.
    closeMenu();
    for (QAction* item : actions()) {
        removeAction(item);
        // deleteLater rather than delete: an item whose triggered signal led here is not destroyed
        // while that signal is still being delivered.
        item->deleteLater();
    }
    // A disabled card keeps no items, so popupMenu then opens nothing.
    if (!m_isEnabled) {
        return;
    }
    // A disabled one-drive action gets no item rather than a greyed one.
    if (m_singleDriveAction && m_singleDriveAction->isEnabled) {
        auto* item = new QAction(QString::fromStdString(m_singleDriveAction->title), this);
        connect(item, &QAction::triggered, this,
                [this, kind = m_singleDriveAction->kind, id = m_singleDriveAction->driveID] {
                    if (m_onAction) {
                        m_onAction(kind, id);
                    }
                });
        addAction(item);
    }
    for (const DriveGroupActionKind kind : m_groupActions) {
        const bool mountAll = kind == DriveGroupActionKind::mountAll;
        auto* item = new QAction(mountAll ? "Mount All" : "Eject All", this);
        connect(item, &QAction::triggered, this, [this, kind, id = m_group.id] {
            if (m_onGroupAction) {
                m_onGroupAction(kind, id);
            }
        });
        addAction(item);
    }
}

void DriveGroupCard::popupMenu(const QPoint& globalPosition) {
    closeMenu();
    // No items means no menu, not an empty one.
    if (actions().isEmpty()) {
        return;
    }
    // No parent: deleting the card must not delete a menu that is still
    // handling its own events.
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Without a parent the menu would not inherit the card's palette, so it is copied.
    menu->setPalette(palette());
    menu->addActions(actions());
    // The QPointer turns null once WA_DeleteOnClose disposes of the menu, so openMenu then returns
    // null.
    m_menu = menu;
    menu->popup(globalPosition);
}

QMenu* DriveGroupCard::openMenu() const {
    return m_menu;
}

void DriveGroupCard::closeMenu() {
    if (m_menu) {
        QMenu* menu = m_menu;
        // The field is cleared before close(); WA_DeleteOnClose then disposes of the menu.
        m_menu = nullptr;
        menu->close();
    }
}

void DriveGroupCard::contextMenuEvent(QContextMenuEvent* event) {
    popupMenu(event->globalPos());
    event->accept();
}

void DriveGroupCard::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Opened from the keyboard, the menu appears at the card's bottom-left corner.
        popupMenu(mapToGlobal(rect().bottomLeft()));
        return;
    default:
        // Other keys, Tab included, get the default handling.
        QWidget::keyPressEvent(event);
    }
}

// Removed from the list or the panel closed: its menu goes with it.
void DriveGroupCard::hideEvent(QHideEvent* event) {
    closeMenu();
    QWidget::hideEvent(event);
}

void DriveGroupCard::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Repaints so paintEvent draws the focus ring.
    update();
}

void DriveGroupCard::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // Repaints so the focus ring goes away.
    update();
}

void DriveGroupCard::paintEvent(QPaintEvent*) {
    const QColor fill = m_prefersSimplifiedRows ? MenuBarPalette::driveGroupPlainFill(palette())
                                                : MenuBarPalette::driveGroupFill(palette());
    const QColor stroke = m_prefersSimplifiedRows ? MenuBarPalette::driveGroupPlainStroke(palette())
                                                  : MenuBarPalette::driveGroupStroke(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(stroke, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    // A fully transparent stroke means no pen, so no outline is drawn.
    painter.setPen(stroke.alpha() > 0 ? pen : QPen(Qt::NoPen));
    painter.setBrush(fill);
    // Half a pixel in, so the 1 px outline lies wholly inside the card.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(shape, MenuBarLayout::driveGroupCornerRadius,
                            MenuBarLayout::driveGroupCornerRadius);
    // The 2 px ring is inset 1 px so it stays inside the widget's rect, drawn over the outline.
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1),
                                MenuBarLayout::driveGroupCornerRadius,
                                MenuBarLayout::driveGroupCornerRadius);
    }
}

} // namespace berthkeep
