#pragma once

// The helpers a phone-document test needs together: the DOCX builder, the template-library
// helpers (python-docx oracle, minimal templates) and the phone-link fixture.
#include "common/bien_ban_support.h"
#include "common/docx_builder.h"
#include "common/lan_test_support.h"

namespace velmora::test
{

// Every w:t of the document's body, headers and footers as python-docx reads them, one
// line per paragraph, the parts in package order.
inline QString docxAllText(const QByteArray& bytes, const QString& scratchDir)
{
    static int counter = 0;
    const QString path = scratchDir + QStringLiteral("/all_%1.docx").arg(++counter);
    writeBytes(path, bytes);
    const QString script =
        QStringLiteral("import sys, re, docx\n"
                       "from docx.oxml.ns import qn\n"
                       "d = docx.Document(sys.argv[1])\n"
                       "lines = []\n"
                       "for part in d.part.package.iter_parts():\n"
                       "    if not re.match(r'^/word/(document|header\\d+|footer\\d+)\\.xml$', "
                       "str(part.partname)):\n"
                       "        continue\n"
                       "    for p in part.element.iter(qn('w:p')):\n"
                       "        lines.append(''.join(t.text or '' for t in p.iter(qn('w:t'))))\n"
                       "sys.stdout.buffer.write('\\n'.join(lines).encode('utf-8'))\n");
    return runPython(script, {path});
}

} // namespace velmora::test
