"""The WebView2 interfaces the program declares (src/webview/webview2/webview2_com.h),
held against the released SDK's IIDs and method order in the shared table
(webview2-interfaces.md, read when the test runs).

The program and the stand-in runtime share the header, so a wrong slot there cancels out
under Wine and shows only on the real runtime. The slots are the compiler's: the header
is compiled by the cross compiler with its pure specifiers made bodies (which moves no
slot) and the vtable layout it dumps (-fdump-lang-class) is read. C++ itself can name the
slot of a method it names (a member pointer holds its offset) but cannot list a class's
methods, so a check in C++ would repeat the list it checks. Each interface's IID
(iidOf<Interface>) and each declared method's parameter count are checked by the same
compiler, with static assertions written from the table.
"""

import os
import re
import subprocess
import tempfile
import unittest

COMMAND_TIMEOUT = 120
NAMESPACE = "larkspan::webview2::"


def required(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest("%s is not set (run through ctest)" % name)
    return value


def parameter_count(parameters):
    inner = parameters.strip()[1:-1].strip()
    return 0 if not inner else inner.count(",") + 1


def read_table(path):
    """{interface: (iid, base, [(method, parameter count)])} and the renames the table's
    preamble lists ({old name: new name}, of methods that kept their slots)."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    preamble, _, _ = text.partition("\n## ")
    renames = dict(re.findall(r"\b(\w+) → (\w+)", preamble))
    interfaces = {}
    for section in re.split(r"^## ", text, flags=re.M)[1:]:
        name, _, body = section.partition("\n")
        match = re.search(r"^IID ([0-9A-Fa-f-]{36}) · base (\w+)", body, re.M)
        if not match:
            raise AssertionError("the table's %s has no IID line" % name)
        methods = [(m.group(1), parameter_count(m.group(2)))
                   for m in re.finditer(r"^\d+\. (\w+)(\(.*\))\s*$", body, re.M)]
        interfaces[name.strip()] = (match.group(1).upper(), match.group(2), methods)
    return interfaces, renames


def compile_source(compiler, include, source, folder, dump=False):
    path = os.path.join(folder, "check.cpp")
    with open(path, "w", encoding="utf-8") as f:
        f.write(source)
    args = [compiler, "-std=c++20", "-fsyntax-only", "-I", include, "-I", folder, path]
    if dump:
        args[1:1] = ["-fdump-lang-class", "-dumpdir", folder + os.sep]
    return subprocess.run(args, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=COMMAND_TIMEOUT, text=True)


def declared_vtables(compiler, include, header):
    """{interface: [method, ...]} in slot order after IUnknown's three, for every class
    with a vtable that the header declares in the program's namespace."""
    with open(header, encoding="utf-8") as f:
        text = f.read()
    bodies, replaced = re.subn(r"\)\s*=\s*0\s*;", ") { return {}; }", text)
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "declarations.h"), "w", encoding="utf-8") as f:
            f.write(bodies)
        result = compile_source(compiler, include, '#include "declarations.h"\n', folder, dump=True)
        if result.returncode != 0:
            raise AssertionError("the header did not compile:\n" + result.stdout)
        dumps = [n for n in os.listdir(folder) if n.endswith(".class")]
        if len(dumps) != 1:
            raise AssertionError("no class layout was dumped: %r" % os.listdir(folder))
        with open(os.path.join(folder, dumps[0]), encoding="utf-8") as f:
            layout = f.read()
    vtables = {}
    for match in re.finditer(r"^Vtable for " + re.escape(NAMESPACE) + r"(\w+)\n[^\n]*entries\n((?:\d+\s+.*\n)*)",
                             layout, re.M):
        name = match.group(1)
        entries = [line.split(None, 1)[1] for line in match.group(2).splitlines()]
        # The offset to the top and the type information, then the slots.
        slots = entries[2:]
        if slots[:3] != ["(int (*)(...))__cxa_pure_virtual"] * 3:
            raise AssertionError("%s does not begin with IUnknown's three methods: %r" % (name, slots[:3]))
        methods = []
        for slot in slots[3:]:
            own = re.fullmatch(r"\(int \(\*\)\(\.\.\.\)\)" + re.escape(NAMESPACE + name) + r"::(\w+)", slot)
            if not own:
                raise AssertionError("%s: a slot that is not its own method: %s" % (name, slot))
            methods.append(own.group(1))
        vtables[name] = methods
    if replaced and not vtables:
        raise AssertionError("no interface was found in the class layout")
    return vtables


def slot_faults(vtables, table, renames):
    """What is wrong with the declared slots, one line each."""
    faults = []
    for name, declared in sorted(vtables.items()):
        if name not in table:
            faults.append("%s is declared but not in the table" % name)
            continue
        _, base, methods = table[name]
        if base != "IUnknown":
            faults.append("%s: the table's base is %s" % (name, base))
        expected = [renames.get(method, method) for method, _ in methods]
        ours = [renames.get(method, method) for method in declared]
        if ours != expected[:len(ours)]:
            first = next((i for i, (a, b) in enumerate(zip(ours, expected)) if a != b), len(expected))
            faults.append("%s: slot %d is %s, the SDK's is %s" % (
                name, first + 1, ours[first], expected[first] if first < len(expected) else "none (too many)"))
        elif name.endswith("Handler") and len(ours) != len(expected):
            # The runtime calls a handler: every slot must be there.
            faults.append("%s: a handler declared up to slot %d of %d" % (name, len(ours), len(expected)))
    return faults


def guid_literal(iid):
    a, b, c, d, e = iid.split("-")
    data4 = [d[0:2], d[2:4]] + [e[i:i + 2] for i in range(0, 12, 2)]
    return "GUID{0x%s, 0x%s, 0x%s, {%s}}" % (a, b, c, ", ".join("0x" + x for x in data4))


def assertion_source(vtables, table, renames):
    """Static assertions of each declared interface's IID and its methods' parameter counts."""
    lines = ['#include "webview/webview2/webview2_com.h"', "#include <cstddef>", "namespace check {",
             "constexpr bool same(const GUID& a, const GUID& b) {",
             "  for (int i = 0; i < 8; ++i) if (a.Data4[i] != b.Data4[i]) return false;",
             "  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3;", "}",
             "template <class C, class R, class... A>",
             "constexpr std::size_t arity(R (C::*)(A...)) { return sizeof...(A); }", "}  // namespace check",
             "using namespace larkspan::webview2;"]
    for name, declared in sorted(vtables.items()):
        if name not in table:
            continue
        iid, _, methods = table[name]
        lines.append('static_assert(check::same(iidOf<%s>, %s), "%s: IID %s");' % (name, guid_literal(iid), name, iid))
        for method, (_, count) in zip(declared, methods):
            lines.append('static_assert(check::arity(&%s::%s) == %d, "%s::%s: %d parameters");'
                         % (name, method, count, name, method, count))
    return "\n".join(lines) + "\n"


def assertion_faults(compiler, include, source):
    with tempfile.TemporaryDirectory() as folder:
        result = compile_source(compiler, include, source, folder)
    if result.returncode == 0:
        return []
    faults = re.findall(r"static assertion failed: (.*)", result.stdout)
    faults += ["no IID for %s" % m for m in sorted(set(re.findall(r"InterfaceId<(?:\w+::)*(\w+)>", result.stdout)))
               if "incomplete" in result.stdout]
    return faults or [result.stdout]


class Declarations(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.compiler = required("LARKSPAN_CXX")
        cls.include = required("LARKSPAN_SOURCE_INCLUDE")
        cls.header = required("LARKSPAN_WEBVIEW2_COM_HEADER")
        path = required("LARKSPAN_WEBVIEW2_INTERFACES")
        if not os.path.exists(path):
            raise AssertionError("the interface table %s is not there: give its path in the CMake variable "
                                 "LARKSPAN_WEBVIEW2_INTERFACES" % path)
        cls.table, cls.renames = read_table(path)

    def test_the_table_is_read(self):
        # A table read as empty would let every check pass.
        self.assertGreater(len(self.table), 40)
        self.assertEqual(len(self.table["ICoreWebView2"][2]), 58)
        self.assertEqual(self.renames.get("HasSize"), "get_HasSize")

    def test_every_declared_slot_is_the_sdks(self):
        vtables = declared_vtables(self.compiler, self.include, self.header)
        self.assertIn("ICoreWebView2", vtables)
        self.assertEqual(slot_faults(vtables, self.table, self.renames), [])

    def test_every_declared_iid_and_parameter_count_is_the_sdks(self):
        vtables = declared_vtables(self.compiler, self.include, self.header)
        source = assertion_source(vtables, self.table, self.renames)
        self.assertEqual(assertion_faults(self.compiler, self.include, source), [])


class TheCheckFindsFaults(unittest.TestCase):
    """The check itself, on a small header with the faults it is there to find."""

    FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "faulty_declarations.h")

    @classmethod
    def setUpClass(cls):
        Declarations.setUpClass.__func__(cls)

    def test_slots_out_of_order_and_an_incomplete_handler(self):
        vtables = declared_vtables(self.compiler, self.include, self.FIXTURE)
        self.assertEqual(slot_faults(vtables, self.table, self.renames), [
            "ICoreWebView2Deferral: slot 2 is Cancel, the SDK's is none (too many)",
            "ICoreWebView2NavigationCompletedEventArgs: slot 1 is get_WebErrorStatus, the SDK's is get_IsSuccess",
            "ICoreWebView2WebMessageReceivedEventHandler: a handler declared up to slot 0 of 1",
        ])

    def test_a_wrong_iid_and_a_wrong_parameter_count(self):
        vtables = declared_vtables(self.compiler, self.include, self.FIXTURE)
        source = assertion_source(vtables, self.table, self.renames).replace(
            "webview/webview2/webview2_com.h", self.FIXTURE)
        faults = assertion_faults(self.compiler, self.include, source)
        self.assertIn("ICoreWebView2Deferral: IID C10E7F7B-B585-46F0-A623-8BEFBF3E4EE0", faults)
        self.assertIn("ICoreWebView2NavigationCompletedEventArgs::get_WebErrorStatus: 1 parameters", faults)


if __name__ == "__main__":
    unittest.main()
