/*
 * Lists every detected drive with a switch that excludes it, and keeps that list in step with the
 * store. refresh reads the drives, ordered by the settings page's static sort, then either keeps
 * that order or, while rows are on screen, keeps the rows' current places through inShownOrder. It
 * rebuilds the rows only when the resulting list differs from the one shown. m_sortOnNextRefresh
 * is the state the events share: hiding the card and the user's own switch set it, and each
 * refresh clears it. Keyboard focus survives a rebuild by being remembered as a drive id and given
 * back to that drive's new switch.
 */
#include "Berthkeep/Settings/SettingsExcludedDrivesCard.hpp"

#include <QApplication>

#include <algorithm>
#include <iterator>
#include <optional>

#include "Berthkeep/Settings/BerthkeepSettingsView.hpp"
#include "Berthkeep/Settings/ExcludedDriveRow.hpp"
#include "Berthkeep/Settings/SettingsDivider.hpp"
#include "Berthkeep/Settings/SettingsInfoText.hpp"
#include "Berthkeep/Settings/SettingsPalette.hpp"
#include "Berthkeep/Settings/SettingsSwitch.hpp"
#include "Berthkeep/Store/BerthkeepStore.hpp"

namespace berthkeep {

SettingsExcludedDrivesCard::SettingsExcludedDrivesCard(BerthkeepStore& store, QWidget* parent)
    : SettingsSectionView("Excluded Drives", "externaldrive.fill",
                          "Choose which external drives Berthkeep manages.",
                          SettingsPalette::green(), parent)
    , m_store(store)
    , m_emptyNote(
          new SettingsInfoText("Connect an external drive to choose whether Berthkeep manages it."))
    , m_rowsLayout(new QVBoxLayout) {
    QVBoxLayout* content = contentLayout();
    auto* intro = new SettingsInfoText(
        "Choose external drives Berthkeep should ignore. Excluded drives stay visible, but "
        "Berthkeep will not eject, remount, or monitor them automatically.");
    intro->setContentsMargins(16, 14, 16, 12);
    content->addWidget(intro);
    m_emptyNote->setContentsMargins(16, 0, 16, 14);
    content->addWidget(m_emptyNote);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    content->addLayout(m_rowsLayout);
    refresh();
}

void SettingsExcludedDrivesCard::showEvent(QShowEvent* event) {
    SettingsSectionView::showEvent(event);
    // Hidden since the last sort: sort the rows now, before the user sees them again.
    if (m_sortOnNextRefresh) {
        refresh();
    }
}

void SettingsExcludedDrivesCard::hideEvent(QHideEvent* event) {
    SettingsSectionView::hideEvent(event);
    // Whichever refresh comes next, from a store change or from showEvent, re-sorts the rows.
    m_sortOnNextRefresh = true;
}

std::vector<DetectedDrive>
SettingsExcludedDrivesCard::inShownOrder(std::vector<DetectedDrive> sorted) const {
    std::vector<DetectedDrive> drives;
    for (const DetectedDrive& shown : m_shownDrives) {
        // Example: shown rows B, A and a new sorted list A, C, B give B, A, then C appended at the
        // end; a shown drive missing from the list is dropped.
        const auto now = std::find_if(sorted.begin(), sorted.end(), [&](const DetectedDrive& each) {
            return each.id() == shown.id();
        });
        if (now != sorted.end()) {
            drives.push_back(std::move(*now));
            sorted.erase(now);
        }
    }
    drives.insert(drives.end(), std::make_move_iterator(sorted.begin()),
                  std::make_move_iterator(sorted.end()));
    return drives;
}

void SettingsExcludedDrivesCard::refresh() {
    auto sorted =
        BerthkeepSettingsView::orderedDetectedDrivesForExclusion(m_store.detectedDrives());
    // Nobody points at rows that are not shown.
    const bool sort = m_sortOnNextRefresh || !isVisible();
    m_sortOnNextRefresh = false;
    auto drives = sort ? std::move(sorted) : inShownOrder(std::move(sorted));
    // Set before the early return, so the note follows emptiness even when the rows stay as they
    // are.
    m_emptyNote->setVisible(drives.empty());
    // Compares whole drives, not only ids, so any change DetectedDrive's equality sees rebuilds
    // the rows.
    if (drives == m_shownDrives && m_rows.size() == drives.size()) {
        return;
    }
    // The keyboard's aim is the user's own: it stays with its drive, and passes
    // to no other switch when the rows go.
    std::optional<std::string> focusedDrive;
    if (const QWidget* focused = QApplication::focusWidget()) {
        for (ExcludedDriveRow* row : m_rows) {
            if (row->isAncestorOf(focused)) {
                focusedDrive = row->drive().id();
                // Cleared before the row is deleted, so Qt does not hand the focus to another
                // switch.
                row->toggle()->clearFocus();
            }
        }
    }
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater(); // a row may be inside its own click
        }
        delete item;
    }
    m_rows.clear();
    m_dividerCount = 0;
    for (std::size_t index = 0; index < drives.size(); ++index) {
        const std::string driveID = drives[index].id();
        // Keyed by id rather than by index or reference, since the rows and the drive list are
        // replaced on each rebuild.
        auto* row = new ExcludedDriveRow(drives[index], [this, driveID](bool excluded) {
            // Looked up again: the row's copy may be older than the store's drive.
            for (const DetectedDrive& drive : m_store.detectedDrives()) {
                if (drive.id() == driveID) {
                    // Set before the store call, so whatever refresh the change brings sorts anew.
                    m_sortOnNextRefresh = true;
                    m_store.setExcluded(excluded, drive);
                    return;
                }
            }
        });
        m_rows.push_back(row);
        m_rowsLayout->addWidget(row);
        // Dividers go only between rows: three drives give two dividers and five layout items.
        if (index + 1 < drives.size()) {
            m_rowsLayout->addWidget(new SettingsDivider);
            ++m_dividerCount;
        }
    }
    m_shownDrives = std::move(drives);
    // Shown now, not at the next turn of the event loop: a press that comes
    // before then meets the rows as they are, where the page judges it.
    if (isVisible()) {
        // Walks every layout item, so dividers are shown as well as rows.
        for (int index = 0; index < m_rowsLayout->count(); ++index) {
            m_rowsLayout->itemAt(index)->widget()->show();
        }
    }
    for (ExcludedDriveRow* row : m_rows) {
        // An empty focusedDrive equals no id, so focus is set only when a removed row held it.
        if (focusedDrive == row->drive().id()) {
            row->toggle()->setFocus(Qt::OtherFocusReason);
        }
    }
}

} // namespace berthkeep
