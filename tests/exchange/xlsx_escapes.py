# A workbook with escaped characters in its strings (make PATH), and the texts of a written
# workbook's first worksheet as the format's escapes read (read PATH), as JSON.
import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
M = '{%s}' % MAIN


def make(path):
    ns = 'xmlns="%s"' % MAIN
    rel = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
    shared = ['_x0041_', '_x005F_x0041_', '_X0041_', '_x004_', '_x4e2D__x0001_']
    cells = ''.join('<c r="%s1" t="s"><v>%d</v></c>' % ('ABCDEF'[i], i) for i in range(6))
    parts = {
        'xl/workbook.xml': '<workbook %s %s><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>'
                           % (ns, rel),
        'xl/_rels/workbook.xml.rels':
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="worksheet" Target="worksheets/sheet1.xml"/></Relationships>',
        'xl/sharedStrings.xml': '<sst %s>%s<si><r><t>_x0042_</t></r><r><t>文</t></r></si></sst>'
                                % (ns, ''.join('<si><t>%s</t></si>' % t for t in shared)),
        'xl/worksheets/sheet1.xml':
            '<worksheet %s><sheetData><row r="1">%s<c r="G1" t="inlineStr"><is><t>_x00e9_x_x0041_</t></is></c>'
            '</row></sheetData></worksheet>' % (ns, cells),
    }
    with zipfile.ZipFile(path, 'w') as z:
        for name, text in parts.items():
            z.writestr(name, '<?xml version="1.0" encoding="UTF-8"?>' + text)


def text(node):
    raw = ''.join(t.text or '' for t in node.iter(M + 't'))
    return re.sub('_x([0-9A-Fa-f]{4})_', lambda g: chr(int(g.group(1), 16)), raw)


def read(path):
    z = zipfile.ZipFile(path)
    shared = []
    if 'xl/sharedStrings.xml' in z.namelist():
        shared = [text(si) for si in ET.fromstring(z.read('xl/sharedStrings.xml')).iter(M + 'si')]
    cells = []
    for c in ET.fromstring(z.read('xl/worksheets/sheet1.xml')).iter(M + 'c'):
        cells.append(shared[int(c.find(M + 'v').text)] if c.get('t') == 's' else text(c))
    print(json.dumps(cells))


{'make': make, 'read': read}[sys.argv[1]](sys.argv[2])
