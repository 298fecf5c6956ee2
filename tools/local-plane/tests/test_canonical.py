"""Canonical JSON, strict base64url and the signing texts, against literal expected texts."""
import hashlib
import sys
import os

import pytest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from local_plane.canonical import (BodyError, b64url_decode_strict, canonical_json, parse_body,  # noqa: E402
                                   registration_text, request_text)

CASES = [
    ("null", "null"),
    ("{}", "{}"),
    ("[]", "[]"),
    ('{"b":1,"a":2}', '{"a":2,"b":1}'),
    ('{"a":1,"B":2}', '{"B":2,"a":1}'),
    ('{"ab":1,"a":2}', '{"a":2,"ab":1}'),
    ('{"\u00e9t\u00e9":1,"zebra":2}', '{"zebra":2,"\u00e9t\u00e9":1}'),
    ('{ "x" : [ { "d" : { "z" : 1 , "y" : [ 2 ] } , "c" : 3 } ] }', '{"x":[{"c":3,"d":{"y":[2],"z":1}}]}'),
    ('"\\u0001"', '"\\u0001"'),
    ('"\\u001B"', '"\\u001b"'),
    ('"a/b \\u00e9 \\u007f"', '"a/b \u00e9 \u007f"'),
    ('"\\"\\\\\\b\\t\\n\\f\\r"', '"\\"\\\\\\b\\t\\n\\f\\r"'),
    ("0", "0"),
    ("-0", "0"),
    ("-42", "-42"),
    ("18446744073709551615", "18446744073709551615"),
    ("-9223372036854775808", "-9223372036854775808"),
    ("1.5", "1.5"),
    ("1e2", "100.0"),
    ("1e-5", "1e-05"),
    ("1e300", "1e+300"),
    ("18446744073709551616", "1.8446744073709552e+19"),
    ("[true,false,null]", "[true,false,null]"),
]


@pytest.mark.parametrize("text,expected", CASES)
def test_canonical_text(text, expected):
    assert canonical_json(parse_body(text.encode())) == expected


@pytest.mark.parametrize("raw", [b"", b"{", b'{"a":1,"a":2}', b"NaN", b"[Infinity]", b'"\\ud800"', b"\xff",
                                 b"1 2"])
def test_refused_bodies(raw):
    with pytest.raises(BodyError):
        parse_body(raw)


def test_request_text_layout():
    text = request_text("post", "/v1/devices/heartbeat", 1700000000, "AAAAAAAAAAAAAAAAAAAAAA", None)
    null_hash = hashlib.sha256(b"null").hexdigest()
    assert text == f"LUMANOR/1\nPOST\n/v1/devices/heartbeat\n1700000000\nAAAAAAAAAAAAAAAAAAAAAA\n{null_hash}"
    assert text.count("\n") == 5
    assert request_text("gEt", "/p", -5, "n", {})[:18] == "LUMANOR/1\nGET\n/p\n-"


def test_registration_text_layout():
    text = registration_text(7, "nonce", {"b": 1, "a": 2})
    assert text == "LUMANOR-REG/1\n7\nnonce\n" + hashlib.sha256(b'{"a":2,"b":1}').hexdigest()


@pytest.mark.parametrize("text,expected", [("", b""), ("AA", b"\x00"), ("AAAAAAAAAAAAAAAAAAAAAQ", bytes(15) + b"\x01")])
def test_base64url_accepts_encoder_output(text, expected):
    assert b64url_decode_strict(text) == expected


@pytest.mark.parametrize("text", ["AB", "AA==", "A", "a+b/", "AAAAAAAAAAAAAAAAAAAAAB", "AA AA"])
def test_base64url_refuses_other_forms(text):
    with pytest.raises(ValueError):
        b64url_decode_strict(text)
