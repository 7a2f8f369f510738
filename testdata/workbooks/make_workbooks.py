#!/usr/bin/env python3
"""Writes the hostile workbooks that the spreadsheet tests, the ingest memory
benchmark and the spreadsheet fuzz target's seeds share. Deterministic: the
same bytes on every run.

- cells.xlsx: about 70 KB holding 2.2 million numeric cells in one sheet
  part just under the part cap, rows spaced one apart so that the used
  range spans 4.4 million cells.
- cut-sheet.xlsx: a staff list whose worksheet XML stops in the middle of
  its eleventh row, after ten good rows.

    make_workbooks.py [FOLDER] [--seeds]   # default: beside this script

--seeds names them *.seed for a fuzz corpus, with the cells workbook cut to
22 of its rows (44,000 cells): a fuzzer built with sanitizers takes tens of
seconds over the whole one, past its time limit for one input.
"""
import os
import sys
import zipfile

MAIN = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
REL = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
WORKBOOK = ('<workbook ' + MAIN + ' ' + REL + '><sheets><sheet name="{name}" sheetId="1" r:id="rId1"/>'
            '</sheets></workbook>')
RELS = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Target="worksheets/sheet1.xml" '
        'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet"/></Relationships>')
TYPES = ('<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Override PartName="/xl/workbook.xml" '
         'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>')


def entry(name):
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def workbook(path, sheet_name, write_sheet):
    with zipfile.ZipFile(path, "w", compresslevel=9) as archive:
        archive.writestr(entry("[Content_Types].xml"), TYPES)
        archive.writestr(entry("xl/workbook.xml"), WORKBOOK.format(name=sheet_name))
        archive.writestr(entry("xl/_rels/workbook.xml.rels"), RELS)
        with archive.open(entry("xl/worksheets/sheet1.xml"), "w") as part:
            write_sheet(part)


def cells_sheet(part, rows=1100):
    # 15 bytes a cell: 1,100 rows of 2,000 cells stay under the 32 MiB cap.
    row_cells = b"<c><v>1</v></c>" * 2000
    part.write(b"<worksheet " + MAIN.encode() + b"><sheetData>")
    for k in range(rows):
        part.write(b'<row r="%d">' % (2 * k + 1) + row_cells + b"</row>")
    part.write(b"</sheetData></worksheet>")


def cut_sheet(part):
    def text(ref, value):
        return '<c r="{}" t="inlineStr"><is><t>{}</t></is></c>'.format(ref, value)

    rows = ['<row r="1">' + text("A1", "氏名") + text("B1", "部署") + '<c r="C1" t="inlineStr"><is><t>内線</t></is></c></row>']
    names = ["山田太郎", "佐藤花子", "鈴木一郎", "高橋美咲", "田中健", "伊藤直子", "渡辺誠", "中村彩", "小林修", "加藤由美"]
    for i, name in enumerate(names):
        r = i + 2
        rows.append('<row r="{0}">{1}{2}<c r="C{0}"><v>{3}</v></c></row>'.format(
            r, text("A%d" % r, name), text("B%d" % r, "総務部"), 2100 + r))
    body = "<worksheet " + MAIN + "><sheetData>" + "".join(rows) + '<row r="12"><c r="A12" t="inlineStr"><is><t>木村'
    part.write(body.encode())


def main():
    args = [a for a in sys.argv[1:] if a != "--seeds"]
    folder = args[0] if args else os.path.dirname(os.path.abspath(__file__))
    seeds = "--seeds" in sys.argv[1:]
    ending = ".seed" if seeds else ".xlsx"
    os.makedirs(folder, exist_ok=True)
    workbook(os.path.join(folder, "cells" + ending), "数値",
             (lambda part: cells_sheet(part, 22)) if seeds else cells_sheet)
    workbook(os.path.join(folder, "cut-sheet" + ending), "名簿", cut_sheet)


if __name__ == "__main__":
    main()
