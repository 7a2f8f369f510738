#!/usr/bin/env python3
"""Writes the seed inputs of rgo_document_text_fuzz into corpus/.

The target reads its first byte as the kind of file (0 .docx, 1 .xlsx,
2 .pptx, 3 plain text) and the rest as the file, so each seed is that byte
followed by a tiny but well-formed package: with them the fuzzer starts past
the ZIP reader, in the XML of the parts the text comes from. The packages are
built with fixed timestamps, so running the script again gives the same bytes.

  python3 rgo/fuzz/make_seeds.py
"""
import io
import os
import zipfile

STAMP = (2024, 1, 1, 0, 0, 0)
CONTENT_TYPES = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                 '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                 '<Default Extension="xml" ContentType="application/xml"/></Types>')
W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
S = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
P = "http://schemas.openxmlformats.org/presentationml/2006/main"

PACKAGES = {
    "docx": (0, {"word/document.xml": f'<w:document xmlns:w="{W}"><w:body><w:p><w:r><w:t>第一条 契約</w:t></w:r>'
                                      f'</w:p><w:p><w:r><w:t xml:space="preserve">甲 </w:t></w:r><w:r><w:tab/>'
                                      f'<w:t>乙</w:t></w:r></w:p></w:body></w:document>'}),
    "xlsx": (1, {"xl/sharedStrings.xml": f'<sst xmlns="{S}" count="2" uniqueCount="2"><si><t>契約</t></si>'
                                         f'<si><r><t>甲</t></r><r><t>乙</t></r></si></sst>',
                 "xl/worksheets/sheet1.xml": f'<worksheet xmlns="{S}"><sheetData><row r="1"><c r="A1" t="s">'
                                             f'<v>0</v></c><c r="B1" t="inlineStr"><is><t>第二条</t></is></c>'
                                             f'</row></sheetData></worksheet>'}),
    "pptx": (2, {"ppt/slides/slide1.xml": f'<p:sld xmlns:p="{P}" xmlns:a="{A}"><p:cSld><p:spTree><p:sp>'
                                          f'<p:txBody><a:p><a:r><a:t>第三条 委託</a:t></a:r></a:p></p:txBody>'
                                          f'</p:sp></p:spTree></p:cSld></p:sld>'}),
}


def package(parts):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in [("[Content_Types].xml", CONTENT_TYPES)] + sorted(parts.items()):
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, text.encode("utf-8"))
    return out.getvalue()


def main():
    corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(corpus, exist_ok=True)
    for name, (kind, parts) in PACKAGES.items():
        with open(os.path.join(corpus, name + ".seed"), "wb") as f:
            f.write(bytes([kind]) + package(parts))
    with open(os.path.join(corpus, "txt.seed"), "wb") as f:
        f.write(bytes([3]) + "第一条 本契約は甲及び乙の間で締結される。\n".encode("utf-8"))


if __name__ == "__main__":
    main()
