#!/usr/bin/env python3
"""Writes examples/qtforms/shaped.ui: a Qt form with two shaped buttons, the first shaped by the
region of assets/sample.bmp, as Qt Designer saves it (the region string one character per byte).

Run it again after changing the sample: python3 tools/gen/make_ui.py build/default/apps/rgnedit/rgnedit
"""
import os
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "examples", "qtforms", "shaped.ui")

if len(sys.argv) != 2:
    sys.exit("usage: make_ui.py RGNEDIT")
with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, "sample.rgn")
    subprocess.run([sys.argv[1], "--format", "string", "-o", path, os.path.join(ROOT, "assets", "sample.bmp")],
                   check=True)
    region = open(path, "rb").read()
text = region.decode("latin-1")


def rect(x, y, w, h):
    return ("<property name=\"geometry\"><rect><x>%d</x><y>%d</y><width>%d</width><height>%d</height></rect>"
            "</property>" % (x, y, w, h))


ui = """<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>ShapedForm</class>
 <widget class="QWidget" name="ShapedForm">
  %s
  <property name="windowTitle"><string>Shaped buttons</string></property>
  <widget class="TQZorbiButtonPRO" name="QZorbiButtonPRO1">
   %s
   <property name="caption"><string>Sample</string></property>
   <property name="buttonColor"><color><red>255</red><green>191</green><blue>72</blue></color></property>
   <property name="Caption3dKind" stdset="0"><enum>OrbiButton::ckEmbossed</enum></property>
   <property name="stringButtonRegion"><string notr="true">%s</string></property>
  </widget>
  <widget class="TQZorbiButtonPRO" name="QZorbiButtonPRO2">
   %s
   <property name="caption"><string>Cut circle</string></property>
   <property name="ButtonKind" stdset="0"><enum>OrbiButton::bkCutCircleRect</enum></property>
   <property name="ButtonDepth" stdset="0"><number>3</number></property>
  </widget>
  <widget class="QLabel" name="Status">
   %s
   <property name="text"><string>Click a button (only its shape takes the click)</string></property>
  </widget>
 </widget>
 <customwidgets>
  <customwidget>
   <class>TQZorbiButtonPRO</class>
   <extends>QWidget</extends>
   <header>orbibuttonPRO/QZorbiButtonPRO.h</header>
  </customwidget>
 </customwidgets>
 <resources/>
 <connections/>
</ui>
""" % (rect(0, 0, 560, 260), rect(12, 16, 240, 180), escape(text), rect(280, 40, 180, 64), rect(280, 150, 270, 40))
with open(OUT, "w", encoding="utf-8") as f:
    f.write(ui)
print("make_ui: wrote %s (%d-character region string)" % (OUT, len(text)))
