#pragma once

#include <QString>
#include <stdexcept>

namespace corvanell {

// An error the hosted backend's authentication answered with; `message()` is
// the backend's own text, shown to the user unchanged.
class BackendAuthError : public std::runtime_error {
public:
    BackendAuthError(QString message, int status = 0, QString code = {})
        : std::runtime_error(message.toStdString()), m_message(std::move(message)), m_status(status),
          m_code(std::move(code)) {}
    QString message() const { return m_message; }
    int status() const { return m_status; }
    QString code() const { return m_code; }

private:
    QString m_message;
    int m_status;
    QString m_code;
};

// Any other failure of the backend client: no address configured, a
// connection failure or time-out, an unreadable answer, a table error.
class BackendError : public std::runtime_error {
public:
    explicit BackendError(QString message, int status = 0)
        : std::runtime_error(message.toStdString()), m_message(std::move(message)), m_status(status) {}
    QString message() const { return m_message; }
    int status() const { return m_status; }  // 0 when no answer arrived

private:
    QString m_message;
    int m_status;
};

// The session ended here, but its stored copy could not be removed: the
// next start would sign the user in again.
class SessionNotForgottenError : public std::runtime_error {
public:
    explicit SessionNotForgottenError(QString reason)
        : std::runtime_error(reason.toStdString()), m_reason(std::move(reason)) {}
    QString reason() const { return m_reason; }

private:
    QString m_reason;
};

} // namespace corvanell
