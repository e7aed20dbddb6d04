#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>

namespace velmora::xlsx
{

// Cuts a worksheet's XML, as it inflates, into runs of whole children of <sheetData>
// (rows, or cells written outside a row), so each run can be parsed on its own by a fast
// in-memory parser: a sheet of some hundred MB is never whole in memory, and no token-
// by-token reader is needed. The shared-strings part is cut the same way, into the
// string items of its <sst>. Only markup is looked at (tags, with quoted attribute
// values, comments, CDATA sections, processing instructions); text between tags cannot
// hold "<", so a cut never falls inside a value. Input that the fast path does not
// cover (another encoding than UTF-8, a document type declaration, no <sheetData>)
// is reported before any run has been given, so the caller can read the sheet the
// slow way from the start.
class SheetDataSplitter
{
public:
    enum class State { prolog, data, done, unsupported, malformed };
    // Gets a run of bytes it may change in place (it is dropped after the call).
    using OnRun = std::function<void(char* begin, qsizetype size)>;

    // container: the local name of the element whose children are handed out.
    explicit SheetDataSplitter(OnRun onRun, QByteArrayView container = "sheetData");

    // One child of a real sheet (a row) or string table (an item) is at most a few hundred
    // kB; a child growing past this is refused, since parsing it in memory would cost
    // some ten times its size.
    static constexpr qsizetype maxChildBytes = 16LL * 1024 * 1024;

    // Takes the next bytes of the part; runs complete so far are handed to onRun.
    void feed(QByteArrayView bytes);
    // The part has ended: whatever is pending is checked.
    void finish();

    State state() const { return state_; }
    // Why the state is malformed or unsupported.
    QString problem() const { return problem_; }

private:
    void scan();
    // End of the markup starting at at ('<'), one past its '>'; -1 when it ends beyond
    // the bytes held so far.
    qsizetype markupEnd(qsizetype at) const;
    void emitPending(qsizetype upTo);
    void fail(State state, const QString& problem);

    OnRun onRun_;
    QByteArray container_;
    QByteArray buffer_;
    qsizetype pos_ = 0;      // next byte to scan
    qsizetype runStart_ = 0; // first byte not yet handed out (data state)
    qsizetype runEnd_ = 0;   // end of the last complete child of <sheetData>
    int depth_ = 0;          // open elements inside <sheetData>
    bool prologChecked_ = false;
    State state_ = State::prolog;
    QString problem_;
};

} // namespace velmora::xlsx
