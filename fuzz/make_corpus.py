#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/, byte by byte."""
import io
import os
import sqlite3
import struct
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def bmp(width, height, bits, compression, palette, pixels):
    offset = 14 + 40 + 4 * len(palette)
    head = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(pixels), 3780, 3780,
                       len(palette), 0)
    return head + info + b"".join(struct.pack("<I", c) for c in palette) + pixels


def wmf(placeable):
    records = [(0x020B, [0, 0]), (0x020C, [720, 1440]), (0x02FC, [0, 0x00FF, 0, 0]), (0x012D, [0]),
               (0x041B, [720, 720, 0, 0]), (0x0521, [2, 0x4B4F, 10, 10]), (0x0000, [])]
    body = b""
    most = 3
    for function, params in records:
        words = 3 + len(params)
        most = max(most, words)
        body += struct.pack("<IH", words, function) + b"".join(struct.pack("<H", p) for p in params)
    out = b""
    if placeable:
        out = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, 1440, 720, 1440, 0)
        check = 0
        for i in range(0, 20, 2):
            check ^= struct.unpack_from("<H", out, i)[0]
        out += struct.pack("<H", check)
    out += struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(body)) // 2, 1, most, 0)
    return out + body


def emf():
    records = struct.pack("<6I", 39, 24, 1, 0, 0x000000FF, 0)      # solid red brush
    records += struct.pack("<3I", 37, 12, 1)                        # select it
    records += struct.pack("<6I", 43, 24, 0, 0, 38, 38)             # rectangle
    records += struct.pack("<5I", 14, 20, 0, 16, 20)                # end
    head = struct.pack("<6I", 1, 88, 0, 0, 75, 37) + struct.pack("<4i", 0, 0, 2000, 1000)
    head += struct.pack("<IIIIHH", 0x464D4520, 0x10000, 88 + len(records), 5, 2, 0)
    head += struct.pack("<7I", 0, 0, 0, 1024, 768, 271, 203)
    return head + records


def gif():
    out = b"GIF89a" + struct.pack("<HHBBB", 3, 2, 0x81, 0, 0) + bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])
    out += b"\x2C" + struct.pack("<HHHHB", 0, 0, 3, 2, 0)
    codes = []
    for p in [1, 1, 1, 2, 2, 2]:
        codes += [4, p]
    codes.append(5)
    acc = bits = 0
    packed = bytearray()
    for c in codes:
        acc |= c << bits
        bits += 3
        while bits >= 8:
            packed.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        packed.append(acc & 0xFF)
    return out + bytes([2, len(packed)]) + bytes(packed) + b"\x00\x3B"


def xlsx_parts(shared, sheet):
    """The parts the xlsx target packs itself: workbook, relationships, shared strings, sheet."""
    workbook = ('<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
                '<sheets><sheet name="档案" sheetId="1" r:id="rId1"/></sheets></workbook>')
    rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" '
            'Target="worksheets/sheet1.xml"/></Relationships>')
    strings = '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">%s</sst>' % "".join(
        "<si>%s</si>" % s for s in shared)
    worksheet = '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>%s</sheetData></worksheet>' % sheet
    return [workbook, rels, strings, worksheet]


def xlsx_file(parts):
    """The same parts as a workbook file, packed as spreadsheet programs pack them."""
    names = ["xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in zip(names, parts):
            z.writestr(zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0)), text.encode("utf-8"),
                       compress_type=zipfile.ZIP_DEFLATED)
    return out.getvalue()


def main():
    red_rows = (b"\x00\x00\xff" * 3 + b"\x00\x00\x00") * 2
    put("picture", "plain24.bmp", bmp(3, 2, 24, 0, [], red_rows))
    runs = bytes([4, 1, 0, 0, 2, 2, 2, 3, 0, 0, 0, 1])
    put("picture", "rle8.bmp", bmp(4, 2, 8, 1, [0, 0xFF0000, 0x00FF00, 0x0000FF], runs))
    put("picture", "placeable.wmf", wmf(True))
    put("picture", "headerless.wmf", wmf(False))
    put("picture", "small.emf", emf())
    put("picture", "small.gif", gif())
    for name in ("placeable.wmf", "headerless.wmf", "small.emf"):
        with open(os.path.join(HERE, "corpus", "picture", name), "rb") as f:
            put("metafile", name, f.read())

    tips = ["欢迎使用档案管理系统。", "按 F1 查看帮助。", "Tip: 档案号不分大小写。"]
    put("tips", "utf8.txt", "\r\n".join(tips).encode("utf-8") + b"\r\n")
    put("tips", "utf8-bom.txt", b"\xef\xbb\xbf" + "\n".join(tips).encode("utf-8"))
    put("tips", "gb18030.txt", "\r\n".join(tips).encode("gb18030") + b"\r\n")
    put("tips", "mixed-ends.txt", "一\r二\n三\r\n\r\n".encode("gb18030"))
    put("tips", "utf16le-bom.txt", "\ufeff".encode("utf-16-le") + "\r\n".join(tips).encode("utf-16-le"))
    put("tips", "utf16be-bom.txt", "\ufeff".encode("utf-16-be") + "\n".join(tips).encode("utf-16-be"))

    put("connect", "plain.txt", b";UID=;PWD=kqzpwvtrxmb")
    put("connect", "semicolon.txt", b";uid=admin;pwd=a;b=c;PWD=d")
    put("connect", "none.txt", b"DSN=x;UID=y")
    put("connect", "chinese.txt", ";UID=;PWD=密码".encode("utf-8"))

    # A register's object list, unencrypted: the page reader sees these pages once decrypted.
    for page_size, extra in ((512, False), (1024, False), (1024, True), (4096, False)):
        put("schema", "register-%d%s.db" % (page_size, "-fts" if extra else ""), register_pages(page_size, extra))

    header = "档案类型,档案号,文件名,文件说明,参考说明\r\n"
    rows = '文书,WS-2026-001,通知.doc,"含,逗号","引""号"""\r\n文书,WS-2026-002,,"多\n行",\r\n'
    put("csv", "utf8-bom.csv", b"\xef\xbb\xbf" + (header + rows).encode("utf-8"))
    put("csv", "gb18030.csv", (header + rows).encode("gb18030"))
    put("csv", "lf-blank-lines.csv", "档案号,文件名\n\nA-1,x\n\n,\n".encode("utf-8"))
    put("csv", "lone-cr.csv", b"a,b\rc,d\r")
    put("csv", "unclosed-quote.csv", b'a,b\r\n"c,d\r\n')
    put("csv", "text-after-quote.csv", b'a\r\n"x"y,"",z\r\n')

    shared = ["<t>档案号</t>", "<t>文件名</t>", "<r><t>分</t></r><r><t>段</t></r>", "<t>读</t><rPh><t>du</t></rPh>"]
    sheet = ('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>'
             '<row r="2"><c r="A2" t="s"><v>2</v></c><c r="C2" t="inlineStr"><is><t>内联</t></is></c></row>'
             '<row r="3"><c r="A3"><v>42</v></c><c t="s"><v>3</v></c><c r="XFD3" t="str"><v>末</v></c></row>'
             '<row><c r="B5"/></row><row r="7"><c r="AB7" t="b"><v>1</v></c></row>')
    parts = xlsx_parts(shared, sheet)
    put("xlsx", "parts.txt", "\0".join(parts).encode("utf-8"))
    put("xlsx", "workbook.xlsx", xlsx_file(parts))
    two = xlsx_parts(["<t>档案号</t>"], '<row><c t="s"><v>0</v></c></row><row><c><v>1</v></c></row>')
    two[0] = two[0].replace('</sheets>', '<sheet name="二" sheetId="2" r:id="rId2"/></sheets>')
    two[1] = two[1].replace('</Relationships>', '<Relationship Id="rId2" Target="/xl/worksheets/sheet2.xml"/></Relationships>')
    put("xlsx", "two-sheets.txt", "\0".join(two + [two[3]]).encode("utf-8"))
    inline = xlsx_parts([], '<row><c t="inlineStr"><is><t>号</t></is></c></row>')
    inline[2] = ""  # no shared strings at all
    put("xlsx", "no-shared-strings.txt", "\0".join(inline).encode("utf-8"))


REGISTER_SQL = [
    'CREATE TABLE "Catalog" (\n  "Name" TEXT COLLATE UNOCASE NOT NULL UNIQUE\n)',
    'CREATE TABLE "Detail" (\n  "档案号" TEXT COLLATE UNOCASE NOT NULL UNIQUE CHECK (length(trim("档案号")) > 0),\n'
    '  "文件名" TEXT COLLATE UNOCASE NOT NULL DEFAULT \'\',\n  "文件说明" TEXT COLLATE UNOCASE NOT NULL DEFAULT \'\',\n'
    '  "参考说明" TEXT COLLATE UNOCASE NOT NULL DEFAULT \'\',\n  "Name" TEXT COLLATE UNOCASE NOT NULL\n'
    '    REFERENCES "Catalog" ("Name") DEFERRABLE INITIALLY DEFERRED\n)',
    'CREATE INDEX "DetailByType" ON "Detail" ("Name")',
    'CREATE TABLE "Config" ("公司名称" TEXT COLLATE UNOCASE, "公司地址" TEXT COLLATE UNOCASE, "公司电话" TEXT,'
    ' "公司传真" TEXT, "负责人" TEXT, "桌面图片路径" TEXT)',
    'CREATE TABLE "User" ("UID" TEXT COLLATE UNOCASE UNIQUE, "PWD" TEXT, "权限" TEXT COLLATE UNOCASE)',
]


def register_pages(page_size, extra):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "register.db")
        con = sqlite3.connect(path)
        con.create_collation("UNOCASE", lambda a, b: (a.casefold() > b.casefold()) - (a.casefold() < b.casefold()))
        con.execute("PRAGMA page_size = %d" % page_size)
        for sql in REGISTER_SQL:
            con.execute(sql)
        if extra:
            con.execute('CREATE VIRTUAL TABLE "Search" USING fts4("text")')
            con.execute('CREATE VIEW "Loop" AS SELECT 1')
        con.commit()
        con.close()
        with open(path, "rb") as f:
            return f.read()


if __name__ == "__main__":
    main()
