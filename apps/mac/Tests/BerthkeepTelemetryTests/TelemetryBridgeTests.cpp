/*
 * Checks the bridge to the Rust telemetry core from outside: the text of each error kind, how a
 * missing transport and an undecodable answer are reported, how the helper-process transport
 * passes the operation and request and reports status, standard error and oversized output, and
 * how the library transport fails to load. Each test that needs a helper writes a small shell
 * script into its own temporary folder. The last test swaps the main bundle and puts it back.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "BerthkeepShared/BerthkeepRuntimeIdentity.hpp"
#include "BerthkeepShared/BerthkeepRustBridgeLocation.hpp"
#include "BerthkeepShared/ProcessRunner.hpp"
#include "BerthkeepTelemetry/RustBerthkeepTelemetryBridge.hpp"
#include "TelemetryTestSupport.hpp"
#include "platform/Bundle/AppBundle.hpp"
#include "platform/Log/ProcessLog.hpp"

using namespace berthkeep;
using Error = RustBerthkeepTelemetryBridgeError;

namespace {

// Some well-formed input for the transports to receive; no test here looks at its contents, only
// at what becomes of the call.
BerthkeepTelemetryInput sampleInput() {
    return BerthkeepTelemetryInput{
        BerthkeepTelemetryConfiguration::resolve({}, {}, "x", false), {}, {}, {}, 100};
}

// Writes helper.sh into the folder and makes it executable (0755) so a process transport can run
// it as is; a second call in the same folder replaces the script. The ofstream is a temporary, so
// it is flushed and closed before chmod runs.
std::string writeScript(const QTemporaryDir& folder, const std::string& body) {
    const auto path = folder.path().toStdString() + "/helper.sh";
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
}

// Returns the bridge error the body throws. If nothing is thrown the test is marked failed and
// invalidResponse is returned only so the caller has a value; exceptions of other types pass
// through.
template <typename Body> Error captureError(Body body) {
    try {
        body();
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << "no bridge error";
    return Error::invalidResponse();
}

} // namespace

TEST(TelemetryBridge, ErrorDescriptions) {
    const std::pair<Error, std::string> rows[] = {
        {Error::symbolMissing("f"), "Berthkeep Rust telemetry bridge is missing symbol f."},
        {Error::callFailed("m"), "Berthkeep Rust telemetry bridge call failed: m"},
        {Error::processFailed(2, "bad input"),
         "Berthkeep Rust telemetry bridge failed with status 2: bad input"},
        {Error::dlopenFailed("m"), "Berthkeep Rust telemetry bridge library failed to load: m"},
        {Error::transportUnavailable(),
         "Berthkeep Rust telemetry bridge transport is unavailable."},
        {Error::libraryNotFound(), "Berthkeep Rust telemetry bridge library was not found."},
        {Error::executableNotFound(), "Berthkeep Rust telemetry bridge executable was not found."},
        {Error::invalidResponse(), "Berthkeep Rust telemetry bridge returned an invalid response."},
    };
    for (const auto& [error, description] : rows) {
        EXPECT_EQ(std::string(error.what()), description);
    }
}

TEST(TelemetryBridge, MissingTransportFailsEveryCall) {
    const RustBerthkeepTelemetryBridge bridge(
        std::make_shared<MissingRustBerthkeepTelemetryTransport>());
    const auto error = captureError([&] { bridge.process(sampleInput()); });
    EXPECT_EQ(std::string(error.what()),
              "Berthkeep Rust telemetry bridge transport is unavailable.");
}

// The fake transport answers {}, which the bridge cannot decode: the call fails as invalidResponse
// and exactly one log line is written, opening with the decode-failure prefix and holding the raw
// output after " | output=".
TEST(TelemetryBridge, UndecodableAnswerIsLoggedAndInvalid) {
    auto log = std::make_shared<CaptureProcessLog>();
    auto transport = std::make_shared<test::FakeTelemetryTransport>(
        [](const BerthkeepTelemetryInput&) { return std::string("{}"); });
    const RustBerthkeepTelemetryBridge bridge(transport, log);
    const auto error = captureError([&] { bridge.process(sampleInput()); });
    EXPECT_EQ(error.kind(), Error::Kind::invalidResponse);
    const auto lines = log->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Berthkeep telemetry bridge decode failed: ", 0), 0u);
    EXPECT_NE(lines[0].find(" | output={}"), std::string::npos);
}

TEST(TelemetryBridge, HelperFailureCarriesStatusAndStandardError) {
    QTemporaryDir folder;
    // The script drains its standard input, writes bad input to standard error and exits 2; the
    // error text carries both.
    const auto script = writeScript(folder, "cat >/dev/null\nprintf 'bad input' >&2\nexit 2\n");
    ProcessRustBerthkeepTelemetryTransport transport(script);
    const auto error = captureError([&] { transport.call("{}"); });
    EXPECT_EQ(std::string(error.what()),
              "Berthkeep Rust telemetry bridge failed with status 2: bad input");
}

TEST(TelemetryBridge, HelperOutputPastTheRunnerLimitFailsWhateverItsStatus) {
    QTemporaryDir folder;
    // The script drains its input, then writes one byte past defaultProcessOutputLimit and exits
    // 0. Were the limit 1000, it writes 1001 bytes, and the call still fails as processFailed with
    // the text output larger than 1000 bytes.
    const auto script = writeScript(folder, "cat >/dev/null\nhead -c " +
                                                std::to_string(defaultProcessOutputLimit + 1) +
                                                " /dev/zero\nexit 0\n");
    ProcessRustBerthkeepTelemetryTransport transport(script);
    const auto error = captureError([&] { transport.call("{}"); });
    EXPECT_EQ(error.kind(), Error::Kind::processFailed);
    EXPECT_EQ(error.text(),
              "output larger than " + std::to_string(defaultProcessOutputLimit) + " bytes");
}

TEST(TelemetryBridge, HelperGetsTheOperationAndTheRequest) {
    QTemporaryDir folder;
    // The script prints its first argument and a bar, then echoes its input, so the result shows
    // the operation passed as the argument ahead of the request passed on standard input.
    const auto script = writeScript(folder, "printf '%s|' \"$1\"\ncat\n");
    ProcessRustBerthkeepTelemetryTransport transport(script);
    EXPECT_EQ(transport.call("request"), "process-telemetry|request");
}

TEST(TelemetryBridge, LibraryLoadingFailures) {
    // A path that does not exist fails in the constructor as dlopenFailed, with a non-empty loader
    // message as text.
    const auto missing = captureError([] {
        DynamicLibraryRustBerthkeepTelemetryTransport transport(
            "/nonexistent/libberthkeep_core.so");
    });
    EXPECT_EQ(missing.kind(), Error::Kind::dlopenFailed);
    EXPECT_FALSE(missing.text().empty());

    // Any shared library without the core's entry points.
    const char* library = "libm.so.6";
    // libm loads, but the constructor fails on the missing entry point and names it in the error.
    const auto symbol =
        captureError([&] { DynamicLibraryRustBerthkeepTelemetryTransport transport(library); });
    EXPECT_EQ(
        std::string(symbol.what()),
        "Berthkeep Rust telemetry bridge is missing symbol berthkeep_core_process_telemetry_json.");
}

// The test executable lies in no bundle, so it would go by the production identity,
// which a release build keeps from the environment's paths: it takes the test's.
TEST(TelemetryBridge, DefaultTransportFallsBackToTheHelper) {
    // Puts an in-memory main bundle with the test identifier in place and restores the old one on
    // destruction, even when an ASSERT leaves early. previous is initialised before the
    // constructor body runs, so it holds the bundle from before the swap.
    const struct TestIdentity {
        TestIdentity() {
            AppBundle::setMain(
                InMemoryAppBundle::withIdentifier(BerthkeepRuntimeIdentity::testBundleIdentifier));
        }
        ~TestIdentity() { AppBundle::setMain(previous); }
        std::shared_ptr<const AppBundle> previous = AppBundle::main();
    } identity;
    ASSERT_TRUE(BerthkeepRustBridgeLocation::developmentLocationsAllowed());
    QTemporaryDir folder;
    const auto script = writeScript(folder, "cat\n");
    BerthkeepProcessInfo processInfo;
    // A library that does not load is passed over for the helper.
    processInfo.environment[BerthkeepRustBridgeLocation::libraryPathEnvironmentKey] =
        folder.path().toStdString() + "/helper.sh";
    processInfo.environment[BerthkeepRustBridgeLocation::bridgePathEnvironmentKey] = script;
    // The library path holds a shell script, which does not load as a library, so the default
    // transport must come out as the process transport running the helper path.
    const auto transport = RustBerthkeepTelemetryBridge::makeDefaultTransport(
        processInfo, BerthkeepFileManager::defaultManager());
    const auto* helper = dynamic_cast<ProcessRustBerthkeepTelemetryTransport*>(transport.get());
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper->executableURL(), script);
}
