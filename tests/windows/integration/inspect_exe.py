"""Inspects the built Windows program from Linux: machine, subsystem, imported DLLs and
the resources (icon, manifest, version block), read with a PE reader of its own.

    python3 inspect_exe.py               # the tests; LARKSPAN_EXE and LARKSPAN_ICON_PNG
    python3 inspect_exe.py --dump EXE    # what the reader finds, as JSON

Python 3 standard library only.
"""

import json
import os
import re
import struct
import sys
import unittest
import xml.etree.ElementTree as ElementTree
import zlib

MACHINE_AMD64 = 0x8664
SUBSYSTEM_WINDOWS_GUI = 2
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
LANG_NEUTRAL, LANG_EN_US = 0, 1033


def project_version():
    """The program's version as the top CMakeLists.txt names it, the one place it is set."""
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"^project\(larkspan VERSION (\d+)\.(\d+)\.(\d+)\b", f.read(), re.MULTILINE)
    return tuple(int(part) for part in found.groups())


VERSION = project_version()
VERSION_TEXT = "%d.%d.%d" % VERSION
VERSION_QUAD = VERSION_TEXT + ".0"


class PeFile:
    """The parts of a PE32+ file that the tests look at."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
        if data[pe_offset:pe_offset + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        coff = pe_offset + 4
        self.machine, section_count, _, _, _, optional_size, self.characteristics = struct.unpack_from(
            "<HHIIIHH", data, coff)
        optional = coff + 20
        (self.optional_magic,) = struct.unpack_from("<H", data, optional)
        if self.optional_magic != 0x20B:
            raise ValueError("not PE32+")
        self.subsystem, self.dll_characteristics = struct.unpack_from("<HH", data, optional + 68)
        (directory_count,) = struct.unpack_from("<I", data, optional + 108)
        self.directories = [struct.unpack_from("<II", data, optional + 112 + 8 * i) for i in range(directory_count)]
        self.sections = []
        table = optional + optional_size
        for i in range(section_count):
            name, virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from(
                "<8sIIII", data, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), virtual_address, max(virtual_size, raw_size),
                                  raw_pointer, raw_size))

    def offset(self, rva):
        for _, address, size, pointer, raw_size in self.sections:
            if address <= rva < address + size:
                if rva - address >= raw_size:
                    raise ValueError("RVA 0x%x lies in uninitialised data" % rva)
                return pointer + rva - address
        raise ValueError("RVA 0x%x is in no section" % rva)

    def c_string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def imported_dlls(self):
        """Names of the DLLs in the import directory, in file order."""
        rva, size = self.directory(1)
        names = []
        if rva == 0 or size == 0:
            return names
        at = self.offset(rva)
        while True:
            descriptor = struct.unpack_from("<IIIII", self.data, at)
            if descriptor == (0, 0, 0, 0, 0):
                return names
            names.append(self.c_string(descriptor[3]))
            at += 20

    def delay_imported_dlls(self):
        rva, size = self.directory(13)
        names = []
        if rva == 0 or size == 0:
            return names
        at = self.offset(rva)
        while True:
            fields = struct.unpack_from("<8I", self.data, at)
            if not any(fields):
                return names
            names.append(self.c_string(fields[1]))
            at += 32

    def resources(self):
        """(type, id, language) -> bytes, for every resource; names as strings."""
        rva, size = self.directory(2)
        if rva == 0:
            return {}
        base = self.offset(rva)
        found = {}

        def entries(directory_offset):
            named, numbered = struct.unpack_from("<HH", self.data, base + directory_offset + 12)
            for i in range(named + numbered):
                name, target = struct.unpack_from("<II", self.data, base + directory_offset + 16 + 8 * i)
                if name & 0x80000000:
                    (length,) = struct.unpack_from("<H", self.data, base + (name & 0x7FFFFFFF))
                    start = base + (name & 0x7FFFFFFF) + 2
                    key = self.data[start:start + 2 * length].decode("utf-16-le")
                else:
                    key = name
                yield key, target

        for kind, kind_target in entries(0):
            for ident, ident_target in entries(kind_target & 0x7FFFFFFF):
                for language, leaf in entries(ident_target & 0x7FFFFFFF):
                    if leaf & 0x80000000:
                        raise ValueError("resource tree deeper than three levels")
                    data_rva, data_size, _, _ = struct.unpack_from("<IIII", self.data, base + leaf)
                    start = self.offset(data_rva)
                    found[(kind, ident, language)] = self.data[start:start + data_size]
        return found


def parse_version_node(data, at=0):
    """One node of a VS_VERSIONINFO tree: (key, value, children, end offset)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_start = at + 6
    key_end = key_start
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_start:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    if kind == 1:  # text: the length counts UTF-16 units, NUL included
        raw = data[value_at:value_at + 2 * value_length]
        value = raw.decode("utf-16-le")
        value_end = value_at + 2 * value_length
    else:
        value = data[value_at:value_at + value_length]
        value_end = value_at + value_length
    children = []
    child_at = (value_end + 3) & ~3
    while child_at < end:
        child = parse_version_node(data, child_at)
        children.append(child[:3])
        child_at = (child[3] + 3) & ~3
    return key, value, children, end


def png_chunks(png):
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    chunks, at = [], 8
    while at < len(png):
        (length,) = struct.unpack_from(">I", png, at)
        kind = png[at + 4:at + 8]
        body = png[at + 8:at + 8 + length]
        (crc,) = struct.unpack_from(">I", png, at + 8 + length)
        if zlib.crc32(kind + body) != crc:
            raise ValueError("bad CRC in %r" % kind)
        chunks.append((kind.decode("ascii"), body))
        at += 12 + length
    return chunks


def png_rgb_rows(png):
    """The rows of an 8-bit RGB PNG, unfiltered."""
    chunks = png_chunks(png)
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if (depth, colour, interlace) != (8, 2, 0):
        raise ValueError("not 8-bit RGB without interlacing")
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == "IDAT"))
    stride, rows, previous, at = 3 * width, [], bytearray(3 * width), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - 3] if i >= 3 else 0
            up = previous[i]
            corner = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + predictor) & 0xFF
        rows.append(bytes(line))
        previous = line
    return rows


def dump(path):
    with open(path, "rb") as f:
        pe = PeFile(f.read())
    return {
        "machine": hex(pe.machine),
        "subsystem": pe.subsystem,
        "imports": pe.imported_dlls(),
        "delayImports": pe.delay_imported_dlls(),
        "resources": [{"type": k[0], "id": k[1], "language": k[2], "size": len(v)}
                      for k, v in sorted(pe.resources().items(), key=str)],
    }


# The DLLs the program may import: Windows's KnownDLLs (HKLM\SYSTEM\CurrentControlSet\
# Control\Session Manager\KnownDLLs, with ntdll), which the loader maps from the system
# folder whatever lies beside the program. Any other DLL, even one of Windows such as
# winhttp.dll or dwmapi.dll, would be searched for in the program's folder first (the
# Downloads folder), so it is bound at run time from the system folder instead.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "gdi32.dll", "gdiplus.dll",
    "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll", "nsi.dll",
    "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shcore.dll",
    "shell32.dll", "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll", "ntdll.dll",
}

MANIFEST_ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
MANIFEST_ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
MANIFEST_COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"
SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SETTINGS_2013 = "http://schemas.microsoft.com/SMI/2013/WindowsSettings"
SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


def tag(namespace, name):
    return "{%s}%s" % (namespace, name)


class ExecutableTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        exe = os.environ.get("LARKSPAN_EXE")
        icon = os.environ.get("LARKSPAN_ICON_PNG")
        if not exe or not icon:
            raise unittest.SkipTest("set LARKSPAN_EXE and LARKSPAN_ICON_PNG")
        with open(exe, "rb") as f:
            cls.pe = PeFile(f.read())
        with open(icon, "rb") as f:
            cls.icon_png = f.read()
        cls.resources = cls.pe.resources()

    def test_is_an_x86_64_gui_program(self):
        self.assertEqual(self.pe.machine, MACHINE_AMD64)
        self.assertEqual(self.pe.optional_magic, 0x20B)
        self.assertEqual(self.pe.subsystem, SUBSYSTEM_WINDOWS_GUI, "a console subsystem would open a console window")
        self.assertFalse(self.pe.characteristics & 0x2000, "a DLL, not a program")

    def test_imports_known_dlls_only(self):
        imports = [name.lower() for name in self.pe.imported_dlls()]
        self.assertIn("kernel32.dll", imports)
        outside = [name for name in imports if name not in KNOWN_DLLS and not name.startswith("api-ms-win-")]
        self.assertEqual(outside, [], "no KnownDLL: a DLL of that name beside the program would be loaded")
        self.assertEqual(self.pe.delay_imported_dlls(), [])

    def test_resource_table_holds_the_four_resources_and_nothing_else(self):
        self.assertEqual(sorted(self.resources, key=str), sorted([
            (RT_ICON, 1, LANG_NEUTRAL),
            (RT_GROUP_ICON, 1, LANG_NEUTRAL),
            (RT_VERSION, 1, LANG_EN_US),
            (RT_MANIFEST, 1, LANG_EN_US),
        ], key=str))

    def test_icon_is_the_icon_image_itself(self):
        self.assertEqual(self.resources[(RT_ICON, 1, LANG_NEUTRAL)], self.icon_png)

    def test_icon_directory_is_one_256_pixel_entry(self):
        directory = self.resources[(RT_GROUP_ICON, 1, LANG_NEUTRAL)]
        self.assertEqual(len(directory), 20)
        self.assertEqual(struct.unpack("<HHHBBBBHHIH", directory),
                         (0, 1, 1, 0, 0, 0, 0, 1, 32, len(self.icon_png), 1))

    def test_icon_image_is_an_opaque_256_pixel_rgb_png(self):
        chunks = png_chunks(self.icon_png)
        self.assertEqual([kind for kind, _ in chunks], ["IHDR", "IDAT", "IDAT", "IEND"])
        width, height, depth, colour, compression, filtering, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
        self.assertEqual((width, height, depth, colour, compression, filtering, interlace), (256, 256, 8, 2, 0, 0, 0))
        rows = png_rgb_rows(self.icon_png)
        off_white = bytes.fromhex("FAF6EE")
        for x, y in ((0, 0), (255, 0), (0, 255), (255, 255)):
            self.assertEqual(rows[y][3 * x:3 * x + 3], off_white, "corner (%d, %d) shows the tile" % (x, y))
        centre = {rows[y][3 * x:3 * x + 3] for x in range(96, 160, 4) for y in range(96, 160, 4)}
        self.assertNotEqual(centre, {off_white}, "the emblem is drawn on the tile")

    def manifest(self):
        return self.resources[(RT_MANIFEST, 1, LANG_EN_US)]

    def test_manifest_is_standalone_utf8_xml(self):
        text = self.manifest()
        self.assertFalse(text.startswith(b"\xef\xbb\xbf"))
        first_line = text.split(b"\n", 1)[0]
        self.assertRegex(first_line, rb'^<\?xml version="1\.0" encoding="UTF-8" standalone="yes"\?>')
        text.decode("utf-8")

    def test_manifest_settings(self):
        root = ElementTree.fromstring(self.manifest())
        self.assertEqual(root.tag, tag(MANIFEST_ASM_V1, "assembly"))
        self.assertEqual(root.get("manifestVersion"), "1.0")
        self.assertEqual([child.tag for child in root], [
            tag(MANIFEST_ASM_V1, "assemblyIdentity"),
            tag(MANIFEST_ASM_V1, "description"),
            tag(MANIFEST_COMPATIBILITY, "compatibility"),
            tag(MANIFEST_ASM_V3, "application"),
            tag(MANIFEST_ASM_V3, "trustInfo"),
            tag(MANIFEST_ASM_V1, "dependency"),
        ])
        identity, description, compatibility, application, trust, dependency = list(root)
        self.assertEqual(identity.attrib, {"type": "win32", "name": "Larkspan", "version": VERSION_QUAD,
                                           "processorArchitecture": "*"})
        self.assertEqual(description.text, "Larkspan Terminal")

        systems = compatibility.findall("./{%s}application/{%s}supportedOS" % ((MANIFEST_COMPATIBILITY,) * 2))
        self.assertEqual([system.get("Id") for system in systems], [WINDOWS_10_AND_11])

        settings = application.find(tag(MANIFEST_ASM_V3, "windowsSettings"))
        self.assertIsNotNone(settings)
        self.assertEqual([(child.tag, child.text) for child in settings], [
            (tag(SETTINGS_2005, "dpiAware"), "true"),
            (tag(SETTINGS_2016, "dpiAwareness"), "permonitorv2,system"),
            (tag(SETTINGS_2013, "highResolutionScrollingAware"), "true"),
            (tag(SETTINGS_2013, "ultraHighResolutionScrollingAware"), "true"),
            (tag(SETTINGS_2016, "longPathAware"), "true"),
        ])

        level = trust.find("./{0}security/{0}requestedPrivileges/{0}requestedExecutionLevel".format(
            "{%s}" % MANIFEST_ASM_V3))
        self.assertEqual(level.attrib, {"level": "asInvoker", "uiAccess": "false"})

        controls = dependency.find("./{0}dependentAssembly/{0}assemblyIdentity".format("{%s}" % MANIFEST_ASM_V1))
        self.assertEqual(controls.attrib, {
            "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
            "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"})

    def version_block(self):
        data = self.resources[(RT_VERSION, 1, LANG_EN_US)]
        key, value, children, end = parse_version_node(data)
        self.assertEqual(end, len(data))
        self.assertEqual(key, "VS_VERSION_INFO")
        return value, {child[0]: child for child in children}, [child[0] for child in children]

    def test_version_block_fixed_part(self):
        fixed, _, _ = self.version_block()
        self.assertEqual(len(fixed), 52)
        fields = struct.unpack("<13I", fixed)
        self.assertEqual(fields, (
            0xFEEF04BD,  # signature
            0x00010000,  # structure version
            VERSION[0] << 16 | VERSION[1], VERSION[2] << 16,  # file version
            VERSION[0] << 16 | VERSION[1], VERSION[2] << 16,  # product version
            0x3F, 0,  # flags mask, flags
            0x00040004,  # VOS_NT_WINDOWS32
            1, 0,  # VFT_APP, no subtype
            0, 0,  # date
        ))

    def test_version_block_strings(self):
        _, parts, order = self.version_block()
        self.assertEqual(order, ["StringFileInfo", "VarFileInfo"])
        tables = parts["StringFileInfo"][2]
        self.assertEqual([table[0] for table in tables], ["040904b0"])
        strings = [(key, value.rstrip("\0")) for key, value, _ in tables[0][2]]
        self.assertEqual([key for key, _ in strings], [
            "CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
            "OriginalFilename", "ProductName", "ProductVersion"])
        values = dict(strings)
        self.assertTrue(values.pop("CompanyName"))
        self.assertTrue(values.pop("LegalCopyright"))
        self.assertEqual(values, {
            "FileDescription": "Larkspan Terminal",
            "FileVersion": VERSION_QUAD,
            "InternalName": "Larkspan",
            "OriginalFilename": "Larkspan-v%s.exe" % VERSION_TEXT,
            "ProductName": "Larkspan",
            "ProductVersion": VERSION_QUAD,
        })

    def test_version_block_translation_matches_the_string_table(self):
        _, parts, _ = self.version_block()
        translations = parts["VarFileInfo"][2]
        self.assertEqual([(key, struct.unpack("<HH", value)) for key, value, _ in translations],
                         [("Translation", (0x0409, 0x04B0))])


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--dump":
        print(json.dumps(dump(sys.argv[2]), indent=2))
    else:
        unittest.main()
