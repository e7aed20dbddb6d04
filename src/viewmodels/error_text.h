#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace velmora
{

// What a failure looks like to the officer. Errors that come from the system rather
// than from us (SQLite's and Qt's English texts: a read-only folder, a full disk, a
// locked or damaged database, a missing permission or file) become a Vietnamese sentence
// that says what to do, with the technical text kept as a detail line for whoever helps.
// A bare exception class name ("std::exception") becomes a sentence asking to try again.
// Our own messages, already Vietnamese, pass through unchanged. Every screen shows its
// failures through this one mapping (the notices and the start-up error page call it).
QString userErrorText(const QString& technical);

// The text a caught failure carries: ours a message meant for the officer (also when
// the thread pool handed it back wrapped), a library's bare class name ("std::exception")
// a Vietnamese sentence, anything else its usual text (pass it through userErrorText
// where system texts can reach the screen).
QString exceptionText(const std::exception& error);

// What work run on the thread pool really threw: the pool hands a failure back wrapped
// when it was not a QException. use gets it while it is alive (nullptr when what was thrown
// was no std::exception).
void withThrown(const std::exception& error,
                const std::function<void(const std::exception* thrown)>& use);

} // namespace velmora
