#include "Berthkeep/Settings/BerthkeepSettingsView.hpp"

#include <QCoreApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

#include "Berthkeep/MenuBar/MenuPointerWatcher.hpp"
#include "Berthkeep/Settings/ExcludedDriveRow.hpp"
#include "Berthkeep/Settings/SettingsAboutCard.hpp"
#include "Berthkeep/Settings/SettingsCardFrame.hpp"
#include "Berthkeep/Settings/SettingsExcludedDrivesCard.hpp"
#include "Berthkeep/Settings/SettingsFullMonitoringCard.hpp"
#include "Berthkeep/Settings/SettingsGeneralCard.hpp"
#include "Berthkeep/Settings/SettingsPalette.hpp"
#include "Berthkeep/Settings/SettingsPrivacyCard.hpp"
#include "Berthkeep/Settings/SettingsStatusPill.hpp"
#include "Berthkeep/Settings/SettingsSwitch.hpp"
#include "Berthkeep/Settings/SettingsSymbolBadge.hpp"
#include "Berthkeep/Settings/SettingsText.hpp"
#include "Berthkeep/Settings/SettingsToggleRow.hpp"
#include "Berthkeep/Settings/SettingsTypography.hpp"
#include "Berthkeep/Settings/SettingsWindowBackground.hpp"
#include "Berthkeep/Store/BerthkeepStore.hpp"
#include "BerthkeepShared/NaturalNameOrder.hpp"

namespace berthkeep {

BerthkeepSettingsView::BerthkeepSettingsView(BerthkeepStore& store, bool isUpdateCheckAvailable,
                                             std::function<void()> onCheckForUpdates,
                                             QString appVersion, QString buildNumber,
                                             QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_appVersion(std::move(appVersion))
    , m_buildNumber(std::move(buildNumber))
    , m_shiftGuard(LiveClock::shared()) {
    resize(pageWidth, pageHeight);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* background = new SettingsWindowBackground;
    frame->addWidget(background);
    auto* backgroundLayout = new QVBoxLayout(background);
    backgroundLayout->setContentsMargins(0, 0, 0, 0);

    m_scrollArea = new QScrollArea;
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // The page draws on the window's backdrop.
    m_scrollArea->setAutoFillBackground(false);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    backgroundLayout->addWidget(m_scrollArea);

    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(28, 24, 28, 24);
    stack->setSpacing(18);
    m_generalCard = new SettingsGeneralCard(store);
    m_fullMonitoringCard = new SettingsFullMonitoringCard(store);
    m_excludedDrivesCard = new SettingsExcludedDrivesCard(store);
    m_privacyCard = new SettingsPrivacyCard(store);
    m_aboutCard = new SettingsAboutCard(appVersionDisplayText(), isUpdateCheckAvailable,
                                        std::move(onCheckForUpdates));
    stack->addWidget(makeHeader());
    stack->addWidget(m_generalCard);
    stack->addWidget(m_fullMonitoringCard);
    stack->addWidget(m_excludedDrivesCard);
    stack->addWidget(m_privacyCard);
    stack->addWidget(m_aboutCard);
    stack->addStretch(1);
    m_scrollArea->setWidget(page);

    connect(&store, &BerthkeepStore::objectWillChange, this, [this] { scheduleRefresh(); });
    // The scroll area has moved the page by the time these are told.
    for (const QScrollBar* bar :
         {m_scrollArea->verticalScrollBar(), m_scrollArea->horizontalScrollBar()}) {
        connect(bar, &QScrollBar::valueChanged, this, [this] { checkShift(); });
    }
    new MenuPointerWatcher(
        [this](const QWindow* source, const QPoint& screenPosition, QEvent::Type kind,
               Qt::MouseButton button) {
            return notePointer(source, screenPosition, kind, button);
        },
        this);
}

void BerthkeepSettingsView::setLayoutShiftGuard(MenuLayoutShiftGuard guard) {
    m_shiftGuard = std::move(guard);
}

QWidget* BerthkeepSettingsView::makeHeader() {
    auto* header = new SettingsCardFrame;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    row->addWidget(new SettingsSymbolBadge("externaldrive.connected.to.line.below",
                                           SettingsPalette::accent(palette()), 34),
                   0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(new SettingsText("Berthkeep", SettingsTypography::title3Semibold(),
                                      SettingsText::Style::primary, 1));
    texts->addWidget(new SettingsText("External drive safety for this Mac.",
                                      SettingsTypography::callout(), SettingsText::Style::secondary,
                                      2));
    row->addLayout(texts, 1);
    row->addSpacing(16);
    row->addWidget(new SettingsStatusPill("Protection on", SettingsPalette::green()), 0,
                   Qt::AlignVCenter);
    return header;
}

QString BerthkeepSettingsView::appVersionDisplayText() const {
    return QStringLiteral("Version %1 (%2)").arg(m_appVersion, m_buildNumber);
}

std::vector<DetectedDrive>
BerthkeepSettingsView::orderedDetectedDrivesForExclusion(std::vector<DetectedDrive> drives) {
    std::vector<DetectedDrive> excluded;
    std::vector<DetectedDrive> managed;
    for (DetectedDrive& drive : drives) {
        (drive.scope() == DetectedDrive::Scope::excluded ? excluded : managed)
            .push_back(std::move(drive));
    }
    const NaturalNameOrder order;
    const auto nameOf = [](const DetectedDrive& drive) {
        return drive.name();
    };
    std::vector<DetectedDrive> ordered = order.sorted(std::move(excluded), nameOf);
    for (DetectedDrive& drive : order.sorted(std::move(managed), nameOf)) {
        ordered.push_back(std::move(drive));
    }
    return ordered;
}

void BerthkeepSettingsView::refresh() {
    m_refreshScheduled = false;
    m_generalCard->refresh();
    m_fullMonitoringCard->refresh();
    m_excludedDrivesCard->refresh();
    m_privacyCard->refresh();
    checkShift();
}

void BerthkeepSettingsView::scheduleRefresh() {
    // The store announces a change before making it: read once it is made, and
    // once for a burst of changes.
    if (m_refreshScheduled) {
        return;
    }
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (m_refreshScheduled) {
            refresh();
        }
    });
}

std::vector<BerthkeepSettingsView::GuardedSwitch> BerthkeepSettingsView::guardedSwitches() const {
    std::vector<GuardedSwitch> switches;
    for (const SettingsToggleRow* row :
         {m_generalCard->launchAtLoginRow(), m_generalCard->notificationsRow(),
          m_fullMonitoringCard->fullMonitoringRow(), m_fullMonitoringCard->adaptiveLearningRow(),
          m_privacyCard->usageStatisticsRow()}) {
        switches.push_back(
            {row->toggle(), QStringLiteral("setting:") + row->label(), row->label()});
    }
    // A drive is known by who it is: its name may pass to another.
    for (const ExcludedDriveRow* row : m_excludedDrivesCard->rows()) {
        switches.push_back({row->toggle(),
                            QStringLiteral("drive:") + QString::fromStdString(row->drive().id()),
                            QString::fromStdString(row->drive().name())});
    }
    return switches;
}

void BerthkeepSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    window()->installEventFilter(this);
    // Where the switches sit when the window opens, once it is laid out.
    QTimer::singleShot(0, this, [this] { checkShift(); });
}

bool BerthkeepSettingsView::eventFilter(QObject* watched, QEvent* event) {
    // The window carries the switches along on screen; its layout follows a
    // resize only after this is told.
    if (watched == window() && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        QTimer::singleShot(0, this, [this] { checkShift(); });
    }
    return QWidget::eventFilter(watched, event);
}

void BerthkeepSettingsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_shiftGuard.reset();
}

void BerthkeepSettingsView::checkShift() {
    if (!isVisible()) {
        return;
    }
    // Where the rows come to rest, not a pass of the layout on the way there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QWidget* viewport = m_scrollArea->viewport();
    const QRect shown(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
    std::vector<MenuLayoutShiftGuard::Row> rows;
    for (const GuardedSwitch& each : guardedSwitches()) {
        // A switch scrolled out of sight is nowhere a click can reach.
        const QRect area(each.toggle->mapToGlobal(QPoint(0, 0)), each.toggle->size());
        rows.push_back({each.key, each.toggle->isVisible() ? area.intersected(shown) : QRect()});
    }
    if (!window()->geometry().contains(QCursor::pos())) {
        m_shiftGuard.notePointerLeft();
    }
    m_shiftGuard.observe(std::move(rows), [] { return QCursor::pos(); });
}

bool BerthkeepSettingsView::refusesPress(const QPoint& screenPosition, Qt::MouseButton button) {
    // Only the left button works a switch, and no press gives one the focus.
    if (button != Qt::LeftButton) {
        return false;
    }
    const QWidget* pressed = window()->childAt(window()->mapFromGlobal(screenPosition));
    for (const GuardedSwitch& each : guardedSwitches()) {
        if (each.toggle == pressed) {
            return !m_shiftGuard.admitsClick(each.key, each.name);
        }
    }
    return false;
}

bool BerthkeepSettingsView::notePointer(const QWindow* source, const QPoint& screenPosition,
                                        QEvent::Type kind, Qt::MouseButton button) {
    if (!isVisible()) {
        return false;
    }
    // Over the menu, a notice or another window of the program, whatever lies
    // beneath, the pointer is on no switch of the page, and a press anywhere
    // but the page is another window's: the guard hears of it.
    const bool overPage = source != nullptr && source == window()->windowHandle();
    if (overPage) {
        // A click can come before the redraw a change asked for: look now.
        if (kind == QEvent::MouseButtonPress && m_refreshScheduled) {
            refresh();
        }
        // Whatever moved the switches meanwhile (the window, a scroll, the
        // page's own redraw), the event is judged against where they sit now.
        checkShift();
        switch (kind) {
        case QEvent::Wheel: {
            m_shiftGuard.notePointer(screenPosition, false);
            // Once the page has scrolled, if it did: the user brought there
            // what it scrolled. A turn that moved nothing aims at nothing.
            const auto scrolled = [this] {
                return std::pair(m_scrollArea->verticalScrollBar()->value(),
                                 m_scrollArea->horizontalScrollBar()->value());
            };
            QTimer::singleShot(0, this, [this, scrolled, before = scrolled()] {
                checkShift();
                if (scrolled() != before) {
                    m_shiftGuard.aimAtPointer();
                }
            });
            return false;
        }
        case QEvent::MouseButtonPress:
            m_shiftGuard.notePointer(screenPosition, false);
            m_pressRefused = refusesPress(screenPosition, button);
            return m_pressRefused;
        case QEvent::MouseButtonDblClick:
            return m_pressRefused; // its own press came just before
        default:
            break;
        }
    }
    m_shiftGuard.noteWindowEvent(kind, screenPosition, source, window()->windowHandle());
    return false;
}

} // namespace berthkeep
