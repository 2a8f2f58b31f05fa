#pragma once

#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvanell::test {

// Points the platform's data, config and cache folders at a fresh temporary
// folder for the life of the object, so stores opened by a test start empty
// and never touch the user's real files.
class TempHome {
public:
    TempHome() {
        m_saved = {qgetenv("XDG_DATA_HOME"), qgetenv("XDG_CONFIG_HOME"), qgetenv("XDG_CACHE_HOME")};
        qputenv("XDG_DATA_HOME", (m_dir.path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/config").toUtf8());
        qputenv("XDG_CACHE_HOME", (m_dir.path() + "/cache").toUtf8());
    }
    ~TempHome() {
        qputenv("XDG_DATA_HOME", m_saved[0]);
        qputenv("XDG_CONFIG_HOME", m_saved[1]);
        qputenv("XDG_CACHE_HOME", m_saved[2]);
    }
    QString path() const { return m_dir.path(); }
    QString appDataPath() const { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

private:
    QTemporaryDir m_dir;
    QList<QByteArray> m_saved;
};

// A fixture with its own TempHome per test.
class TempHomeTest : public ::testing::Test {
protected:
    TempHome home;
};

} // namespace corvanell::test
