#!/usr/bin/env python3
"""Turns an interface description into a C++ header and the tables of its type library.

    idl_compiler.py NAME.idl HEADER TABLES

The language is a subset of COM's IDL. "///" comments are carried into the header, "//" comments are not.

    [uuid(...), version(1.0), helpstring("...")] library NAME;    "registered": late binding needs registration
    import OTHER;                                                 OTHER.idl, in the same folder
    enum E { E_First = 1, };
    module M { const BSTR TEXT = "text"; const int NUMBER = 1; };
    struct S { long field; };                                     in the header only
    [uuid(...), dual] interface I : IDispatch {
        [id(1)] HRESULT Method([in] BSTR text, [in, optional] VARIANT flags, [out, retval] long* result);
        [id(2), propget] HRESULT Name([out, retval] BSTR* result);
        [id(3), restricted] HRESULT Fast([in] void* data);        not open to late binding
        reserved;                                                 a vtable slot that answers E_NOTIMPL
    };
    [uuid(...)] dispinterface D { [id(1)] void Method([in] VARIANT value); };
    [uuid(...)] coclass C { [default] interface I; [default, source] dispinterface D; };

A parameter of a type that late binding cannot convert (see VARIANT_TYPES) is passed through to the header as it is.
"""

import re
import sys
import uuid
from dataclasses import dataclass, field
from pathlib import Path

VARIANT_TYPES = {
    "long": "VT_I4", "LONG": "VT_I4", "ULONG": "VT_UI4", "DWORD": "VT_UI4", "double": "VT_R8", "DATE": "VT_DATE",
    "VARIANT_BOOL": "VT_BOOL", "BSTR": "VT_BSTR", "LPCOLESTR": "VT_BSTR", "VARIANT": "VT_VARIANT",
    "IUnknown*": "VT_UNKNOWN", "IEnumVARIANT*": "VT_UNKNOWN", "IDispatch*": "VT_DISPATCH",
}
CPP_TYPES = {"long": "LONG", "LPCOLESTR": "const char16_t*"}
TYPE_KINDS = {"enum": "TKIND_ENUM", "module": "TKIND_MODULE", "interface": "TKIND_INTERFACE",
              "dispinterface": "TKIND_DISPATCH", "coclass": "TKIND_COCLASS"}
TYPE_FLAGS = {"dual": "TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION", "nonextensible": "TYPEFLAG_FNONEXTENSIBLE"}
PARAMETER_FLAGS = {"in": "PARAMFLAG_FIN", "out": "PARAMFLAG_FOUT", "retval": "PARAMFLAG_FRETVAL",
                   "optional": "PARAMFLAG_FOPT"}
IMPLEMENTS_FLAGS = {"default": "IMPLTYPEFLAG_FDEFAULT", "source": "IMPLTYPEFLAG_FSOURCE"}
BASE_SLOTS = {"IUnknown": 3, "IDispatch": 7}
FIRST_DEFAULT_ID = 0x60010000


@dataclass
class Node:
    """A library, a type, a member or a parameter."""
    kind: str = ""
    name: str = ""
    type: str = ""  # of a parameter, constant or field; the base of an interface
    value: str = ""
    doc: list = field(default_factory=list)
    attributes: dict = field(default_factory=dict)
    members: list = field(default_factory=list)
    imports: list = field(default_factory=list)


class Parser:
    TOKEN = re.compile(r'///.*|//.*|"[^"\n]*"|[\w.-]+|\S')

    def __init__(self, path):
        self.path = path
        self.tokens = [(token, number) for number, line in enumerate(path.read_text("utf-8").splitlines(), 1)
                       for token in self.TOKEN.findall(line) if token.startswith("///") or not token.startswith("//")]
        self.tokens.append(("", self.tokens[-1][1]))
        self.position = 0

    def fail(self, expected):
        token, line = self.tokens[self.position]
        sys.exit(f"{self.path}:{line}: error: expected {expected}, found '{token}'")

    def peek(self):
        return self.tokens[self.position][0]

    def take(self):
        token = self.peek() or self.fail("more")
        self.position += 1
        return token

    def accept(self, token):
        return self.peek() == token and self.take()

    def expect(self, *tokens):
        return self.take() if self.peek() in tokens else self.fail(" or ".join(f"'{token}'" for token in tokens))

    def until(self, closing, parse, separator=None):
        nodes = []
        while not self.accept(closing):
            nodes.append(parse())
            if separator and self.peek() != closing:
                self.expect(separator)
        return nodes

    def attribute(self):
        name = self.take()
        return name, "".join(self.until(")", self.take)) if self.accept("(") else ""

    def start(self):
        node = Node()
        while self.peek().startswith("///"):
            node.doc.append(self.take())
        if self.accept("["):
            node.attributes = dict(self.until("]", self.attribute, ","))
        return node

    def typed_name(self, node):
        node.type = ("const " if self.accept("const") else "") + self.take()
        while self.accept("*"):
            node.type += "*"
        node.name = self.take() if self.peek().isidentifier() else ""
        return node

    def enumerator(self):
        node = self.start()
        node.type, node.name, _, node.value = "int", self.take(), self.expect("="), self.take()
        return node

    def constant(self):
        node = self.start()
        self.expect("const")
        node.type, node.name, _, node.value = self.expect("BSTR", "int"), self.take(), self.expect("="), self.take()
        return node

    def variable(self):
        return self.typed_name(self.start())

    def method(self):
        node = self.start()
        node.kind = self.expect("HRESULT", "void", "reserved")
        if node.kind != "reserved":
            node.name, _, node.members = self.take(), self.expect("("), self.until(")", self.variable, ",")
        return node

    def implemented(self):
        node = self.start()
        node.kind, node.name = self.expect("interface", "dispinterface"), self.take()
        return node

    def declaration(self):
        members = {"enum": self.enumerator, "module": self.constant, "struct": self.variable,
                   "interface": self.method, "dispinterface": self.method, "coclass": self.implemented}
        node = self.start()
        node.kind, node.name = self.expect(*members), self.take()
        if node.kind == "interface":
            _, node.type = self.expect(":"), self.take()
        elif node.kind == "dispinterface":
            node.type = "IDispatch"
        self.expect("{")
        node.members = self.until("}", members[node.kind], "," if node.kind == "enum" else ";")
        self.expect(";")
        return node

    def library(self):
        node = self.start()
        node.kind, node.name, _ = self.expect("library"), self.take(), self.expect(";")
        while self.accept("import"):
            node.imports.append(Parser(self.path.with_name(self.take() + ".idl")).library())
            self.expect(";")
        while self.peek():
            node.members.append(self.declaration())
        return node


def guid(node):
    if "uuid" not in node.attributes:
        return "{}"
    data = uuid.UUID(node.attributes["uuid"])
    tail = ", ".join(f"0x{byte:02X}" for byte in data.bytes[8:])
    return f"{{0x{data.fields[0]:08X}, 0x{data.fields[1]:04X}, 0x{data.fields[2]:04X}, {{{tail}}}}}"


def accessor(method):
    """"get", "put" or "" for a plain method."""
    return next((kind for kind in ("get", "put") if "prop" + kind in method.attributes), "")


def cpp_name(method):
    return f"{accessor(method)}_{method.name}".lstrip("_")


def cpp_variable(node):
    return re.sub(r"\w+", lambda word: CPP_TYPES.get(word[0], word[0]), node.type) + " " + (node.name or "value")


def cpp_value(constant):
    return "u" + constant.value if constant.type == "BSTR" else constant.value


class HeaderWriter:
    def __init__(self, library):
        self.library = library

    def lines(self):
        library = self.library
        yield from ["#pragma once", "", *library.doc, "", "#include <vel/Com.h>"]
        yield from (f"#include <vel/{other.name}.h>" for other in library.imports)
        yield from ["", "namespace vel::typelib {", "struct Library;", f"extern const Library {library.name};", "}", ""]
        yield f"inline constexpr GUID LIBID_{library.name} = {guid(library)};"
        yield ""
        yield from (f"struct {node.name};" for node in library.members if node.kind.endswith("interface"))
        for node in library.members:
            yield from ["", *node.doc, *getattr(self, node.kind)(node)]

    def enum(self, node):
        yield f"enum {node.name} : LONG {{"
        for member in node.members:
            yield from indent([*member.doc, f"{member.name} = {member.value},"])
        yield "};"

    def module(self, node):
        for member in node.members:
            declaration = f"char16_t {member.name}[]" if member.type == "BSTR" else f"int {member.name}"
            yield from [*member.doc, f"inline constexpr {declaration} = {cpp_value(member)};"]

    def struct(self, node):
        yield f"struct {node.name} {{"
        for member in node.members:
            yield from indent([*member.doc, cpp_variable(member) + ";"])
        yield "};"

    def coclass(self, node):
        yield f"inline constexpr CLSID CLSID_{node.name} = {guid(node)};"

    def interface(self, node):
        yield f"struct {node.name} : {node.type} {{"
        yield f"    static constexpr IID Iid = {guid(node)};"
        yield f"    static constexpr auto& TypeLibrary = vel::typelib::{self.library.name};"
        yield ""
        for slot, method in enumerate(node.members, first_slot(self.library, node)):
            yield from indent([*method.doc, self.method(node, method, slot)])
        yield from ["};", f"inline constexpr IID IID_{node.name} = {node.name}::Iid;"]

    def dispinterface(self, node):
        yield from self.interface(node)

    @staticmethod
    def method(owner, method, slot):
        if owner.kind == "dispinterface":
            return f"static constexpr DISPID Dispid{method.name} = {method.attributes['id']};"
        if method.kind == "reserved":
            return f"virtual HRESULT Reserved{slot}() {{ return E_NOTIMPL; }}"
        return f"virtual HRESULT {cpp_name(method)}({', '.join(map(cpp_variable, method.members))}) = 0;"


class TableWriter:
    """Writes the records that com/TypeDescription.h declares."""

    def __init__(self, library):
        self.library = library

    def lines(self):
        library = self.library
        types = described_types(library)
        yield from ['#include "com/TypeDescription.h"', f"#include <vel/{library.name}.h>", ""]
        yield from ["namespace vel::typelib {", "namespace {"]
        for node in types:
            yield from self.members(node)
        yield from array("Type", "types", map(self.type, types))
        major, minor = library.attributes.get("version", "1.0").split(".")
        yield from ["}", "", f"constinit const Library {library.name} = {{"]
        yield (f'    u"{library.name}", {guid(library)}, {major}, {minor}, {help_text(library)}, '
               f'{str("registered" in library.attributes).lower()}, types}};')
        yield "}"

    def members(self, node):
        table = node.name.strip("_") + "Members"
        if node.kind in ("enum", "module"):
            yield from array("Constant", table, (f'{{u"{m.name}", {cpp_value(m)}}}' for m in node.members))
        elif node.kind == "coclass":
            yield from array("Implemented", table, (
                f"{{{self.reference(m.name)}, {flags(m, IMPLEMENTS_FLAGS)}}}" for m in node.members))
        else:
            methods = [(slot, method) for slot, method in enumerate(node.members, first_slot(self.library, node))
                       if method.kind != "reserved"]
            for slot, method in methods:
                yield from array("Parameter", f"{table}{slot}", map(self.parameter, method.members))
            yield from array("Method", table, (self.method(node, *entry, table) for entry in methods))

    def type(self, node):
        table = node.name.strip("_") + "Members"
        fields = f".kind = {TYPE_KINDS[node.kind]}, .name = u\"{node.name}\", .guid = {guid(node)}, " \
                 f".help = {help_text(node)}, .flags = {flags(node, TYPE_FLAGS)}"
        if node.kind in ("enum", "module"):
            return f"{{{fields}, .constants = {table}}}"
        if node.kind == "coclass":
            return f"{{{fields}, .implemented = {table}}}"
        slots = first_slot(self.library, node) + (len(node.members) if node.kind == "interface" else 0)
        return f"{{{fields}, .base = {self.reference(node.type)}, .slots = {slots}, .methods = {table}}}"

    def method(self, owner, slot, method, table):
        dispid = method.attributes.get("id", hex(FIRST_DEFAULT_ID + slot - first_slot(self.library, owner)))
        kind = f"INVOKE_PROPERTY{accessor(method).upper()}" if accessor(method) else "INVOKE_FUNC"
        late_bound = owner.kind == "interface" and "dual" in owner.attributes and "restricted" not in method.attributes
        call = f"&Call<&::{owner.name}::{cpp_name(method)}>" if late_bound else "nullptr"
        return f'{{u"{method.name}", {dispid}, {kind}, {slot}, {table}{slot}, {call}}}'

    def parameter(self, node):
        vartype, reference = self.variant_type(node.type)
        if not vartype and node.type.endswith("*"):
            vartype, reference = self.variant_type(node.type[:-1])
            vartype = f"VT_BYREF | {vartype or 'VT_VOID'}"
        return f'{{u"{node.name}", {vartype or "VT_VOID"}, {flags(node, PARAMETER_FLAGS)}, {reference}}}'

    def variant_type(self, name):
        if name.endswith("*") and name not in VARIANT_TYPES:
            _, node = find_type(self.library, name[:-1])
            if node:
                return "VT_UNKNOWN" if node.type == "IUnknown" else "VT_DISPATCH", self.reference(node.name)
        return VARIANT_TYPES.get(name), "{}"

    def reference(self, name):
        if name in BASE_SLOTS:
            return f"{{&Standard, {list(BASE_SLOTS).index(name)}}}"
        library, node = find_type(self.library, name)
        if not node:
            sys.exit(f"{self.library.name}.idl: error: unknown type {name}")
        return f"{{&{library.name}, {described_types(library).index(node)}}}"


def described_types(library):
    return [node for node in library.members if node.kind in TYPE_KINDS]


def find_type(library, name):
    return next(((owner, node) for owner in [library, *library.imports] for node in described_types(owner)
                 if node.name == name), (None, None))


def first_slot(library, interface):
    if interface.type in BASE_SLOTS:
        return BASE_SLOTS[interface.type]
    owner, base = find_type(library, interface.type)
    if not base:
        sys.exit(f"{library.name}.idl: error: unknown base interface {interface.type}")
    return first_slot(owner, base) + len(base.members)


def flags(node, names):
    return " | ".join(flag for name, flag in names.items() if name in node.attributes) or "0"


def help_text(node):
    return "u" + node.attributes.get("helpstring", '""')


def indent(lines):
    return ["    " + line for line in lines]


def array(element, name, rows):
    rows = [row + "," for row in rows]
    if not rows:
        return [f"constexpr std::span<const {element}> {name};"]
    return [f"constexpr {element} {name}[] = {{", *indent(rows), "};"]


def write(path, source, lines):
    path.parent.mkdir(parents=True, exist_ok=True)
    text = "\n".join([f"// Generated from {source.name}. Do not edit.", *lines, ""])
    if not path.exists() or path.read_text("utf-8") != text:  # an untouched file causes no recompilation
        path.write_text(text, "utf-8")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, header, tables = map(Path, sys.argv[1:])
    library = Parser(source).library()
    write(header, source, HeaderWriter(library).lines())
    write(tables, source, TableWriter(library).lines())


if __name__ == "__main__":
    main()
