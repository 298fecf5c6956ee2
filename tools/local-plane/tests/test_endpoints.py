"""Pairing, address book and the life of a session, as the two programs drive them."""
import re

import pytest

from conftest import Device, paired

UUID = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")


def test_pairing_codes(plane):
    agent, controller = Device(plane).register(), Device(plane).register()
    assert UUID.match(agent.device_id)
    reply = agent.ok("POST", "/v1/pairing-codes")
    assert re.fullmatch(r"\d{8}", reply["code"]) and reply["expires_in_seconds"] == 600
    assert controller.call("POST", "/v1/pairings/claim", {"code": "12345678x"})[0] == 404
    assert agent.call("POST", "/v1/pairings/claim", {"code": reply["code"]})[0] == 409
    assert controller.call("POST", "/v1/pairings/claim", {"code": 12345678})[0] == 400
    claimed = controller.ok("POST", "/v1/pairings/claim", {"code": reply["code"]})
    assert claimed["target_device_id"] == agent.device_id
    assert controller.call("POST", "/v1/pairings/claim", {"code": reply["code"]})[0] == 404  # single use


def test_expired_code_is_refused(plane):
    agent, controller = Device(plane).register(), Device(plane).register()
    code = agent.ok("POST", "/v1/pairing-codes")["code"]
    plane.test_post("clock", {"offset_seconds": 601})
    controller.clock_offset = 601
    assert controller.call("POST", "/v1/pairings/claim", {"code": code})[0] == 410


def test_address_book_groups_and_placement(plane):
    agent, controller = paired(plane)
    top = controller.ok("POST", "/v1/address-book/groups", {"name": "Office", "parent_group_id": None})
    sub = controller.ok("POST", "/v1/address-book/groups", {"name": "Desk", "parent_group_id": top["id"]})
    assert sub == {"id": sub["id"], "parent_group_id": top["id"], "name": "Desk", "position": 1}
    assert controller.call("POST", "/v1/address-book/groups", {"name": "x", "parent_group_id": "nope"})[0] == 404
    assert controller.call("POST", "/v1/address-book/groups", {"name": "x"})[0] == 400
    path = f"/v1/address-book/devices/{agent.device_id}"
    controller.ok("PUT", path, {"alias": "Front desk", "group_id": sub["id"]})
    book = controller.ok("GET", "/v1/address-book")
    assert set(book) == {"groups", "devices", "generated_at"} and len(book["groups"]) == 2
    device = book["devices"][0]
    assert device["alias"] == "Front desk" and device["group_id"] == sub["id"] and device["controllable"] is True
    assert set(device) == {"public_id", "display_name", "platform", "last_seen_at", "controllable", "group_id",
                           "alias", "position", "online"}
    controller.ok("PUT", path, {"alias": None, "group_id": None})
    assert controller.ok("GET", "/v1/address-book")["devices"][0]["alias"] is None
    assert agent.call("PUT", f"/v1/address-book/devices/{controller.device_id}",
                      {"alias": None, "group_id": None})[0] == 404  # placement is per controller
    assert agent.ok("GET", "/v1/address-book")["devices"] == []


# requested, offered, the test API's grant limit (None: none set), granted
GRANTS = [
    (["screen_view"], ["screen_view", "remote_input"], None, ["screen_view"]),
    (["screen_view", "remote_input"], ["screen_view"], None, ["screen_view"]),
    (["screen_view", "remote_input"], ["screen_view", "remote_input"], None, ["screen_view", "remote_input"]),
    (["screen_view", "remote_input"], ["screen_view", "remote_input"], [], ["screen_view"]),
]


@pytest.mark.parametrize("requested,offered,limit,granted", GRANTS)
def test_session_accept_grants_the_intersection(plane, requested, offered, limit, granted):
    agent, controller = paired(plane)
    created = controller.ok("POST", "/v1/sessions", {"requested_permissions": requested,
                                                      "target_device_id": agent.device_id})
    if limit is not None:
        plane.test_post("sessions/grant-limit", {"session_id": created["session_id"], "granted_permissions": limit})
    assert UUID.match(created["session_id"]) and created["expires_in_seconds"] == 120
    pending = agent.ok("GET", "/v1/sessions/pending")["sessions"]
    assert [p["session_id"] for p in pending] == [created["session_id"]]
    assert pending[0]["requested_permissions"] == requested
    assert pending[0]["controller_display_name"] == "controller"
    accepted = agent.ok("POST", f"/v1/sessions/{created['session_id']}/accept", {"granted_permissions": offered})
    assert accepted["granted_permissions"] == granted and accepted["state"] == "accepted"
    assert set(accepted["turn"]) == {"username", "credential", "realm", "urls", "expires_at"}
    assert agent.ok("GET", "/v1/sessions/pending")["sessions"] == []


def test_session_rules(plane):
    agent, controller = paired(plane)
    stranger = Device(plane).register()
    body = {"requested_permissions": ["screen_view"], "target_device_id": agent.device_id}
    assert stranger.call("POST", "/v1/sessions", body)[0] == 403
    assert controller.call("POST", "/v1/sessions", dict(body, requested_permissions=["remote_input"]))[0] == 400
    sid = controller.ok("POST", "/v1/sessions", body)["session_id"]
    assert controller.call("POST", f"/v1/sessions/{sid}/accept", {"granted_permissions": ["screen_view"]})[0] == 403
    assert stranger.call("POST", f"/v1/sessions/{sid}/end")[0] == 403
    agent.ok("POST", f"/v1/sessions/{sid}/reject")
    assert agent.call("POST", f"/v1/sessions/{sid}/accept", {"granted_permissions": ["screen_view"]})[0] == 409


def test_route_reports_and_end_are_logged(plane):
    agent, controller = paired(plane)
    sid = controller.ok("POST", "/v1/sessions", {"requested_permissions": ["screen_view"],
                                                  "target_device_id": agent.device_id})["session_id"]
    agent.ok("POST", f"/v1/sessions/{sid}/accept", {"granted_permissions": ["screen_view"]})
    relay = {"local_candidate_type": None, "protocol": None, "remote_candidate_type": None, "route": "relay",
             "rtt_ms": None, "transport": "encrypted_websocket_relay"}
    agent.ok("POST", f"/v1/sessions/{sid}/connectivity", relay)
    direct = dict(relay, transport="webrtc", route="direct", local_candidate_type="host",
                  remote_candidate_type="host", protocol="udp", rtt_ms=3)
    controller.ok("POST", f"/v1/sessions/{sid}/connectivity", direct)
    assert controller.call("POST", f"/v1/sessions/{sid}/connectivity", dict(direct, rtt_ms=-1))[0] == 400
    assert controller.call("POST", f"/v1/sessions/{sid}/connectivity", dict(direct, protocol="tls"))[0] == 400
    reports = [r for r in plane.test_get("logs/route_reports") if r["session_id"] == sid]
    assert [(r["role"], r["report"]) for r in reports] == [("agent", relay), ("controller", direct)]
    agent.ok("POST", f"/v1/sessions/{sid}/end")
    controller.ok("POST", f"/v1/sessions/{sid}/end")  # ending twice is harmless
    ends = [e for e in plane.test_get("logs/end_calls") if e["session_id"] == sid]
    assert [(e["role"], e["state_before"]) for e in ends] == [("agent", "accepted"), ("controller", "ended")]


FAULTS = [
    ({"status": 500, "body": "abc", "content_type": "text/plain"}, 500, "abc"),
    ({"status": 204, "body": ""}, 204, ""),
    ({"status": 200, "body": '{"ticket":"a","ticket":"b"}'}, 200, '{"ticket":"a","ticket":"b"}'),
    ({"delay_ms": 300}, 200, '{"ok":true'),
]


@pytest.mark.parametrize("fault,status,text", FAULTS)
def test_http_faults(plane, fault, status, text):
    device = Device(plane).register()
    plane.test_post("faults/http", dict(fault, endpoint="heartbeat", times=1))
    got_status, got_text = device.plane.http("POST", "/v1/devices/heartbeat", b"null",
                                             device.headers("POST", "/v1/devices/heartbeat", "null"))
    assert (got_status, got_text[:len(text)]) == (status, text)
    assert device.call("POST", "/v1/devices/heartbeat")[0] == 200  # used up


def test_processed_fault_keeps_the_state_change(plane):
    agent, controller = paired(plane)
    sid = controller.ok("POST", "/v1/sessions", {"requested_permissions": ["screen_view"],
                                                  "target_device_id": agent.device_id})["session_id"]
    plane.test_post("faults/http", {"endpoint": "accept_session", "status": 200, "process": True,
                                    "body": '{"state":"accepted"}', "times": 1})
    status, reply = agent.call("POST", f"/v1/sessions/{sid}/accept", {"granted_permissions": ["screen_view"]})
    assert status == 200 and reply == {"state": "accepted"}
    assert [s["state"] for s in plane.test_get("state")["sessions"] if s["session_id"] == sid] == ["accepted"]


def test_state_file_keeps_devices_and_books(tmp_path):
    from conftest import start_plane
    state = str(tmp_path / "plane.json")
    with start_plane("--state", state) as first:
        agent, controller = paired(first)
    with start_plane("--state", state) as second:
        controller.plane = second
        assert controller.ok("GET", "/v1/address-book")["devices"][0]["public_id"] == agent.device_id
