/*
 * Runs the system power monitor and the live sleep requester against a simulated power management
 * whose state is kept in a JSON file inside a temporary folder. A fixture registers the monitor,
 * records each will-sleep and wake it hears, and can hold back the will-sleep acknowledgement. The
 * berthkeep-sim tool, started as a child process with the state file's path in its environment,
 * acts as the machine. One test checks the exit code and output the tool reports for each power
 * message; the other checks that a sleep request either throws the matching error or runs a full
 * will-sleep and wake cycle.
 */
#include "Berthkeep/Sleep/LiveSystemSleepRequester.hpp"
#include "Berthkeep/Sleep/SystemPowerMonitor.hpp"

#include "../Inventory/InventoryServiceTestSupport.hpp"
#include "../Inventory/InventoryTestSupport.hpp"
#include "platform/Power/SimulatedSystemPowerManagement.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace berthkeep {
namespace {

using namespace std::chrono_literals;

using inventorytest::spinUntil;

// A monitor registered on a simulated machine of its own, over the live
// registrar; its will-sleep handler acknowledges at once unless told not to.
class SimulatedMachineSleep : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        // The monitor registers through liveRegistrar over this same object, so the tests, the
        // monitor and the child tool all share one simulated machine through its state file.
        power = std::make_shared<SimulatedSystemPowerManagement>(stateFile(), 50ms, 50ms, 500ms);
        monitor = std::make_unique<SystemPowerMonitor>(
            BerthkeepLogger(std::make_shared<inventorytest::CapturingLogSink>()),
            [this](SystemPowerMonitor::Acknowledge acknowledge) {
                events.push_back("will-sleep");
                // When acknowledgeWillSleep is false, the handler drops acknowledge without
                // calling it, which leaves the will-sleep unanswered.
                if (acknowledgeWillSleep) {
                    acknowledge();
                }
            },
            [this] { events.push_back("wake"); }, SystemPowerMonitor::liveRegistrar(power));
        ASSERT_TRUE(monitor->isRegistered());
    }

    SimulatedStateFile stateFile() const {
        return SimulatedStateFile(m_folder.filePath("sim/state.json").toStdString());
    }

    // The control tool as a child process, while this loop keeps delivering.
    std::pair<int, std::string> runPowerTool(const QStringList& arguments) {
        QProcess process;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("BERTHKEEP_SIM_STATE", QString::fromStdString(stateFile().path()));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(BERTHKEEP_SIM_BIN_DIR "/berthkeep-sim"), arguments);
        // spinUntil keeps this thread's event loop running while the child waits, rather than
        // blocking until the child finishes. The child gets 5000 ms to start and 10000 ms to end.
        const bool ended =
            process.waitForStarted(5000) &&
            spinUntil([&] { return process.state() == QProcess::NotRunning; }, 10000);
        // A tool that does not end in time is killed and reported as exit code -1 with no output,
        // so the row's checks fail instead of the test hanging.
        if (!ended) {
            process.kill();
            process.waitForFinished(5000);
            return {-1, {}};
        }
        return {process.exitCode(), process.readAllStandardOutput().toStdString()};
    }

private:
    // First, so that it goes last: the monitor and the power stand-in write
    // their file as they end.
    QTemporaryDir m_folder;

protected:
    std::shared_ptr<SimulatedSystemPowerManagement> power;
    std::unique_ptr<SystemPowerMonitor> monitor;
    std::vector<std::string> events;
    bool acknowledgeWillSleep = true;
};

TEST_F(SimulatedMachineSleep, TheMachineHearsTheMonitorsAnswers) {
    struct Row {
        const char* message;
        bool acknowledge;
        int exitCode;
        const char* answer;
        std::vector<std::string> events;
    };
    const Row rows[] = {
        {"can-sleep", false, 0, R"("acknowledged":true,"allowed":true)", {}},
        {"will-sleep", true, 0, R"("acknowledged":true)", {"will-sleep"}},
        {"will-sleep", false, 1, R"("acknowledged":false)", {"will-sleep"}},
        {"has-powered-on", false, 0, R"("acknowledged":true)", {"wake"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.message) + (row.acknowledge ? " acknowledged" : ""));
        // The events and the acknowledge flag are reset for each row, so each row sees only the
        // handler calls its own message caused. can-sleep is answered without reaching either
        // handler.
        events.clear();
        acknowledgeWillSleep = row.acknowledge;
        const auto [exitCode, output] = runPowerTool({"power", row.message, "--wait", "1"});
        // Of these rows, only the unacknowledged will-sleep makes the tool exit with 1.
        EXPECT_EQ(exitCode, row.exitCode);
        EXPECT_NE(output.find(row.answer), std::string::npos) << output;
        EXPECT_EQ(events, row.events);
    }

    // Destroying the monitor must remove its registration from the state file and close its
    // connection.
    monitor.reset();
    EXPECT_TRUE(SimulatedPowerFile(stateFile()).read().registrations.empty());
    EXPECT_EQ(power->openConnections(), 0);
}

TEST_F(SimulatedMachineSleep, SleepRequestRunsTheSleepCycleOrSaysWhyNot) {
    using Error = LiveSystemSleepRequester::RequestError;
    LiveSystemSleepRequester requester(power);

    // With power management marked unavailable, the request is refused with
    // powerManagementUnavailable.
    power->setPowerManagementUnavailable(true);
    try {
        requester.requestSleep();
        ADD_FAILURE() << "accepted without power management";
    } catch (const Error& error) {
        EXPECT_EQ(error, Error::powerManagementUnavailable());
    }

    power->setPowerManagementUnavailable(false);
    // A refused result must come back as requestFailed carrying that same result, and it must not
    // match a different result.
    power->setSleepRequestResult(SystemPowerResult::notOpen);
    try {
        requester.requestSleep();
        ADD_FAILURE() << "accepted a refused request";
    } catch (const Error& error) {
        EXPECT_EQ(error, Error::requestFailed(SystemPowerResult::notOpen));
        EXPECT_FALSE(error == Error::requestFailed(SystemPowerResult::error));
        // The code stays out of the text; the case is its number.
        EXPECT_EQ(error.localizedDescription().find(std::to_string(SystemPowerResult::notOpen)),
                  std::string::npos);
        EXPECT_NE(error.localizedDescription().find("error 0."), std::string::npos);
    }
    EXPECT_EQ(power->openConnections(), 1); // only the monitor's: the request's was closed

    power->setSleepRequestResult(SystemPowerResult::success);
    requester.requestSleep();
    // On success, the simulated cycle delivers will-sleep and then wake to the monitor, and the
    // loop is run until both have arrived.
    ASSERT_TRUE(spinUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (std::vector<std::string>{"will-sleep", "wake"}));
    power->waitForSleepCycle();
    const auto record = SimulatedPowerFile(stateFile()).read();
    // After the cycle ends, the file holds the one acknowledgement given by the monitor's handler,
    // marked as released.
    ASSERT_EQ(record.acknowledgements.size(), 1u);
    EXPECT_TRUE(record.acknowledgements[0].released);
}

} // namespace
} // namespace berthkeep
