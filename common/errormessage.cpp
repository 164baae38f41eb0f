/*
 * Turns the exception being handled into text for the user by rethrowing it and sorting it by
 * type.
 */
#include "errormessage.h"

#include "apperror.h"

#include <exception>

QString currentExceptionMessage(const QString& foreignContext)
{
    QString what;
    try {
        // With no exception being handled, a bare throw ends the program through std::terminate.
        throw;
    } catch (const AppError& error) {
        return error.message();
    } catch (const std::exception& error) {
        what = QString::fromLocal8Bit(error.what());
    } catch (...) {
        return foreignContext;
    }
    return foreignContext.isEmpty() ? what : foreignContext + QStringLiteral(": ") + what;
}
