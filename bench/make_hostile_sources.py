#!/usr/bin/env python3
"""Writes the hostile source files of bench/ingest_memory.sh into a folder.

Each file stays under the size caps of ingestion while claiming far more
text than a document holds: a sparse plain-text file, Office packages whose
one part inflates to SIZE MiB from well under a megabyte, and a Markdown
file of empty paragraphs. Nothing is kept in memory: parts are streamed.

    make_hostile_sources.py FOLDER [SIZE_MIB] [MARKDOWN_MIB]
"""
import os
import sys
import zipfile

MIB = 1 << 20


def stream_part(archive, name, head, unit, tail, size):
    info = zipfile.ZipInfo(name)
    info.compress_type = zipfile.ZIP_DEFLATED
    with archive.open(info, "w", force_zip64=True) as part:
        part.write(head)
        block = unit * max(1, (4 * MIB) // len(unit))
        written = len(head)
        while written + len(block) + len(tail) <= size:
            part.write(block)
            written += len(block)
        while written + len(unit) + len(tail) <= size:
            part.write(unit)
            written += len(unit)
        part.write(tail)


def package(path, parts, big):
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name, text in parts:
            archive.writestr(name, text)
        stream_part(archive, *big)


def main():
    folder = sys.argv[1]
    size = int(sys.argv[2] if len(sys.argv) > 2 else 250) * MIB
    markdown = int(sys.argv[3] if len(sys.argv) > 3 else 250) * MIB
    os.makedirs(folder, exist_ok=True)
    sentence = "甲は乙に対し、本契約に基づく代金を翌月末日までに支払う。".encode()

    with open(os.path.join(folder, "sparse.txt"), "wb") as f:
        f.truncate(size)

    w = b'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
    package(os.path.join(folder, "part.docx"), [("[Content_Types].xml", "<Types/>")],
            ("word/document.xml", b"<w:document " + w + b"><w:body>",
             b"<w:p><w:r><w:t>" + sentence + b"</w:t></w:r></w:p>", b"</w:body></w:document>", size))

    a = b'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"'
    package(os.path.join(folder, "part.pptx"), [("[Content_Types].xml", "<Types/>")],
            ("ppt/slides/slide1.xml", b"<p:sld " + a + b"><p:txBody>",
             b"<a:p><a:r><a:t>" + sentence + b"</a:t></a:r></a:p>", b"</p:txBody></p:sld>", size))

    workbook = ('<workbook><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1" '
                'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"/></sheets></workbook>')
    rels = ('<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml" '
            'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet"/></Relationships>')
    package(os.path.join(folder, "part.xlsx"),
            [("[Content_Types].xml", "<Types/>"), ("xl/workbook.xml", workbook), ("xl/_rels/workbook.xml.rels", rels)],
            ("xl/worksheets/sheet1.xml", b"<worksheet><sheetData>",
             b'<row><c t="inlineStr"><is><t>' + sentence + b"</t></is></c></row>", b"</sheetData></worksheet>", size))

    with open(os.path.join(folder, "paragraphs.md"), "wb") as f:
        unit = b"a\n\n" * (MIB // 3)
        for _ in range(markdown // len(unit)):
            f.write(unit)

    with open(os.path.join(folder, "notes.txt"), "wb") as f:
        f.write(("第1条 この規程は就業に関する事項を定める。\n\n第2条 " + "従業員は誠実に職務を行う。" * 20 + "\n").encode())


if __name__ == "__main__":
    main()
