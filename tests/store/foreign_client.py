"""Drives the store as a client in another language does: with no header, through C functions and vtable slots alone.

    foreign_client.py PATH/libVelPlatform.so
"""

import os
import sys
import tempfile
import unittest
import uuid
from ctypes import (CDLL, CFUNCTYPE, POINTER, Structure, byref, c_int32, c_int64, c_uint16, c_uint32, c_void_p, cast,
                    c_char_p, string_at)

STORE = "B09A893A-ECB0-4555-B12B-B8FBFC797FD7", "03EA23FF-0B23-4B32-AC04-661AC7BB8549"  # The class, the interface.
ITEM = "306DF7C9-09CE-428A-8926-A5CB61F7DE13", "A039DC08-4058-41FA-A6AA-8D70AB5ADF16"
KYT_NS = "http://metadata.vantrel.example/Kyt"
NOSTORE_NS = "http://schemas.vantrel.example/Pexo/ns/datastore#nostore"
VT_I4, VT_BSTR, VT_DISPATCH, VT_ERROR, VT_ARRAY = 3, 8, 9, 10, 0x2000
VEL_E_ERRORXML = 0x80045D53
COINIT_MULTITHREADED = 0

RELEASE = 2
ERROR_GET_DESCRIPTION = 5
STORE_INIT, STORE_ADD, STORE_GET, STORE_CONFIG = 7, 8, 11, 13
CONFIG_NO_STORE_NAMESPACES = 11
ITEM_SET_SCHEMA_TYPE, ITEM_GET_PROPERTIES = 13, 14
PROPERTIES_GET_VALUE, PROPERTIES_SET_VALUE = 10, 11
ENUM_GET_ITEM, ENUM_GET_COUNT = 10, 16

# Such a client declares, on loading, every function that it will call.
platform = CDLL(sys.argv.pop(1))
for name, result, *parameters in [
    ("CoInitializeEx", c_uint32, c_void_p, c_uint32),
    ("CoUninitialize", None),
    ("CoCreateInstance", c_uint32, c_void_p, c_void_p, c_uint32, c_void_p, c_void_p),
    ("GetErrorInfo", c_uint32, c_uint32, c_void_p),
    ("SysAllocString", c_void_p, c_char_p),
    ("SysAllocStringLen", c_void_p, c_void_p, c_uint32),
    ("SysStringLen", c_uint32, c_void_p),
    ("SysFreeString", None, c_void_p),
    ("VariantClear", c_uint32, c_void_p),
    ("SafeArrayGetDim", c_uint32, c_void_p),
    ("SafeArrayGetElemsize", c_uint32, c_void_p),
    ("SafeArrayGetLBound", c_uint32, c_void_p, c_uint32, POINTER(c_int32)),
    ("SafeArrayGetUBound", c_uint32, c_void_p, c_uint32, POINTER(c_int32)),
    ("SafeArrayAccessData", c_uint32, c_void_p, POINTER(c_void_p)),
    ("SafeArrayUnaccessData", c_uint32, c_void_p),
]:
    function = getattr(platform, name)
    function.restype, function.argtypes = result, parameters


class Variant(Structure):
    _fields_ = [("vt", c_uint16), ("reserved", c_uint16 * 3), ("value", c_int64), ("rest", c_int64)]


MISSING = Variant(VT_ERROR, value=0x80020004)


def read_text(bstr):
    return string_at(bstr, 2 * platform.SysStringLen(bstr)).decode("utf-16-le")


def call(instance, slot, *arguments):
    function = cast(instance, POINTER(POINTER(c_void_p)))[0][slot]
    types = [Variant if isinstance(argument, Variant) else c_void_p for argument in arguments]
    return CFUNCTYPE(c_uint32, c_void_p, *types)(function)(instance, *arguments)


class ForeignClient(unittest.TestCase):
    def setUp(self):
        self.assertEqual(platform.CoInitializeEx(None, COINIT_MULTITHREADED), 0)
        self.addCleanup(platform.CoUninitialize)
        home = tempfile.TemporaryDirectory()
        self.addCleanup(home.cleanup)
        os.environ["VEL_PLATFORM_HOME"] = home.name
        self.store = self.create(*STORE)
        self.do(self.store, STORE_INIT, self.text_variant(home.name + "/störe"), MISSING, MISSING)

    def create(self, clsid, iid):
        instance = c_void_p()
        guids = uuid.UUID(clsid).bytes_le, uuid.UUID(iid).bytes_le
        self.assertEqual(platform.CoCreateInstance(guids[0], None, 23, guids[1], byref(instance)), 0)
        self.addCleanup(call, instance, RELEASE)
        return instance

    def text(self, text):
        units = text.encode("utf-16-le")
        bstr = c_void_p(platform.SysAllocStringLen(units, len(units) // 2))
        self.addCleanup(platform.SysFreeString, bstr)
        return bstr

    def texts(self, array):
        """The elements of a one-dimensional array of texts."""
        lower, upper, data = c_int32(), c_int32(), c_void_p()
        self.assertEqual(platform.SafeArrayGetDim(array), 1)
        self.assertEqual(platform.SafeArrayGetElemsize(array), 8)
        self.assertEqual(platform.SafeArrayGetLBound(array, 1, byref(lower)), 0)
        self.assertEqual(platform.SafeArrayGetUBound(array, 1, byref(upper)), 0)
        self.assertEqual(platform.SafeArrayAccessData(array, byref(data)), 0)
        try:
            elements = cast(data, POINTER(c_void_p))
            return [read_text(elements[i]) for i in range(upper.value - lower.value + 1)]
        finally:
            self.assertEqual(platform.SafeArrayUnaccessData(array), 0)

    def text_variant(self, text):
        return Variant(VT_BSTR, value=self.text(text).value)

    def do(self, instance, slot, *arguments):
        self.assertEqual(call(instance, slot, *arguments), 0)

    def result(self, kind, instance, slot, *arguments):
        result = kind()
        self.do(instance, slot, *arguments, byref(result))
        return result

    def object(self, instance, slot, *arguments):
        result = self.result(c_void_p, instance, slot, *arguments)
        self.addCleanup(call, result, RELEASE)
        return result

    def value(self, vt, instance, slot, *arguments):
        result = self.result(Variant, instance, slot, *arguments)
        self.addCleanup(platform.VariantClear, byref(result))
        self.assertEqual(result.vt, vt)
        return c_void_p(result.value)

    def test_an_added_item_comes_back(self):
        item = self.create(*ITEM)
        self.do(item, ITEM_SET_SCHEMA_TYPE, self.text("Image"))
        properties = self.object(item, ITEM_GET_PROPERTIES)
        for name, text in ("Title", "Dawn 🌅"), ("ItemType", "image/x-sketch"):
            self.do(properties, PROPERTIES_SET_VALUE, self.text(name), self.text(KYT_NS), self.text_variant(text))
        self.object(self.store, STORE_ADD, item, MISSING)

        found = self.object(self.store, STORE_GET, self.text("Image"), MISSING, MISSING)
        self.assertEqual(self.result(c_int32, found, ENUM_GET_COUNT).value, 1)
        first = self.value(VT_DISPATCH, found, ENUM_GET_ITEM, Variant(VT_I4, value=0))
        properties = self.object(first, ITEM_GET_PROPERTIES)
        title = self.value(VT_BSTR, properties, PROPERTIES_GET_VALUE, self.text("Title"), self.text(KYT_NS))
        self.assertEqual(read_text(title), "Dawn 🌅")

    def test_a_list_value_is_read_through_its_array(self):
        config = self.object(self.store, STORE_CONFIG)
        namespaces = self.value(VT_ARRAY | VT_BSTR, config, CONFIG_NO_STORE_NAMESPACES)
        self.assertIn(NOSTORE_NS, self.texts(namespaces))

        schema_type = c_void_p(platform.SysAllocString("Image\0".encode("utf-16-le")))
        self.addCleanup(platform.SysFreeString, schema_type)
        self.assertEqual(read_text(schema_type), "Image")

    def test_a_failure_leaves_its_error_xml(self):
        found, error = c_void_p(), c_void_p()
        answer = call(self.store, STORE_GET, self.text("Image"), self.text_variant("a = = b"), MISSING, byref(found))
        self.assertEqual(answer, VEL_E_ERRORXML)
        self.assertEqual(platform.GetErrorInfo(0, byref(error)), 0)
        self.addCleanup(call, error, RELEASE)

        description = self.result(c_void_p, error, ERROR_GET_DESCRIPTION)
        self.addCleanup(platform.SysFreeString, description)
        self.assertIn("<errorcode>51003</errorcode>", read_text(description))


if __name__ == "__main__":
    unittest.main()
