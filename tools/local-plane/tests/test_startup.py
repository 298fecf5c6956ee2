"""Start-up profiles: TLS with the test CA, and the TURN profiles."""
import http.client
import json
import os
import socket
import ssl
import struct
import subprocess
import sys
import time

import pytest

from conftest import HANG_LIMIT, RUN, Device, compact, paired, start_plane

MAKE_CA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "make-test-ca")


def test_tls_with_the_test_ca(tmp_path):
    subprocess.run([MAKE_CA, str(tmp_path)], check=True)
    with start_plane("--tls-cert", str(tmp_path / "server.pem"), "--tls-key", str(tmp_path / "server-key.pem")) as plane:
        assert plane.url.startswith("https://127.0.0.1:")
        context = ssl.create_default_context(cafile=str(tmp_path / "ca.pem"))
        for host in ("127.0.0.1", "localhost"):
            conn = http.client.HTTPSConnection(host, plane.port, context=context, timeout=HANG_LIMIT)
            body = compact(Device(plane).registration_body()).encode()
            conn.request("POST", "/v1/devices/register", body, {"content-type": "application/json"})
            assert "device_id" in json.loads(conn.getresponse().read())
            conn.close()
        with pytest.raises(ssl.SSLCertVerificationError):
            http.client.HTTPSConnection("127.0.0.1", plane.port, context=ssl.create_default_context(),
                                        timeout=HANG_LIMIT).request("GET", "/")


def turn_of(plane):
    agent, controller = paired(plane)
    sid = controller.ok("POST", "/v1/sessions", {"requested_permissions": ["screen_view"],
                                                  "target_device_id": agent.device_id})["session_id"]
    return agent.ok("POST", f"/v1/sessions/{sid}/accept", {"granted_permissions": ["screen_view"]})["turn"]


def stun_binding(port, timeout=1):
    """Sends a STUN binding request; returns the reply's message type, or None on silence."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(timeout)
        s.connect(("127.0.0.1", port))  # connected, so a closed port reports at once
        s.send(struct.pack("!HHI12s", 0x0001, 0, 0x2112A442, os.urandom(12)))
        try:
            return struct.unpack("!H", s.recv(2048)[:2])[0]
        except (socket.timeout, ConnectionRefusedError):
            return None


def test_coturn_profile_serves_turn_on_loopback():
    with start_plane("--turn", "coturn") as plane:
        turn = turn_of(plane)
        port = int(turn["urls"][0].split(":")[2].split("?")[0])
        assert turn["urls"][0].startswith("turn:127.0.0.1:") and turn["username"] and turn["credential"]
        assert stun_binding(port, HANG_LIMIT) == 0x0101  # binding success
    assert stun_binding(port) is None  # stopped with the plane


@pytest.mark.parametrize("profile", ["none", "unreachable"])
def test_credentials_without_a_server(profile):
    with start_plane("--turn", profile) as plane:
        turn = turn_of(plane)
        assert set(turn) == {"username", "credential", "realm", "urls", "expires_at"}
        assert stun_binding(int(turn["urls"][0].split(":")[2].split("?")[0])) is None


def test_plane_and_coturn_exit_with_a_killed_parent():
    parent = subprocess.Popen(
        [sys.executable, "-c", "import subprocess, sys, time\n"
         f"p = subprocess.Popen([{RUN!r}, '--port', '0', '--exit-with-parent', '--turn', 'coturn'])\n"
         "print(p.pid, flush=True)\ntime.sleep(60)"], stdout=subprocess.PIPE, text=True)
    plane_pid = int(parent.stdout.readline())
    turn_pid = None
    for _ in range(HANG_LIMIT * 10):  # until coturn runs under the plane
        children = subprocess.run(["pgrep", "-P", str(plane_pid)], capture_output=True, text=True).stdout.split()
        if children:
            turn_pid = int(children[0])
            break
        time.sleep(0.1)
    assert turn_pid
    parent.kill()
    parent.wait()
    for pid in (plane_pid, turn_pid):
        for _ in range(HANG_LIMIT * 10):
            if not os.path.exists(f"/proc/{pid}") or open(f"/proc/{pid}/stat").read().split()[2] == "Z":
                break
            time.sleep(0.1)
        else:
            raise AssertionError(f"process {pid} outlived the test's parent")


def test_a_replaced_turn_server_is_handed_out_and_checked():
    with start_plane("--turn", "none") as plane:
        own = {"urls": ["turn:10.203.0.1:3478?transport=udp"], "username": "u", "credential": "p"}
        plane.test_post("turn", own)
        turn = turn_of(plane)
        assert {k: turn[k] for k in own} == own and set(turn) == {*own, "realm", "expires_at"}
        for bad in ({**own, "urls": []}, {**own, "urls": "turn:x"}, {"urls": own["urls"], "username": "u"}):
            status, _ = plane.http("POST", "/_test/turn", json.dumps(bad).encode(), [("content-type", "application/json")])
            assert status == 400
