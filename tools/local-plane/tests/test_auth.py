"""Signed requests, registration and the strict mode, checked over HTTP against a running plane."""
import json
import time

import pytest

from conftest import Device, b64, compact, start_plane

HEARTBEAT = "/v1/devices/heartbeat"


@pytest.fixture(scope="module")
def device(plane):
    return Device(plane).register()


def test_valid_request_is_logged_as_sent(plane, device):
    seq = len(plane.test_get("logs/requests"))
    status, reply = device.call("POST", HEARTBEAT)
    assert status == 200 and reply["ok"] is True
    entry = plane.test_get(f"logs/requests?since={seq}")[0]
    assert entry["endpoint"] == "heartbeat" and entry["body"] == "null" and entry["device_id"] == device.device_id
    names = [k.lower() for k, _ in entry["headers"] if k.lower().startswith("x-lm-")]
    assert names == ["x-lm-device-id", "x-lm-timestamp", "x-lm-nonce", "x-lm-signature"]


def test_get_is_signed_over_null_and_carries_no_body(plane, device):
    status, reply = device.call("GET", "/v1/sessions/pending")
    assert status == 200 and reply == {"sessions": []}
    assert plane.test_get("logs/requests")[-1]["body"] is None


BAD_SIGNING = [
    ("missing header", dict(changes={"x-lm-nonce": None}), "missing"),
    ("unknown device", dict(changes={"x-lm-device-id": "00000000-0000-0000-0000-000000000000"}), "unknown device"),
    ("leading zero", dict(changes={"x-lm-timestamp": "0" + str(int(time.time()))}), "leading zeros"),
    ("signed timestamp", dict(changes={"x-lm-timestamp": "+" + str(int(time.time()))}), "leading zeros"),
    ("stale", dict(timestamp=int(time.time()) - 400), "away from"),
    ("future", dict(timestamp=int(time.time()) + 400), "away from"),
    ("short nonce", dict(nonce="AAAA"), "nonce"),
    ("nonce with trailing bits", dict(nonce="A" * 21 + "B"), "nonce"),
    ("padded signature", dict(changes={"x-lm-signature": b64(bytes(64)) + "=="}), "base64url"),
    ("wrong method signed", dict(signed_method="PUT"), "does not verify"),
    ("lower-case method signed", dict(signed_method="post"), "does not verify"),
    ("decoded path signed", dict(signed_path="/v1/devices//heartbeat"), "does not verify"),
]


@pytest.mark.parametrize("case,signing,reason", BAD_SIGNING, ids=[c[0] for c in BAD_SIGNING])
def test_bad_signing_is_refused(plane, device, case, signing, reason):
    status, text = device.call("POST", HEARTBEAT, **signing)
    assert status == 401 and reason in text
    assert reason in plane.test_get("logs/auth_failures")[-1]["reason"]


def test_signature_covers_the_body(device):
    status, text = device.call("POST", "/v1/devices/legal-acceptance", {"legal_version": "x"},
                               raw=compact({"legal_version": "2026-08-25-input-pilot"}))
    assert status == 401 and "does not verify" in text


def test_nonce_is_single_use(device):
    nonce = b64(b"0123456789abcdef")
    assert device.call("POST", HEARTBEAT, nonce=nonce)[0] == 200
    status, text = device.call("POST", HEARTBEAT, nonce=nonce)
    assert status == 401 and "already used" in text


def test_clock_offset_moves_the_window(plane, device):
    plane.test_post("clock", {"offset_seconds": 1000})
    assert device.call("POST", HEARTBEAT)[0] == 401
    assert device.call("POST", HEARTBEAT, timestamp=int(time.time()) + 1000)[0] == 200


def test_encoded_path_is_signed_as_sent(device):
    path = "/v1/sessions/a%2Fb/end"
    status, text = device.call("POST", path)
    assert status == 404 and "unknown session" in text  # signature passed; the id is one segment "a/b"


def test_non_canonical_body_is_accepted_unless_strict(plane, device):
    body = {"legal_version": "2026-08-25-input-pilot"}
    spaced = '{ "legal_version" : "2026-08-25-input-pilot" }'
    assert device.call("POST", "/v1/devices/legal-acceptance", body, raw=spaced)[0] == 200
    assert plane.test_get("logs/requests")[-1]["body"] == spaced


def test_strict_mode_requires_canonical_bodies():
    with start_plane("--strict") as strict:
        dev = Device(strict).register()
        body = {"legal_version": "2026-08-25-input-pilot"}
        assert dev.call("POST", "/v1/devices/legal-acceptance", body)[0] == 200
        status, text = dev.call("POST", "/v1/devices/legal-acceptance", body, raw=json.dumps(body, indent=1))
        assert status == 401 and "canonical" in text


def test_base_path_prefix_is_not_signed():
    with start_plane("--base-path", "/api") as prefixed:
        dev = Device(prefixed)
        status, text = prefixed.http("POST", "/api/v1/devices/register", compact(dev.registration_body()).encode(),
                                     [("content-type", "application/json")])
        dev.device_id = json.loads(text)["device_id"]
        assert dev.call("POST", HEARTBEAT, prefix="/api")[0] == 200
        assert prefixed.http("POST", HEARTBEAT, b"null")[0] == 404


BAD_REGISTRATION = [
    ("old terms", dict(legal_version="2025-01-01"), "legal_version"),
    ("stale", dict(timestamp=int(time.time()) - 1000), "away from"),
    ("timestamp as text", dict(timestamp=str(int(time.time()))), "JSON integer"),
    ("bad nonce", dict(nonce="short"), "nonce"),
    ("short key", dict(public_key=b64(bytes(16))), "32 bytes"),
    ("extra member", dict(extra=1), "keys"),
]


@pytest.mark.parametrize("case,changes,reason", BAD_REGISTRATION, ids=[c[0] for c in BAD_REGISTRATION])
def test_bad_registration_is_refused(plane, case, changes, reason):
    dev = Device(plane)
    status, text = plane.http("POST", "/v1/devices/register", compact(dev.registration_body(**changes)).encode())
    assert status == 401 and reason in text


def test_registration_checks_signature_and_nonce(plane):
    dev, other = Device(plane), Device(plane)
    forged = dict(dev.registration_body(), public_key=other.public_key)
    assert plane.http("POST", "/v1/devices/register", compact(forged).encode())[0] == 401
    body = compact(dev.registration_body()).encode()
    assert plane.http("POST", "/v1/devices/register", body)[0] == 200
    status, text = plane.http("POST", "/v1/devices/register", body)
    assert status == 401 and "already used" in text
