#pragma once

#include <vector>

#include "Berthkeep/Drive/DetectedDrive.hpp"
#include "Berthkeep/Settings/SettingsSectionView.hpp"

namespace berthkeep {

class BerthkeepStore;
class ExcludedDriveRow;
class SettingsInfoText;

// Every detected drive with a switch that excludes it from automation:
// excluded drives first, then managed ones, each group by name. While the
// window is open the rows keep their places when the drives change by no act
// of the user (a settings file read again): a click then still lands on the
// drive the pointer was on. The user's own switch, or the window shown again,
// sorts them anew; a drive that comes meanwhile is added at the end. A
// focused switch keeps the focus with its drive wherever its row goes.
class SettingsExcludedDrivesCard final : public SettingsSectionView {
public:
    // The store outlives the card.
    explicit SettingsExcludedDrivesCard(BerthkeepStore& store, QWidget* parent = nullptr);

    // Rebuilds the rows only when the ordered drives changed, so a redraw for
    // another reason keeps focus and selection.
    void refresh();

    const std::vector<ExcludedDriveRow*>& rows() const { return m_rows; }
    int dividerCount() const { return m_dividerCount; }
    SettingsInfoText* emptyNote() const { return m_emptyNote; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The drives in the order of the rows shown, those gone left out.
    std::vector<DetectedDrive> inShownOrder(std::vector<DetectedDrive> sorted) const;

    BerthkeepStore& m_store;
    SettingsInfoText* m_emptyNote;
    QVBoxLayout* m_rowsLayout;
    std::vector<ExcludedDriveRow*> m_rows;
    std::vector<DetectedDrive> m_shownDrives;
    int m_dividerCount = 0;
    bool m_sortOnNextRefresh = true;
};

} // namespace berthkeep
