#pragma once

#include <QEvent>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "Berthkeep/Drive/DetectedDrive.hpp"
#include "Berthkeep/MenuBar/MenuLayoutShiftGuard.hpp"

class QScrollArea;
class QWindow;

namespace berthkeep {

class BerthkeepStore;
class SettingsAboutCard;
class SettingsExcludedDrivesCard;
class SettingsFullMonitoringCard;
class SettingsGeneralCard;
class SettingsPrivacyCard;
class SettingsSwitch;

// The whole settings page: a header and five cards on a scrolling page, 720 x
// 620 when the screen has room and down to 480 x 360 when the user narrows it;
// below that it scrolls both ways. It keeps no settings: every store change
// redraws it on the next turn of the event loop, and every switch hands its
// value to the store at once.
//
// A click of the pointer on a switch counts only where the pointer was brought
// onto it, as in the menu: a switch that moved under a still pointer (the drives
// sorted anew, one that came or went, the page scrolled) takes no click until
// the pointer moves onto it, however long the user waits. The keyboard acts on
// the focused switch whatever moves.
class BerthkeepSettingsView final : public QWidget {
public:
    static constexpr int pageWidth = 720;
    static constexpr int pageHeight = 620;
    static constexpr int minimumPageWidth = 480;
    static constexpr int minimumPageHeight = 360;

    // The store outlives the page.
    BerthkeepSettingsView(BerthkeepStore& store, bool isUpdateCheckAvailable,
                          std::function<void()> onCheckForUpdates, QString appVersion,
                          QString buildNumber, QWidget* parent = nullptr);

    // "Version 1.4 (57)".
    QString appVersionDisplayText() const;
    // Excluded drives first, then managed ones; each group in natural name order,
    // equal names in the store's order.
    static std::vector<DetectedDrive>
    orderedDetectedDrivesForExclusion(std::vector<DetectedDrive> drives);

    // Reads everything from the store again.
    void refresh();
    // Replaces the switches' guard on the live clock with the default quiet period.
    void setLayoutShiftGuard(MenuLayoutShiftGuard guard);

    QScrollArea* scrollArea() const { return m_scrollArea; }
    SettingsGeneralCard* generalCard() const { return m_generalCard; }
    SettingsFullMonitoringCard* fullMonitoringCard() const { return m_fullMonitoringCard; }
    SettingsExcludedDrivesCard* excludedDrivesCard() const { return m_excludedDrivesCard; }
    SettingsPrivacyCard* privacyCard() const { return m_privacyCard; }
    SettingsAboutCard* aboutCard() const { return m_aboutCard; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // A switch as the guard knows it: by what it sets, and the name the log gives it.
    struct GuardedSwitch {
        SettingsSwitch* toggle;
        QString key;
        QString name;
    };

    QWidget* makeHeader();
    void scheduleRefresh();
    std::vector<GuardedSwitch> guardedSwitches() const;
    // Tells the guard where the switches sit as they are laid out now.
    void checkShift();
    // True keeps the event from the window's widgets.
    bool notePointer(const QWindow* source, const QPoint& screenPosition, QEvent::Type kind,
                     Qt::MouseButton button);
    bool refusesPress(const QPoint& screenPosition, Qt::MouseButton button);

    BerthkeepStore& m_store;
    QString m_appVersion;
    QString m_buildNumber;
    bool m_refreshScheduled = false;
    MenuLayoutShiftGuard m_shiftGuard;
    bool m_pressRefused = false;
    QScrollArea* m_scrollArea;
    SettingsGeneralCard* m_generalCard;
    SettingsFullMonitoringCard* m_fullMonitoringCard;
    SettingsExcludedDrivesCard* m_excludedDrivesCard;
    SettingsPrivacyCard* m_privacyCard;
    SettingsAboutCard* m_aboutCard;
};

} // namespace berthkeep
