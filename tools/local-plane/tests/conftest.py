"""Starts the plane as a process and talks to it the way the clients do.

The signing here is written from the wire rules with hashlib and cryptography
directly, never through the plane's own modules, so that a mistake in the
plane's canonical JSON or signing text cannot be mirrored by the tests.
"""
import asyncio
import base64
import contextlib
import hashlib
import http.client
import json
import os
import secrets
import select
import subprocess
import time

import pytest
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

HERE = os.path.dirname(os.path.abspath(__file__))
RUN = os.path.join(os.path.dirname(HERE), "run")
LEGAL = "2026-08-25-input-pilot"
# How long a test waits for a sign that should come, in seconds: it ends a hang and times
# nothing, so a machine at three times its cores' load stays well inside it.
HANG_LIMIT = 60


def b64(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def compact(value) -> str:
    """Canonical text for the test bodies: ASCII only, no floats, so the stdlib writer suffices."""
    return json.dumps(value, separators=(",", ":"), sort_keys=True)


def signing_text(method, path, timestamp, nonce, canonical_body: str) -> str:
    digest = hashlib.sha256(canonical_body.encode()).hexdigest()
    return f"LUMANOR/1\n{method}\n{path}\n{timestamp}\n{nonce}\n{digest}"


class Plane:
    def __init__(self, process, url):
        self.process = process
        self.url = url
        self.port = int(url.rsplit(":", 1)[1])

    def http(self, method, target, body: bytes | None = None, headers=()):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=HANG_LIMIT)
        conn.putrequest(method, target, skip_accept_encoding=True)
        for name, value in headers:
            conn.putheader(name, value)
        if body is not None:
            conn.putheader("content-length", str(len(body)))
        conn.endheaders(body)
        reply = conn.getresponse()
        data = reply.read()
        conn.close()
        return reply.status, data.decode()

    def test_get(self, path):
        status, text = self.http("GET", "/_test/" + path)
        assert status == 200, text
        return json.loads(text)

    def test_post(self, path, value):
        status, text = self.http("POST", "/_test/" + path, json.dumps(value).encode(),
                                 [("content-type", "application/json")])
        assert status == 200, text
        return json.loads(text)


@contextlib.contextmanager
def start_plane(*args):
    process = subprocess.Popen([RUN, "--port", "0", "--exit-with-parent", *args], stdout=subprocess.PIPE)
    try:
        yield Plane(process, _wait_for_url(process.stdout.fileno()))
    finally:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def _wait_for_url(fd) -> str:
    """Reads the plane's stdout unbuffered until its "listening=" line, for at most HANG_LIMIT."""
    deadline = time.monotonic() + HANG_LIMIT
    output = b""
    while time.monotonic() < deadline:
        if select.select([fd], [], [], max(0, deadline - time.monotonic()))[0]:
            chunk = os.read(fd, 4096)
            if not chunk:
                break  # the plane exited; its stderr already went to the test output
            output += chunk
            for line in output.decode().splitlines():
                if line.startswith("listening="):
                    return line.split("=", 1)[1]
    raise AssertionError(f"plane did not start: {output!r}")


@pytest.fixture(scope="session")
def plane():
    with start_plane() as p:
        yield p


@pytest.fixture(autouse=True)
def _clear_faults(request):
    yield
    if "plane" in request.fixturenames:
        request.getfixturevalue("plane").test_post("faults/clear", {})


class Device:
    def __init__(self, plane: Plane, name="device"):
        self.plane = plane
        self.key = Ed25519PrivateKey.generate()
        self.public_key = b64(self.key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw))
        self.name = name
        self.device_id = None
        self.clock_offset = 0

    def registration_body(self, **changes):
        body = {"display_name": self.name, "legal_version": LEGAL, "nonce": b64(secrets.token_bytes(16)),
                "platform": "windows", "public_key": self.public_key, "timestamp": int(time.time())}
        body.update(changes)
        digest = hashlib.sha256(compact(body).encode()).hexdigest()
        text = f"LUMANOR-REG/1\n{body['timestamp']}\n{body['nonce']}\n{digest}"
        return dict(body, signature=b64(self.key.sign(text.encode())))

    def register(self):
        status, text = self.plane.http("POST", "/v1/devices/register", compact(self.registration_body()).encode(),
                                       [("content-type", "application/json")])
        assert status == 200, text
        self.device_id = json.loads(text)["device_id"]
        return self

    def headers(self, method, path, canonical_body, timestamp=None, nonce=None, changes=None):
        """The four signed headers in the clients' order; `changes` replaces (or with None drops) some."""
        timestamp = int(time.time()) + self.clock_offset if timestamp is None else timestamp
        nonce = b64(secrets.token_bytes(16)) if nonce is None else nonce
        signature = b64(self.key.sign(signing_text(method, path, timestamp, nonce, canonical_body).encode()))
        values = {"x-lm-device-id": self.device_id, "x-lm-timestamp": str(timestamp), "x-lm-nonce": nonce,
                  "x-lm-signature": signature}
        values.update(changes or {})
        return [(k, v) for k, v in values.items() if v is not None]

    def call(self, method, path, body=None, raw: str | None = None, prefix="", signed_method=None,
             signed_path=None, **signing):
        """A signed request; `raw` sends other bytes than the canonical text that is signed."""
        canonical = compact(body)
        headers = self.headers(signed_method or method, signed_path or path, canonical, **signing)
        payload = None
        if method != "GET":
            payload = (canonical if raw is None else raw).encode()
            headers.append(("content-type", "application/json"))
        status, text = self.plane.http(method, prefix + path, payload, headers)
        return status, (json.loads(text) if status == 200 else text)

    def ok(self, method, path, body=None):
        status, reply = self.call(method, path, body)
        assert status == 200, reply
        return reply

    def presence_auth(self, **changes):
        timestamp = int(time.time()) + self.clock_offset
        nonce = b64(secrets.token_bytes(16))
        text = signing_text("GET", "/v1/ws/presence", timestamp, nonce, "null")
        message = {"type": "authenticate", "device_id": self.device_id, "timestamp": timestamp, "nonce": nonce,
                   "signature": b64(self.key.sign(text.encode()))}
        message.update(changes)
        return message


def paired(plane):
    """A registered agent and controller, the controller holding the agent in its book."""
    agent, controller = Device(plane, "agent").register(), Device(plane, "controller").register()
    code = agent.ok("POST", "/v1/pairing-codes")["code"]
    controller.ok("POST", "/v1/pairings/claim", {"code": code})
    return agent, controller


def run(coro, timeout=HANG_LIMIT):
    return asyncio.run(asyncio.wait_for(coro, timeout))
