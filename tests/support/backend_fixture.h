/*
 * Starts one local backend for a whole suite, so its tests share accounts and data and use
 * `uniqueEmail` to keep apart.
 */
#pragma once

#include "support/local_backend.h"

#include <QUuid>
#include <gtest/gtest.h>
#include <memory>

namespace corvanell::test {

// A test suite sharing one local backend process.
class LocalBackendSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_backend = std::make_unique<LocalBackend>();
        if (!s_backend->start({QStringLiteral("--password-iterations"), QStringLiteral("1000")})) {
            // The text is kept before the backend is destroyed. With `s_backend` null, `SetUp`
            // then fails each test with this reason, and test bodies that call `backend()` do not
            // run.
            s_error = s_backend->errorText();
            s_backend.reset();
        }
    }
    static void TearDownTestSuite() { s_backend.reset(); }
    void SetUp() override {
        if (!s_backend) GTEST_FAIL() << "local backend: " << s_error.toStdString();
    }
    static LocalBackend &backend() { return *s_backend; }
    static QString uniqueEmail() {
        return QStringLiteral("u%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    }

    static inline std::unique_ptr<LocalBackend> s_backend;
    static inline QString s_error;
};

} // namespace corvanell::test
