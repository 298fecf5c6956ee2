"""The /v1/ endpoints: bodies checked as the clients send them, replies as they read them.

Each handler takes (plane, call) and returns the reply's JSON value, or raises
HttpError. `call.device` is the verified caller (None for registration),
`call.body` the parsed body and `call.args` the decoded path segments.
"""
import dataclasses
import uuid

from .signatures import LEGAL_VERSION, check_registration
from .state import PERMISSIONS, Group, iso


class HttpError(Exception):
    def __init__(self, status: int, text: str):
        super().__init__(text)
        self.status = status
        self.text = text


@dataclasses.dataclass
class Call:
    device: object
    body: object
    args: list


def _object(body, keys: set) -> dict:
    if not isinstance(body, dict) or set(body) != keys:
        raise HttpError(400, f"body must be an object with exactly the keys {sorted(keys)}")
    return body


def _optional_text(value, name):
    if value is not None and not isinstance(value, str):
        raise HttpError(400, f"{name} must be text or null")
    return value


def _permissions(value, name):
    if not isinstance(value, list) or not all(isinstance(p, str) for p in value):
        raise HttpError(400, f"{name} must be a list of texts")
    unknown = [p for p in value if p not in PERMISSIONS]
    if unknown or len(set(value)) != len(value) or "screen_view" not in value:
        raise HttpError(400, f"{name} must hold screen_view, optionally remote_input, each once")
    return value


def register_device(plane, call):
    key = check_registration(call.body, plane.nonces, plane.now(), plane.settings.window)
    body = call.body
    device = plane.state.register(key, body["display_name"],
                                  body["platform"], body["legal_version"])
    device.last_seen = plane.now()
    return {"device_id": device.device_id, "legal_version": LEGAL_VERSION}


def heartbeat(plane, call):
    if call.body is not None:
        raise HttpError(400, "heartbeat body must be null")
    call.device.last_seen = plane.now()
    return {"ok": True, "server_time": iso(plane.now())}


def record_legal_acceptance(plane, call):
    body = _object(call.body, {"legal_version"})
    if body["legal_version"] != LEGAL_VERSION:
        raise HttpError(400, "legal_version is not the current terms version")
    call.device.legal_version = LEGAL_VERSION
    plane.state.save()
    return {"ok": True, "legal_version": LEGAL_VERSION}


def request_pairing_code(plane, call):
    if call.body is not None:
        raise HttpError(400, "pairing-code body must be null")
    ttl = plane.settings.pairing_ttl
    return {"code": plane.state.new_code(call.device.device_id, plane.now(), ttl), "expires_in_seconds": ttl}


def claim_pairing_code(plane, call):
    code = _object(call.body, {"code"})["code"]
    if not isinstance(code, str):
        raise HttpError(400, "code must be text")
    found = plane.state.codes.get(code)
    if found is None:
        raise HttpError(404, "unknown pairing code")
    target_id, expiry = found
    if expiry <= plane.now():
        del plane.state.codes[code]
        raise HttpError(410, "pairing code expired")
    if target_id == call.device.device_id:
        raise HttpError(409, "a device cannot claim its own pairing code")
    del plane.state.codes[code]
    plane.state.pair(call.device.device_id, target_id)
    target = plane.state.devices[target_id]
    return {"target_device_id": target_id, "display_name": target.display_name, "platform": target.platform}


def _group_json(group):
    return dataclasses.asdict(group)


def fetch_address_book(plane, call):
    owner = call.device.device_id
    book = plane.state.book(owner)
    devices = []
    for entry in book.entries:
        target = plane.state.devices[entry.public_id]
        devices.append({"public_id": entry.public_id, "display_name": target.display_name,
                        "platform": target.platform, "last_seen_at": iso(target.last_seen),
                        "controllable": True, "group_id": entry.group_id, "alias": entry.alias,
                        "position": entry.position, "online": _online(plane, target)})
    return {"groups": [_group_json(g) for g in book.groups], "devices": devices,
            "generated_at": iso(plane.now())}


def _online(plane, device) -> bool:
    return bool(plane.presence.get(device.device_id)) or plane.now() - device.last_seen < 30


def create_group(plane, call):
    body = _object(call.body, {"name", "parent_group_id"})
    owner = call.device.device_id
    if not isinstance(body["name"], str) or not body["name"].strip():
        raise HttpError(400, "name must be non-empty text")
    parent = _optional_text(body["parent_group_id"], "parent_group_id")
    if parent is not None and plane.state.group(owner, parent) is None:
        raise HttpError(404, "unknown parent group")
    book = plane.state.book(owner)
    group = Group(str(uuid.uuid4()), parent, body["name"], len(book.groups))
    book.groups.append(group)
    plane.state.save()
    return _group_json(group)


def update_address_book_device(plane, call):
    body = _object(call.body, {"alias", "group_id"})
    owner = call.device.device_id
    entry = plane.state.entry(owner, call.args[0])
    if entry is None:
        raise HttpError(404, "device is not in this address book")
    alias = _optional_text(body["alias"], "alias")
    group_id = _optional_text(body["group_id"], "group_id")
    if group_id is not None and plane.state.group(owner, group_id) is None:
        raise HttpError(404, "unknown group")
    entry.alias, entry.group_id = alias, group_id
    plane.state.save()
    return {"public_id": entry.public_id, "alias": alias, "group_id": group_id}


def create_session(plane, call):
    body = _object(call.body, {"requested_permissions", "target_device_id"})
    requested = _permissions(body["requested_permissions"], "requested_permissions")
    target = body["target_device_id"]
    if not isinstance(target, str) or plane.state.entry(call.device.device_id, target) is None:
        raise HttpError(403, "target device is not paired with this controller")
    ttl = plane.settings.session_ttl
    session = plane.state.new_session(call.device.device_id, target, requested, plane.now(), ttl)
    return {"session_id": session.session_id, "state": session.state, "expires_in_seconds": ttl}


def pending_sessions(plane, call):
    now = plane.now()
    sessions = []
    for s in plane.state.sessions.values():
        if s.target_id == call.device.device_id and s.state == "pending" and s.expires_at > now:
            controller = plane.state.devices[s.controller_id]
            sessions.append({"session_id": s.session_id, "controller_device_id": s.controller_id,
                             "controller_display_name": controller.display_name,
                             "requested_at": iso(s.requested_at), "expires_at": iso(s.expires_at),
                             "requested_permissions": s.requested})
    return {"sessions": sessions}


def _session(plane, call, role=None):
    session = plane.state.sessions.get(call.args[0])
    if session is None:
        raise HttpError(404, "unknown session")
    own = session.role_of(call.device.device_id)
    if own is None or (role is not None and own != role):
        raise HttpError(403, "not a participant of this session" if own is None else f"only the {role} may do this")
    return session, own


def _pending(plane, session):
    if session.state != "pending":
        raise HttpError(409, f"session is {session.state}")
    if session.expires_at <= plane.now():
        session.state = "expired"
        raise HttpError(410, "session request expired")


async def accept_session(plane, call):
    session, _ = _session(plane, call, "agent")
    offered = _permissions(_object(call.body, {"granted_permissions"})["granted_permissions"],
                           "granted_permissions")
    _pending(plane, session)
    limit = PERMISSIONS if session.grant_limit is None else session.grant_limit
    session.granted = [p for p in PERMISSIONS
                       if p == "screen_view" or (p in offered and p in session.requested and p in limit)]
    session.state = "accepted"
    plane.state.issue_tickets(session)
    turn = plane.turn.credential(plane.now())
    await plane.push(session.controller_id, {
        "type": "session.accepted", "session_id": session.session_id, "ticket": session.tickets["controller"],
        "turn": turn, "granted_permissions": session.granted})
    return {"session_id": session.session_id, "state": "accepted", "ticket": session.tickets["agent"],
            "turn": turn, "requested_permissions": session.requested,
            "granted_permissions": session.granted, "expires_in_seconds": 3600}


async def reject_session(plane, call):
    session, _ = _session(plane, call, "agent")
    if call.body is not None:
        raise HttpError(400, "reject body must be null")
    _pending(plane, session)
    session.state = "rejected"
    await plane.push(session.controller_id, {"type": "session.rejected", "session_id": session.session_id})
    return {"session_id": session.session_id, "state": "rejected"}


_REPORT_TYPES = {"transport": ("webrtc", "encrypted_websocket_relay"), "route": ("direct", "relay", "unknown")}
_CANDIDATES = (None, "host", "srflx", "prflx", "relay", "Unspecified")


def _check_report(body):
    report = _object(body, {"local_candidate_type", "protocol", "remote_candidate_type", "route", "rtt_ms",
                            "transport"})
    for name, allowed in _REPORT_TYPES.items():
        if report[name] not in allowed:
            raise HttpError(400, f"{name} must be one of {list(allowed)}")
    for name in ("local_candidate_type", "remote_candidate_type"):
        if report[name] not in _CANDIDATES:
            raise HttpError(400, f"{name} is not a candidate type")
    if report["protocol"] not in (None, "udp", "tcp"):
        raise HttpError(400, "protocol must be udp, tcp or null")
    rtt = report["rtt_ms"]
    if rtt is not None and (isinstance(rtt, bool) or not isinstance(rtt, int) or not 0 <= rtt <= 600000):
        raise HttpError(400, "rtt_ms must be an integer from 0 to 600000 or null")
    return report


def report_connectivity(plane, call):
    session, role = _session(plane, call)
    report = _check_report(call.body)
    if session.state != "accepted":
        raise HttpError(409, f"session is {session.state}")
    session.reports[role] = report
    plane.record("route_reports", {"session_id": session.session_id, "role": role,
                                   "device_id": call.device.device_id, "report": report})
    return {"session_id": session.session_id, "recorded": True}


async def end_session(plane, call):
    session, role = _session(plane, call)
    if call.body is not None:
        raise HttpError(400, "end body must be null")
    plane.record("end_calls", {"session_id": session.session_id, "role": role,
                               "device_id": call.device.device_id, "state_before": session.state})
    if session.state != "ended":
        plane.state.end(session)
        relay = plane.relays.get(session.session_id)
        if relay:
            await relay.close_all("session ended")
    return {"session_id": session.session_id, "state": "ended"}
