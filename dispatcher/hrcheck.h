#pragma once

#include <QString>

// The question asked when a read from the dispatcher fails. The window asks it in a
// message box; tests and the batch tool answer it themselves.
class HrCheckPrompt
{
public:
    enum class Answer { Yes, No, Cancel };
    virtual ~HrCheckPrompt() = default;
    virtual Answer ask(const QString& caption, const QString& text) = 0;
};

namespace hrcheck {
inline QString caption()
{
    return QStringLiteral("HRCHECK: ");
}
// The question's full text for a failure description.
QString questionText(const QString& failure);
// "'call': message @ file/line", or "(call) Error: code (code) @ file/line" without a message.
QString failureText(const QString& call, const QString& systemMessage, long code,
                    const QString& sourceFile, int line);
// True when a debugger is attached to this process.
bool debuggerAttached();
} // namespace hrcheck
