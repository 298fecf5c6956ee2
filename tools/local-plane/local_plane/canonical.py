"""Canonical JSON, strict base64url and the signing texts the clients build.

Written from the wire rules alone, on purpose without sharing code with the C++
protocol library: a mistake made on both sides would otherwise go unnoticed.
"""
import base64
import hashlib
import json
import re

U64_MAX = 2**64 - 1
I64_MIN = -(2**63)

_B64URL = re.compile(r"^[A-Za-z0-9_-]*$")


class BodyError(ValueError):
    """A request body that is not JSON the clients could have produced."""


def _refuse_constant(name):
    raise BodyError(f"{name} is not JSON")


def _object_without_duplicates(pairs):
    obj = {}
    for key, value in pairs:
        if key in obj:
            raise BodyError(f"duplicate key {key!r}")
        obj[key] = value
    return obj


def _check_text(value):
    """Lone surrogates come from escapes a UTF-8 JSON writer never produces."""
    try:
        value.encode("utf-8")
    except UnicodeEncodeError as exc:
        raise BodyError("string is not valid UTF-8") from exc


def _normalise_numbers(value):
    """Integers outside the 64-bit ranges read back as doubles in the clients' JSON model."""
    if isinstance(value, bool) or value is None:
        return value
    if isinstance(value, int):
        return value if I64_MIN <= value <= U64_MAX else float(value)
    if isinstance(value, str):
        _check_text(value)
        return value
    if isinstance(value, list):
        return [_normalise_numbers(v) for v in value]
    if isinstance(value, dict):
        for key in value:
            _check_text(key)
        return {k: _normalise_numbers(v) for k, v in value.items()}
    return value


def parse_body(raw: bytes):
    """Parses a request body: strict UTF-8, one JSON value, no duplicate keys, no NaN."""
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as exc:
        raise BodyError("body is not UTF-8") from exc
    try:
        value = json.loads(text, object_pairs_hook=_object_without_duplicates,
                           parse_constant=_refuse_constant)
    except json.JSONDecodeError as exc:
        raise BodyError(f"body is not JSON: {exc}") from exc
    return _normalise_numbers(value)


_ESCAPES = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\t": "\\t", "\n": "\\n", "\f": "\\f", "\r": "\\r"}


def _string(text: str) -> str:
    out = ['"']
    for ch in text:
        if ch in _ESCAPES:
            out.append(_ESCAPES[ch])
        elif ord(ch) < 0x20:
            out.append(f"\\u{ord(ch):04x}")
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def _double(value: float) -> str:
    """Shortest round-trip digits, laid out like the clients' JSON writer does."""
    if value != value or value in (float("inf"), float("-inf")):
        return "null"
    sign = "-" if value < 0 or (value == 0 and str(value).startswith("-")) else ""
    mantissa, _, exponent = repr(abs(value)).partition("e")
    whole, _, fraction = mantissa.partition(".")
    digits = (whole + fraction).lstrip("0") or "0"
    # decimal point position relative to the start of digits
    point = len(whole.lstrip("0")) if whole.strip("0") else -(len(fraction) - len(fraction.lstrip("0")))
    if digits == "0":
        point = 1
    point += int(exponent or 0)
    digits = digits.rstrip("0") or "0"
    k, n = len(digits), point
    if k <= n <= 15:
        return f"{sign}{digits}{'0' * (n - k)}.0"
    if 0 < n <= 15:
        return f"{sign}{digits[:n]}.{digits[n:]}"
    if -4 < n <= 0:
        return f"{sign}0.{'0' * -n}{digits}"
    e = n - 1
    lead = digits if k == 1 else f"{digits[0]}.{digits[1:]}"
    return f"{sign}{lead}e{'-' if e < 0 else '+'}{abs(e):02d}"


def canonical_json(value) -> str:
    """The one text form of a JSON value: sorted keys (by UTF-8 bytes), no whitespace."""
    if value is None:
        return "null"
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return _double(value)
    if isinstance(value, str):
        return _string(value)
    if isinstance(value, list):
        return "[" + ",".join(canonical_json(v) for v in value) + "]"
    if isinstance(value, dict):
        keys = sorted(value, key=lambda k: k.encode("utf-8"))
        return "{" + ",".join(f"{_string(k)}:{canonical_json(value[k])}" for k in keys) + "}"
    raise BodyError(f"not a JSON value: {type(value).__name__}")


def sha256_hex(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def request_text(method: str, path: str, timestamp: int, nonce: str, body) -> str:
    body_hash = sha256_hex(canonical_json(body).encode("utf-8"))
    upper = "".join(c.upper() if "a" <= c <= "z" else c for c in method)
    return "\n".join(["LUMANOR/1", upper, path, str(timestamp), nonce, body_hash])


def registration_text(timestamp: int, nonce: str, body) -> str:
    body_hash = sha256_hex(canonical_json(body).encode("utf-8"))
    return "\n".join(["LUMANOR-REG/1", str(timestamp), nonce, body_hash])


def b64url_decode_strict(text: str) -> bytes:
    """Accepts only the exact text the encoder writes: no padding, zero trailing bits."""
    if not isinstance(text, str) or not _B64URL.match(text) or len(text) % 4 == 1:
        raise ValueError("invalid base64url")
    data = base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))
    if b64url_encode(data) != text:
        raise ValueError("base64url has non-zero trailing bits")
    return data


def b64url_encode(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")
