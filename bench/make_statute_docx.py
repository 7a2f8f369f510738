#!/usr/bin/env python3
"""Writes a .docx of a statute from testdata: one Word paragraph per sentence,
each with the paragraph and run properties a word processor writes, repeated
until the document has the asked number of paragraphs.

    bench/make_statute_docx.py OUT.docx [PARAGRAPHS]
"""
import html
import sys
import xml.etree.ElementTree as ET
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
STATUTE = ROOT / "testdata/statutes/kaisha-ho/417AC0000000086.xml"
TEXT_TAGS = {"ParagraphSentence", "ItemSentence", "Subitem1Sentence", "ArticleCaption",
             "ChapterTitle", "SectionTitle", "PartTitle"}
RPR = ('<w:rPr><w:rFonts w:ascii="MS Mincho" w:eastAsia="MS Mincho" w:hAnsi="MS Mincho"/>'
       '<w:sz w:val="21"/><w:szCs w:val="21"/></w:rPr>')


def main() -> None:
    out = Path(sys.argv[1])
    wanted = int(sys.argv[2]) if len(sys.argv) > 2 else 12236
    texts = [t for t in ("".join(e.itertext()).strip() for e in ET.parse(STATUTE).iter() if e.tag in TEXT_TAGS) if t]
    paras = []
    for i in range(wanted):
        paras.append(
            f'<w:p w14:paraId="{i + 1:08X}" w14:textId="77777777" w:rsidR="00A1B2C3" w:rsidRDefault="00A1B2C3">'
            '<w:pPr><w:pStyle w:val="Normal"/><w:ind w:left="210" w:hanging="210"/><w:jc w:val="both"/></w:pPr>'
            f'<w:r w:rsidRPr="00D4E5F6">{RPR}<w:t xml:space="preserve">{html.escape(texts[i % len(texts)])}</w:t></w:r></w:p>')
    document = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
                ' xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml"><w:body>'
                + "".join(paras) + '<w:sectPr/></w:body></w:document>')
    types = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.'
             'wordprocessingml.document.main+xml"/></Types>')
    rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
            'relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
            'relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", types)
        z.writestr("_rels/.rels", rels)
        z.writestr("word/document.xml", document)
    print(f"{out}: {wanted} paragraphs, document.xml {len(document.encode()):,} bytes")


if __name__ == "__main__":
    main()
