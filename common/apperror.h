#pragma once

#include <QString>
#include <stdexcept>

// The program's own exception type: every failure meant for the user's eyes
// is one of these, and the application's error box shows message().
class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// A failure of the dispatcher link, with the error code and the source it came from.
class ComError : public AppError
{
public:
    ComError(const QString& message, long code = 0, const QString& source = {})
        : AppError(message), m_code(code), m_source(source)
    {
    }
    long code() const { return m_code; }
    const QString& source() const { return m_source; }

private:
    long m_code;
    QString m_source;
};
