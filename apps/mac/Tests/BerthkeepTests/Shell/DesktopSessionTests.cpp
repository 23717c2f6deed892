#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <string>

#include "../Support/DesktopSession.hpp"

namespace berthkeep {
namespace {

// A tray host that cannot reach the display just made (trayer's "cannot open
// display", seen on a loaded machine) is started again; one that never comes
// up fails the start, named with what it said, long before a test's time-out.
TEST(DesktopSession, ATrayHostThatEndsAtOnceIsStartedAgainOrNamed) {
    const QString trayer = QStandardPaths::findExecutable("trayer");
    ASSERT_FALSE(trayer.isEmpty()) << "trayer is not installed";
    QTemporaryDir tools;
    // Fails as many starts as its file of failures says, then is trayer.
    QFile script(tools.filePath("trayer"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "left=$(cat \"$0.failures\")\n"
                 "if [ \"$left\" -gt 0 ]; then\n"
                 "  echo $((left - 1)) >\"$0.failures\"\n"
                 "  echo \"trayer: cannot open display: $DISPLAY\" >&2\n"
                 "  exit 1\n"
                 "fi\n"
                 "exec " +
                 trayer.toUtf8() + " \"$@\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", tools.path().toUtf8() + ":" + path);

    for (const int failures : {1, 1000}) {
        SCOPED_TRACE(failures);
        QFile count(tools.filePath("trayer.failures"));
        ASSERT_TRUE(count.open(QIODevice::WriteOnly));
        count.write(QByteArray::number(failures));
        count.close();
        DesktopSession desktop;
        const auto began = std::chrono::steady_clock::now();
        const std::string missing = desktop.start();
        if (failures == 1) {
            EXPECT_EQ(missing, "");
        } else {
            EXPECT_NE(missing.find("trayer: cannot open display"), std::string::npos) << missing;
            EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60));
        }
    }
    qputenv("PATH", path);
}

} // namespace
} // namespace berthkeep
