#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace velmora
{

// Who may read a file we write: the data folder's files are the owner's alone; a file the
// user exports to a folder of their choice keeps an existing file's mode (0644 if new).
enum class FileAccess { OwnerOnly, Shared };

// Replaces the file at path with bytes, or leaves whatever was there untouched. The bytes go
// to a fresh temporary file beside it (never through a link), every write is checked and
// flushed to disk, and only then is it renamed over path; a link at path is replaced, not
// followed. Returns an empty text on success, otherwise the system's reason.
[[nodiscard]] QString writeFileAtomically(const QString& path, QByteArrayView bytes,
                                          FileAccess access = FileAccess::OwnerOnly);

// What readSmallFile found at a path.
enum class SmallFileRead {
    Ok,
    Missing,
    Refused,   // a link, a FIFO, a folder or anything else that is not a plain file; or too big
    Unreadable // a plain file the system would not let us read
};

// Reads a plain file of at most maxBytes without following a link and without blocking on
// a FIFO put in its place; bytes is filled only when the answer is Ok.
SmallFileRead readSmallFile(const QString& path, qint64 maxBytes, QByteArray& bytes);

// Creates the folder and any missing parents for the owner alone (0700); an existing folder
// loses what group and others may do, and gains nothing. False when it cannot be made a
// folder.
bool makePrivateFolder(const QString& path);

// Tightens an existing folder and everything in it to the owner alone: group and others lose
// every right; the owner's own rights are never widened (a read-only file stays read-only).
// Links are left alone and never followed. Best effort: a file the system will not change
// stays as it is.
void tightenPrivateTree(const QString& path);

} // namespace velmora
