#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtGlobal>

namespace corvanell::test {

// What every test program sets up before its application object, so that
// test programs can run side by side on one keyring and one machine: a
// keyring service of the process's own (the secure store's key index is read,
// changed and written back; two processes on one service would interleave)
// and data, config and cache folders of its own, removed when it ends.
// Programs a test starts inherit both. A keyring service already in the
// environment wins, so one run can be pointed at a given service by hand.
class TestProcess {
public:
    TestProcess() {
        if (qEnvironmentVariableIsEmpty("CORVANELL_KEYRING_SERVICE"))
            qputenv("CORVANELL_KEYRING_SERVICE",
                    "Corvanell-test-" + QByteArray::number(QCoreApplication::applicationPid()));
        qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_CACHE_HOME", (m_home.path() + QStringLiteral("/cache")).toUtf8());
    }

private:
    QTemporaryDir m_home;
};

} // namespace corvanell::test
