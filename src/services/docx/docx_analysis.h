#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace velmora::docx
{

// Kind of a piece of a flow line; the numbers are part of the phone's JSON form.
enum class DocFlowSegmentType { text = 0, field = 1, image = 2 };

// Horizontal alignment of a source paragraph.
enum class DocFlowAlign { left, right, center, justify };

// One piece of a flow line: literal text (untrimmed), or a placeholder key (trimmed).
struct DocFlowSegment {
    DocFlowSegmentType type = DocFlowSegmentType::text;
    QString text;
    bool operator==(const DocFlowSegment&) const = default;
};

// One visual line of text with its alignment.
struct DocFlowParagraph {
    DocFlowAlign align = DocFlowAlign::left;
    QList<DocFlowSegment> segments;
    bool operator==(const DocFlowParagraph&) const = default;
};

// One table cell: its share of the table width (0 to 1) and its lines.
struct DocFlowCell {
    double width = 0;
    QList<DocFlowParagraph> paragraphs;
    bool operator==(const DocFlowCell&) const = default;
};

// One top-level element of the flow: a paragraph, or a table row with its cells.
struct DocFlowNode {
    bool isTable = false;
    DocFlowParagraph paragraph; // meaningful when !isTable
    QList<DocFlowCell> cells;   // meaningful when isTable
    bool operator==(const DocFlowNode&) const = default;
};

// Distinct placeholder keys of one template, in order of first appearance (split runs
// joined, keys trimmed, no XML unescaping). Throws ZipError for bytes that are not a ZIP.
QStringList extractPlaceholders(const QByteArray& docx);

// The keys of several templates merged, first appearance first; the first error ends it.
QStringList extractPlaceholdersMulti(const QList<QByteArray>& docxs);

// The template read as paragraphs and table rows (headers, body, footers), each line cut
// into text, fill-in fields and image slots. Throws ZipError for bytes that are not a ZIP;
// a part that is not valid UTF-8 is skipped.
QList<DocFlowNode> extractDocumentFlow(const QByteArray& docx);

} // namespace velmora::docx
