"""Checks of signed requests, registrations and the presence sign-in.

Every check raises AuthError with a reason that the plane logs and returns as
the text body of its 401 reply.
"""
import re

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey

from .canonical import b64url_decode_strict, registration_text, request_text

LEGAL_VERSION = "2026-08-25-input-pilot"
_TIMESTAMP = re.compile(r"^(0|[1-9][0-9]*)$")
_NONCE = re.compile(r"^[A-Za-z0-9_-]{21}[AQgw]$")
SIGNED_HEADERS = ("x-lm-device-id", "x-lm-timestamp", "x-lm-nonce", "x-lm-signature")


class AuthError(Exception):
    pass


class NonceBook:
    """Nonces seen per signer; entries older than the freshness window can no longer replay."""

    def __init__(self):
        self._seen = {}

    def use(self, signer: str, nonce: str, now: float, window: int):
        seen = self._seen.setdefault(signer, {})
        if nonce in seen:
            raise AuthError("nonce was already used by this device")
        for old in [n for n, t in seen.items() if t < now - 2 * window]:
            del seen[old]
        seen[nonce] = now


def check_fresh(timestamp: int, now: float, window: int):
    if abs(timestamp - now) > window:
        raise AuthError(f"timestamp {timestamp} is more than {window} s away from the plane's clock")


def check_nonce_form(nonce):
    if not isinstance(nonce, str) or not _NONCE.match(nonce):
        raise AuthError("nonce is not 22 characters of strict base64url")


def _fixed_bytes(text, name: str, size: int) -> bytes:
    try:
        data = b64url_decode_strict(text)
    except ValueError as exc:
        raise AuthError(f"{name} is not strict base64url") from exc
    if len(data) != size:
        raise AuthError(f"{name} is not {size} bytes")
    return data


def verify(public_key: bytes, signature_text, message: str):
    signature = _fixed_bytes(signature_text, "signature", 64)
    try:
        Ed25519PublicKey.from_public_bytes(public_key).verify(signature, message.encode("utf-8"))
    except InvalidSignature as exc:
        raise AuthError("signature does not verify") from exc


def public_key_bytes(text) -> bytes:
    return _fixed_bytes(text, "public_key", 32)


def parse_timestamp_header(text: str) -> int:
    if not _TIMESTAMP.match(text):
        raise AuthError("x-lm-timestamp is not decimal digits without leading zeros")
    return int(text)


def check_signed(headers, method: str, path: str, body, devices, nonces: NonceBook, now: float, window: int):
    """Verifies the four signed-request headers; returns the device record."""
    for name in SIGNED_HEADERS:
        if len(headers.getall(name, [])) != 1:
            raise AuthError(f"header {name} missing or repeated")
    device = devices.get(headers["x-lm-device-id"])
    if device is None:
        raise AuthError("unknown device")
    timestamp = parse_timestamp_header(headers["x-lm-timestamp"])
    check_fresh(timestamp, now, window)
    nonce = headers["x-lm-nonce"]
    check_nonce_form(nonce)
    verify(device.public_key, headers["x-lm-signature"],
           request_text(method, path, timestamp, nonce, body))
    nonces.use(device.device_id, nonce, now, window)
    return device


def check_registration(body, nonces: NonceBook, now: float, window: int):
    """Verifies a registration body; returns its public key bytes."""
    if not isinstance(body, dict):
        raise AuthError("registration body is not an object")
    expected = {"display_name", "legal_version", "nonce", "platform", "public_key", "signature", "timestamp"}
    if set(body) != expected:
        raise AuthError(f"registration body keys are {sorted(body)}, expected {sorted(expected)}")
    for name in ("display_name", "platform", "signature"):
        if not isinstance(body[name], str):
            raise AuthError(f"{name} is not text")
    if body["legal_version"] != LEGAL_VERSION:
        raise AuthError("legal_version is not the current terms version")
    timestamp = body["timestamp"]
    if isinstance(timestamp, bool) or not isinstance(timestamp, int) or timestamp < 0:
        raise AuthError("timestamp is not a non-negative JSON integer")
    check_fresh(timestamp, now, window)
    check_nonce_form(body["nonce"])
    key = public_key_bytes(body["public_key"])
    unsigned = {k: v for k, v in body.items() if k != "signature"}
    verify(key, body["signature"], registration_text(timestamp, body["nonce"], unsigned))
    nonces.use("reg:" + body["public_key"], body["nonce"], now, window)
    return key


def check_presence_auth(message, devices, nonces: NonceBook, now: float, window: int):
    """Verifies the presence socket's first message, a signed GET of the presence path."""
    if not isinstance(message, dict) or message.get("type") != "authenticate":
        raise AuthError("first presence message is not an authenticate object")
    device = devices.get(message.get("device_id")) if isinstance(message.get("device_id"), str) else None
    if device is None:
        raise AuthError("unknown device")
    timestamp = message.get("timestamp")
    if isinstance(timestamp, bool) or not isinstance(timestamp, int):
        raise AuthError("timestamp is not a JSON integer")
    check_fresh(timestamp, now, window)
    check_nonce_form(message.get("nonce"))
    verify(device.public_key, message.get("signature"),
           request_text("GET", "/v1/ws/presence", timestamp, message["nonce"], None))
    nonces.use(device.device_id, message["nonce"], now, window)
    return device
