#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pwd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "../Inventory/InventoryTestSupport.hpp"
#include "../Support/DesktopSession.hpp"
#include "platform/SimulatedMachine/SimulatedMachineActions.hpp"

namespace berthkeep {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

template <typename T> using XReply = std::unique_ptr<T, decltype(&std::free)>;

// The test's own client of the session's X server: it finds the program's
// windows, reads what is drawn, and puts windows of "another program" up.
class XClient {
public:
    explicit XClient(const QString& display)
        : m_connection(xcb_connect(display.toUtf8().constData(), nullptr)) {
        if (!xcb_connection_has_error(m_connection)) {
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        }
    }
    ~XClient() { xcb_disconnect(m_connection); }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool connected() const { return m_root != XCB_WINDOW_NONE; }

    // The frames on screen of the shown windows the process made.
    std::vector<QRect> shownWindowsOf(qint64 pid) const {
        std::vector<QRect> frames;
        collect(m_root, static_cast<uint32_t>(pid), frames);
        return frames;
    }

    QPoint pointer() const {
        const XReply<xcb_query_pointer_reply_t> reply(
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr),
            &std::free);
        return reply ? QPoint(reply->root_x, reply->root_y) : QPoint();
    }

    // The colour at each place of an area of the screen, row by row.
    std::vector<uint32_t> pixels(const QRect& area) const {
        std::vector<uint32_t> colours;
        const XReply<xcb_get_image_reply_t> image(
            xcb_get_image_reply(m_connection,
                                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root,
                                              static_cast<int16_t>(area.x()),
                                              static_cast<int16_t>(area.y()),
                                              static_cast<uint16_t>(area.width()),
                                              static_cast<uint16_t>(area.height()), ~0u),
                                nullptr),
            &std::free);
        const int count = area.width() * area.height();
        if (!image || xcb_get_image_data_length(image.get()) < count * 4) {
            return colours;
        }
        const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image.get()));
        colours.assign(data, data + count);
        for (uint32_t& colour : colours) {
            colour &= 0xffffffu;
        }
        return colours;
    }

    // The frame of the top window at the place, whoever made it.
    QRect topWindowAt(const QPoint& place) const {
        const XReply<xcb_translate_coordinates_reply_t> at(
            xcb_translate_coordinates_reply(
                m_connection,
                xcb_translate_coordinates(m_connection, m_root, m_root,
                                          static_cast<int16_t>(place.x()),
                                          static_cast<int16_t>(place.y())),
                nullptr),
            &std::free);
        if (!at || at->child == XCB_WINDOW_NONE) {
            return {};
        }
        const XReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, at->child),
                                   nullptr),
            &std::free);
        return geometry ? QRect(geometry->x, geometry->y, geometry->width, geometry->height)
                        : QRect();
    }

    // A plain window of another program over the given area, which hears its
    // presses; one a window manager manages, or one it leaves alone.
    uint32_t putUpWindow(const QRect& area, bool managed = false) {
        const xcb_window_t window = xcb_generate_id(m_connection);
        const uint32_t values[] = {0x808080u, managed ? 0u : 1u, XCB_EVENT_MASK_BUTTON_PRESS};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root,
                          static_cast<int16_t>(area.x()), static_cast<int16_t>(area.y()),
                          static_cast<uint16_t>(area.width()), static_cast<uint16_t>(area.height()),
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(m_connection, window);
        sync();
        return window;
    }

    // Whether a press reached one of this client's windows within the limit.
    bool pressArrives(std::chrono::milliseconds limit) const {
        const auto deadline = SteadyClock::now() + limit;
        while (SteadyClock::now() < deadline) {
            while (const XReply<xcb_generic_event_t> event{xcb_poll_for_event(m_connection),
                                                           &std::free}) {
                if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS) {
                    return true;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    void takeDown(uint32_t window) {
        xcb_destroy_window(m_connection, window);
        sync();
    }

private:
    void sync() const {
        XReply<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr),
            &std::free);
    }

    std::optional<uint32_t> pidOf(xcb_window_t window) const {
        const char name[] = "_NET_WM_PID";
        const XReply<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(m_connection,
                                  xcb_intern_atom(m_connection, 1, sizeof name - 1, name), nullptr),
            &std::free);
        if (!atom || atom->atom == XCB_ATOM_NONE) {
            return std::nullopt;
        }
        const XReply<xcb_get_property_reply_t> property(
            xcb_get_property_reply(
                m_connection,
                xcb_get_property(m_connection, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1),
                nullptr),
            &std::free);
        if (!property || xcb_get_property_value_length(property.get()) != 4) {
            return std::nullopt;
        }
        return *static_cast<const uint32_t*>(xcb_get_property_value(property.get()));
    }

    void collect(xcb_window_t parent, uint32_t pid, std::vector<QRect>& frames) const {
        const XReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr),
            &std::free);
        if (!tree) {
            return;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int index = 0; index < xcb_query_tree_children_length(tree.get()); ++index) {
            const xcb_window_t child = children[index];
            const XReply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(
                    m_connection, xcb_get_window_attributes(m_connection, child), nullptr),
                &std::free);
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
                continue;
            }
            if (pidOf(child) == pid) {
                const XReply<xcb_get_geometry_reply_t> geometry(
                    xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, child),
                                           nullptr),
                    &std::free);
                const XReply<xcb_translate_coordinates_reply_t> origin(
                    xcb_translate_coordinates_reply(
                        m_connection, xcb_translate_coordinates(m_connection, child, m_root, 0, 0),
                        nullptr),
                    &std::free);
                if (geometry && origin) {
                    frames.emplace_back(origin->dst_x, origin->dst_y, geometry->width,
                                        geometry->height);
                }
            }
            collect(child, pid, frames);
        }
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

// The built program on a desktop with a tray (an X server, trayer, dunst),
// driven as a hand drives it: the pointer moves in many small motions through
// xdotool, never in one jump. Its menu opens from the tray icon.
class MenuOnTrayDesktop : public inventorytest::SimulatedMachineTest {
protected:
    static constexpr int menuWidth = 356;

    void SetUp() override {
        inventorytest::SimulatedMachineTest::SetUp();
        ASSERT_FALSE(QStandardPaths::findExecutable("xdotool").isEmpty())
            << "xdotool is not installed (scripts/install-deps --tests installs it)";
        const std::string missing = m_desktop.start(desktop());
        ASSERT_EQ(missing, "") << "no desktop with a tray for the menu";
        m_x = std::make_unique<XClient>(m_desktop.display());
        ASSERT_TRUE(m_x->connected());
        ASSERT_TRUE(m_home.isValid());
    }

    void TearDown() override {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(5000);
        }
        // The user's lock of this test's preferences folder lies in the
        // machine's temporary folder: it goes with the test.
        const QByteArray path = QDir::cleanPath(m_home.filePath("config") + "/Berthkeep").toUtf8();
        QFile::remove(
            QStringLiteral("/tmp/berthkeep-") +
            QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name) + "/preferences-" +
            QString::fromLatin1(
                QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(16)) +
            ".lock");
        m_x.reset();
        inventorytest::SimulatedMachineTest::TearDown();
    }

    // What the desktop runs beside the X server: a tray, and no window manager.
    virtual DesktopSession::Options desktop() const { return {}; }

    // Starts the program on the machine's sticks and waits for its tray icon,
    // or its menu's window where there is no tray.
    void startWithSticks(std::initializer_list<const char*> names) {
        attachMountedSticks(names);
        QProcessEnvironment environment = m_desktop.environment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        environment.insert("XDG_DATA_HOME", m_home.filePath("data"));
        environment.insert("XDG_CACHE_HOME", m_home.filePath("cache"));
        environment.insert("TMPDIR", m_home.path());
        QDir().mkpath(m_home.filePath("runtime"));
        QFile::setPermissions(m_home.filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert("XDG_RUNTIME_DIR", m_home.filePath("runtime"));
        m_program.setProcessEnvironment(environment);
        m_program.start(QStringLiteral(BERTHKEEP_PROGRAM_PATH), {});
        ASSERT_TRUE(m_program.waitForStarted(5000));
        const auto shown = [this] {
            return desktop().tray ? icon() : panel();
        };
        ASSERT_TRUE(waitUntil([&] { return shown().has_value(); })) << log().toStdString();
        // Shown, the icon may still be on its way into the tray: the hand
        // goes for it once it holds still.
        std::optional<QRect> before;
        ASSERT_TRUE(waitUntil([&] {
            std::this_thread::sleep_for(300ms);
            const std::optional<QRect> now = shown();
            const bool still = now.has_value() && now == before;
            before = now;
            return still;
        })) << log().toStdString();
    }

    std::optional<QRect> icon() const {
        return windowWhere(
            [](const QRect& frame) { return frame.width() <= 64 && frame.height() <= 64; });
    }
    std::optional<QRect> panel() const {
        return windowWhere([](const QRect& frame) { return frame.width() == menuWidth; });
    }
    std::optional<QRect> windowWhere(const std::function<bool(const QRect&)>& test) const {
        for (const QRect& frame : m_x->shownWindowsOf(m_program.processId())) {
            if (test(frame)) {
                return frame;
            }
        }
        return std::nullopt;
    }

    // Small motions 20 ms apart, each at most `step` pixels, to the place.
    void moveTo(const QPoint& target, int step = 6) const {
        const QPoint from = m_x->pointer();
        const QPoint way = target - from;
        const int count =
            std::max(2, (std::max(std::abs(way.x()), std::abs(way.y())) + step - 1) / step);
        QStringList arguments;
        for (int index = 1; index <= count; ++index) {
            const QPoint at = from + way * index / count;
            arguments << "mousemove" << QString::number(at.x()) << QString::number(at.y())
                      << "sleep"
                      << "0.02";
        }
        xdotool(arguments);
    }

    void xdotool(const QStringList& arguments) const {
        QProcess tool;
        tool.setProcessEnvironment(m_desktop.environment());
        tool.start("xdotool", arguments);
        ASSERT_TRUE(tool.waitForFinished(30000));
    }

    void click(int button) const { xdotool({"click", QString::number(button)}); }
    void key(const char* name) const { xdotool({"key", name}); }

    // Opens the menu from the tray icon, and waits until it is up.
    QRect openMenu() {
        std::optional<QRect> shown;
        // A loaded machine may still be settling the tray: a hand whose click
        // opened nothing clicks the icon where it now is, once more.
        for (int attempt = 0; attempt < 2 && !shown; ++attempt) {
            const std::optional<QRect> at = icon();
            if (!at) {
                break;
            }
            moveTo(at->center());
            click(1);
            waitUntil([&] { return (shown = panel()).has_value(); }, 10s);
        }
        EXPECT_TRUE(shown.has_value()) << log().toStdString();
        std::this_thread::sleep_for(300ms); // its first look at the rows
        return shown.value_or(QRect());
    }

    // The cards of the open menu, top to bottom: where the column just inside
    // their left edges is not the panel's own colour for a card's height.
    std::vector<QRect> cards(const QRect& panel) const {
        const int x = panel.left() + 17;
        const std::vector<uint32_t> colours = m_x->pixels(QRect(x, panel.top(), 1, panel.height()));
        std::vector<QRect> found;
        if (colours.empty()) {
            return found;
        }
        const uint32_t background = colours[1];
        for (int y = 0; y < static_cast<int>(colours.size());) {
            int end = y;
            while (end < static_cast<int>(colours.size()) && colours[end] != background) {
                ++end;
            }
            if (end - y >= 20) {
                found.emplace_back(panel.left() + 14, panel.top() + y, panel.width() - 28, end - y);
            }
            y = end + 1;
        }
        return found;
    }

    void pullOut(const char* name) const {
        stateFile().update([name](SimulatedWorld& world) {
            for (const SimulatedDisk& disk : world.disks) {
                for (const SimulatedVolume& volume : disk.volumes) {
                    if (volume.volumeName == name) {
                        return detachDevice(world, disk.bsdName);
                    }
                }
            }
            return false;
        });
    }

    void plugIn(const char* name) const {
        stateFile().update([name](SimulatedWorld& world) {
            attachPreset(world, SimulatedDrivePreset::usbStick, std::string(name));
            return true;
        });
    }

    // Waits until the open menu has the height it gets.
    bool waitForPanelHeight(const std::function<bool(int)>& test) {
        return waitUntil([&] {
            const std::optional<QRect> shown = panel();
            return shown && test(shown->height());
        });
    }

    const QByteArray& log() {
        m_log += m_program.readAllStandardError();
        return m_log;
    }

    bool waitForLog(const char* text, std::chrono::milliseconds limit = 10s) {
        return waitUntil([&] { return log().contains(text); }, limit);
    }

    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
        const auto deadline = SteadyClock::now() + limit;
        while (!condition()) {
            if (SteadyClock::now() > deadline || m_program.state() == QProcess::NotRunning) {
                return false;
            }
            m_program.waitForReadyRead(20);
        }
        return true;
    }

    // Nothing ran that acts on a drive or the machine, and the program runs.
    void expectNothingRan() {
        std::this_thread::sleep_for(400ms); // past the delay an action runs after
        EXPECT_EQ(m_program.state(), QProcess::Running) << log().toStdString();
        for (const char* acted : {"reliability.trigger.started", "reliability.eject.drive.started",
                                  "sleep.manual_handoff.requested"}) {
            EXPECT_FALSE(log().contains(acted)) << acted << "\n" << log().toStdString();
        }
    }

    // A window of the program that is neither its icon nor its menu: a card's
    // menu, once it is up.
    std::optional<QRect> cardMenu() const {
        return windowWhere(
            [this](const QRect& frame) { return frame != icon() && frame != panel(); });
    }

    // Right-clicks at the place, moved onto it as a hand, and waits for the
    // card's menu.
    QRect openCardMenuAt(const QPoint& place) {
        moveTo(place);
        click(3);
        std::optional<QRect> shown;
        EXPECT_TRUE(waitUntil([&] { return (shown = cardMenu()).has_value(); }))
            << log().toStdString();
        return shown.value_or(QRect());
    }

    // Twelve motions of a pixel or three, 50 ms apart, as a hand settles.
    void wiggle() const {
        QPoint at = m_x->pointer();
        QStringList arguments;
        for (int index = 0; index < 12; ++index) {
            at += QPoint(index % 3, (index + 1) % 2);
            arguments << "mousemove" << QString::number(at.x()) << QString::number(at.y())
                      << "sleep"
                      << "0.05";
        }
        xdotool(arguments);
    }

    // Escape closes the card's menu; a click without moving follows.
    void escapeThenClick(int button) {
        key("Escape");
        EXPECT_TRUE(waitUntil([this] { return !cardMenu().has_value(); })) << log().toStdString();
        std::this_thread::sleep_for(500ms);
        click(button);
    }

    // Opens the menu and waits until it shows this many cards; where they are.
    std::vector<QRect> openMenuOnCards(std::size_t count, QRect& shown) {
        shown = openMenu();
        EXPECT_TRUE(waitUntil([&] {
            const std::optional<QRect> now = panel();
            return now && cards(shown = *now).size() == count;
        })) << log().toStdString();
        return cards(shown);
    }

    // Waits until the card a new drive brings is in the open menu.
    void plugInAndWait(const char* name, const QRect& shown) {
        plugIn(name);
        ASSERT_TRUE(waitForPanelHeight([&](int height) { return height > shown.height(); }));
    }

    // The click on the row was dropped, and nothing else happened.
    void expectDroppedOn(const std::string& row) {
        EXPECT_TRUE(waitForLog(("row=" + row).c_str(), 5s)) << log().toStdString();
        EXPECT_FALSE(cardMenu().has_value());
        expectNothingRan();
    }

    // A desktop notice of another program, several lines tall; notices with
    // one summary are shown as one.
    bool showNotice(const QString& summary = QStringLiteral("New mail")) const {
        const QString name = QStringLiteral("berthkeep-test-notice");
        bool shown = false;
        {
            QDBusConnection bus = QDBusConnection::connectToBus(m_desktop.busAddress(), name);
            QDBusMessage notify = QDBusMessage::createMethodCall(
                "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                "org.freedesktop.Notifications", "Notify");
            notify << QString("Mail") << 0u << QString() << summary
                   << QString("One\nTwo\nThree\nFour\nFive\nSix") << QStringList() << QVariantMap()
                   << 60000;
            shown = bus.call(notify, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
        }
        QDBusConnection::disconnectFromBus(name);
        return shown;
    }

    int droppedClicks() { return static_cast<int>(log().count("menu.click.dropped")); }

    bool closes() {
        return waitUntil([this] { return !panel().has_value(); }, 5s);
    }

    // A click on the icon closes the menu it opened, and so does Escape.
    void expectTheIconOrEscapeClosesIt() {
        openMenu();
        click(1); // on the icon again
        EXPECT_TRUE(closes());
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(panel().has_value());

        openMenu();
        key("Escape");
        EXPECT_TRUE(closes());
        expectNothingRan();
    }

    // A line of text among the rows below the cards (0: Eject All, 1: Eject &
    // Sleep): where a band of the panel's left part holds more than its colour.
    QRect rowText(const QRect& panel, std::size_t index) const {
        const std::vector<QRect> found = cards(panel);
        const int top = found.empty() ? panel.top() + 60 : found.back().bottom() + 2;
        const QRect band(panel.left() + 20, top, 100, panel.bottom() - top);
        const std::vector<uint32_t> colours = m_x->pixels(band);
        std::vector<QRect> lines;
        for (int y = 0, start = -1; y <= band.height() && !colours.empty(); ++y) {
            const auto row = colours.begin() + std::min(y, band.height() - 1) * band.width();
            const bool ink =
                y < band.height() && std::any_of(row, row + band.width(),
                                                 [&](uint32_t c) { return c != colours.front(); });
            if (ink && start < 0) {
                start = y;
            } else if (!ink && start >= 0) {
                if (y - start >= 5) { // not a divider
                    lines.emplace_back(panel.left() + 14, top + start, panel.width() - 28,
                                       y - start);
                }
                start = -1;
            }
        }
        return index < lines.size() ? lines[index] : QRect();
    }

    // Notices, one after another, until one lies over the place: that one.
    QRect noticeOver(const QPoint& place, const QRect& panel) {
        QRect top;
        for (int count = 0; count < 4; ++count) {
            showNotice(QStringLiteral("New mail %1").arg(++m_notices));
            if (waitUntil(
                    [&] {
                        top = m_x->topWindowAt(place);
                        return top.isValid() && top != panel;
                    },
                    1500ms)) {
                return top;
            }
        }
        return {};
    }

    enum class Way { fromAbove, acrossTheRowsEdge };
    enum class Clicks { doubleClick, halfASecondApart };

    // A notice comes over Eject & Sleep of the open menu, the hand onto it in
    // small motions, never over a row but its uncovered edge on the way, if
    // so, rests, and clicks twice: the first closes the notice.
    void clickTwiceOnANoticeOverEjectAndSleep(const QRect& shown, Way way, Clicks clicks) {
        const QRect row = rowText(shown, 1);
        ASSERT_TRUE(row.isValid());
        const QRect notice = noticeOver(row.center(), shown);
        ASSERT_TRUE(notice.isValid()) << "no notice came over Eject & Sleep";
        const QPoint onNotice(notice.center().x(), row.center().y());
        const int dropped = droppedClicks();
        moveTo(QPoint(shown.left() - 40, shown.top() - 8));
        if (way == Way::fromAbove) {
            moveTo(QPoint(notice.right() - 6, shown.top() - 8));
            moveTo(QPoint(notice.right() - 6, onNotice.y()));
        } else {
            moveTo(QPoint(shown.left() - 40, onNotice.y()));
        }
        moveTo(onNotice);
        std::this_thread::sleep_for(600ms);
        if (clicks == Clicks::doubleClick) {
            xdotool({"click", "--repeat", "2", "--delay", "180", "1"});
        } else {
            click(1);
            std::this_thread::sleep_for(500ms);
            click(1);
        }
        EXPECT_TRUE(waitUntil([&] { return droppedClicks() > dropped; }, 5s))
            << "the second press did not reach the menu\n"
            << log().toStdString();
        EXPECT_TRUE(panel().has_value());
        expectNothingRan();
    }

    // Each road once: from above or across the row's edge, two clicks each way.
    void clickTwiceOnNoticesOverEjectAndSleep(const QRect& shown) {
        for (const Way way : {Way::fromAbove, Way::acrossTheRowsEdge}) {
            for (const Clicks clicks : {Clicks::doubleClick, Clicks::halfASecondApart}) {
                SCOPED_TRACE(::testing::Message() << "way " << static_cast<int>(way) << ", clicks "
                                                  << static_cast<int>(clicks));
                clickTwiceOnANoticeOverEjectAndSleep(shown, way, clicks);
                if (HasFailure()) {
                    return;
                }
            }
        }
    }

    int m_notices = 0;
    DesktopSession m_desktop;
    std::unique_ptr<XClient> m_x;
    QTemporaryDir m_home;
    QProcess m_program;
    QByteArray m_log;
};

// The card's menu lay over the rows below the list when a drive went and the
// rows moved up beneath it; the hand moved over that menu: with the menu a
// pop-up that held the pointer grab, the motion reached the program through
// the menu's window and aimed at the row beneath, which then ran on the click
// after Escape (Eject All, Eject & Sleep, Quit).
TEST_F(MenuOnTrayDesktop, AMoveOverACardsMenuAimsAtNoRowThatSlidBeneathIt) {
    startWithSticks({"Alpha", "Bravo"});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QRect shown;
        const std::vector<QRect> found = openMenuOnCards(2, shown);
        ASSERT_EQ(found.size(), 2u);
        const int dropped = droppedClicks();
        openCardMenuAt(QPoint(found[1].left() + 40, found[1].bottom() - 3));

        pullOut("Alpha");
        ASSERT_TRUE(waitForPanelHeight([&](int height) { return height < shown.height(); }));
        wiggle();
        escapeThenClick(1);
        EXPECT_TRUE(waitUntil([&] { return droppedClicks() > dropped; }, 5s))
            << log().toStdString();
        expectNothingRan();
        plugIn("Alpha");
        key("Escape");
        ASSERT_TRUE(waitUntil([this] { return !panel().has_value(); })) << log().toStdString();
    }
}

// Bravo's menu was open when a drive came above: Alpha's card slid beneath the
// menu, the hand's motion over the menu aimed at it, and the right click after
// Escape opened Alpha's menu.
TEST_F(MenuOnTrayDesktop, AMoveOverACardsMenuAimsAtNoCardThatSlidBeneathIt) {
    startWithSticks({"Alpha", "Bravo"});
    QRect shown;
    const std::vector<QRect> found = openMenuOnCards(2, shown);
    ASSERT_EQ(found.size(), 2u);
    openCardMenuAt(QPoint(found[1].left() + 40, found[1].top() + 4));

    plugInAndWait("Aardvark", shown);
    wiggle();
    escapeThenClick(3);
    expectDroppedOn("Alpha");
}

// Another program's window lay over the menu where the pointer rested on
// Bravo's card; a drive came, Alpha's card slid beneath, the hand moved a
// little over that window, which went: the click that followed opened the
// menu of Alpha's card.
TEST_F(MenuOnTrayDesktop, AMoveOverAnotherProgramsWindowAimsAtNothingInTheMenu) {
    startWithSticks({"Alpha", "Bravo"});
    QRect shown;
    const std::vector<QRect> found = openMenuOnCards(2, shown);
    ASSERT_EQ(found.size(), 2u);
    const QPoint onBravo = found[1].center();
    moveTo(onBravo);
    const uint32_t other = m_x->putUpWindow(QRect(onBravo - QPoint(60, 40), QSize(120, 80)));

    plugInAndWait("Aardvark", shown);
    wiggle();
    m_x->takeDown(other);
    std::this_thread::sleep_for(500ms);
    click(3);
    expectDroppedOn("Alpha");
}

// A notice appeared over the open menu; the hand moved onto it and clicked it:
// the menu, holding the pointer grab, took the click, and the card beneath the
// notice opened its menu. The notice takes its click, and the menu hears none.
TEST_F(MenuOnTrayDesktop, AClickOnANoticeOverTheMenuIsTheNoticesAlone) {
    startWithSticks({"Alpha", "Bravo"});
    QRect shown;
    ASSERT_EQ(openMenuOnCards(2, shown).size(), 2u);
    const QRect alpha = cards(shown).front();
    moveTo(alpha.bottomLeft() + QPoint(30, 8));
    ASSERT_TRUE(showNotice());
    QRect notice;
    ASSERT_TRUE(waitUntil([&] {
        notice = m_x->topWindowAt(alpha.center());
        return notice.isValid() && notice != shown;
    })) << "the notice did not come over the first card";
    const QPoint onNotice = notice.intersected(alpha).center();
    moveTo(onNotice);
    wiggle();
    click(3);
    EXPECT_TRUE(waitUntil([&] { return m_x->topWindowAt(onNotice) == shown; }, 5s))
        << "the notice did not take the click";
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(cardMenu().has_value());
    EXPECT_EQ(droppedClicks(), 0) << log().toStdString();
    expectNothingRan();
}

// With no pointer grab, a press outside the menu, on its icon, or Escape still
// closes it, with no window manager to move the focus; one inside keeps it.
TEST_F(MenuOnTrayDesktop, APressOutsideOrOnTheIconOrEscapeClosesTheMenu) {
    startWithSticks({"Alpha"});
    const QRect shown = openMenu();
    moveTo(shown.topLeft() + QPoint(200, 20)); // the header
    click(1);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(panel().has_value());
    moveTo(QPoint(200, 400));
    click(1);
    EXPECT_TRUE(closes());

    expectTheIconOrEscapeClosesIt();
}

// A notice lay over Eject & Sleep of the open menu; the hand came onto it in
// small motions, rested, and double-clicked it, or clicked it twice half a
// second apart: the first click closed the notice, the second ran Eject &
// Sleep beneath it, a row the hand never moved onto over the menu (from
// above), or one it crossed on its way onto the notice. Both clicks were the
// notice's.
TEST_F(MenuOnTrayDesktop, ASecondClickOnANoticeOverTheMenuRunsNothingBeneath) {
    startWithSticks({"Alpha", "Bravo"});
    QRect shown;
    ASSERT_EQ(openMenuOnCards(2, shown).size(), 2u);
    clickTwiceOnNoticesOverEjectAndSleep(shown);
}

// While the menu was open, a press on another program's window waited for the
// program, whose watch held every press until it let it go on: held still
// 3 s, the program held the press 3 s. The press reaches the window at once.
TEST_F(MenuOnTrayDesktop, APressElsewhereNeverWaitsForTheProgram) {
    startWithSticks({"Alpha"});
    const uint32_t other = m_x->putUpWindow(QRect(200, 300, 200, 100));
    openMenu();
    moveTo(QPoint(300, 350));
    const auto pid = static_cast<pid_t>(m_program.processId());
    ASSERT_TRUE(m_program.state() == QProcess::Running && pid > 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    click(1);
    const bool arrived = m_x->pressArrives(2s);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    EXPECT_TRUE(arrived);
    EXPECT_TRUE(waitUntil([this] { return !panel().has_value(); }, 5s)) << log().toStdString();
    m_x->takeDown(other);
}

// Without a tray the menu is a window of its own, here where the notices come.
class MenuInWindowDesktop : public MenuOnTrayDesktop {
protected:
    DesktopSession::Options desktop() const override {
        return {.tray = false, .windowManager = {}};
    }
};

TEST_F(MenuInWindowDesktop, ASecondClickOnANoticeOverTheMenuRunsNothingBeneath) {
    startWithSticks({"Alpha", "Bravo"});
    xdotool({"search", "--onlyvisible", "--pid", QString::number(m_program.processId()),
             "Berthkeep", "windowmove", "924", "25"});
    QRect shown;
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<QRect> now = panel();
        return now && now->topLeft() == QPoint(924, 25) && cards(shown = *now).size() == 2;
    })) << log().toStdString();
    clickTwiceOnNoticesOverEjectAndSleep(shown);
}

// Openbox and trayer: the menu opened from the icon and, without a move,
// Alt+Tab sent the focus to another window: the menu stayed open on top and
// Escape went to that window; so it did when the window manager focused a new
// window. The menu closes whenever the focus leaves it; the icon toggles it.
class MenuUnderWindowManagerDesktop : public MenuOnTrayDesktop {
protected:
    DesktopSession::Options desktop() const override {
        return {.tray = true, .windowManager = "openbox"};
    }
};

TEST_F(MenuUnderWindowManagerDesktop, TheMenuClosesWheneverTheFocusLeavesIt) {
    startWithSticks({"Alpha"});
    m_x->putUpWindow(QRect(100, 300, 200, 100), true);
    openMenu();
    key("alt+Tab");
    EXPECT_TRUE(closes());
    key("Escape");
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(panel().has_value());

    openMenu();
    m_x->putUpWindow(QRect(400, 300, 200, 100), true);
    EXPECT_TRUE(closes());

    expectTheIconOrEscapeClosesIt();
}

} // namespace
} // namespace berthkeep
