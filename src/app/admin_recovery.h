#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QTextStream;

namespace velmora
{

// Asks for a secret without showing it; none when the input ended or is not a terminal.
class PasswordPrompt
{
public:
    virtual ~PasswordPrompt() = default;
    virtual std::optional<QString> ask(const QString& question) = 0;
};

// The controlling terminal with echo turned off.
class TerminalPasswordPrompt : public PasswordPrompt
{
public:
    std::optional<QString> ask(const QString& question) override;
};

// Recovery of a forgotten system-administrator password from the command line:
// `velmora --reset-admin-password --data-dir DIR`. Whoever can run it can already read the
// data folder, so it asks nothing but the new password, twice, on the terminal (never from
// the command line or the environment, where other users and shell histories see it). It
// sets the password of "admin" (creating the account when the folder never had one), ends
// every remembered sign-in, notes it in the activity log and says what it did. Refuses
// while the application runs on the folder. Returns the process exit code.
int resetAdminPassword(const QString& dataDir, PasswordPrompt& prompt, QTextStream& out,
                       QTextStream& err);

bool wantsAdminPasswordReset(const QStringList& arguments);

} // namespace velmora
